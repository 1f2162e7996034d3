#pragma once

#include "gui/model/ModelListener.hpp"
#include "mvp/Presenter.hpp"

class Screen1View;

/** The presenter of Screen1. The screen needs no logic beyond its widgets, so it only knows its view. */
class Screen1Presenter : public tw::Presenter, public ModelListener
{
public:
    explicit Screen1Presenter(Screen1View& v);

    void activate() override;
    void deactivate() override;
    ~Screen1Presenter() override {}

private:
    Screen1Presenter();

    Screen1View& view;
};
