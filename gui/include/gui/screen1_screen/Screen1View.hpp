#pragma once

#include "gui/screen1_screen/Screen1Presenter.hpp"
#include "gui_generated/screen1_screen/Screen1ViewBase.hpp"

/** Screen1 as the application shows it: the generated layout, with nothing added. */
class Screen1View : public Screen1ViewBase
{
public:
    Screen1View() {}
    ~Screen1View() override {}

    void setupScreen() override;
    void tearDownScreen() override;
};
