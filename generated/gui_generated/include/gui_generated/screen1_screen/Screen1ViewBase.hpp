#pragma once

#include "gui/screen1_screen/Screen1Presenter.hpp"
#include "mvp/View.hpp"
#include "tw/containers/Slider.hpp"
#include "tw/containers/progress_indicators/CircleProgress.hpp"
#include "tw/widgets/Box.hpp"
#include "tw/widgets/Button.hpp"
#include "tw/widgets/TextArea.hpp"
#include "tw/widgets/canvas/PainterRGB888Bitmap.hpp"

/**
 * The generated layout of Screen1: a black background, eight colour bars across the top, a circular
 * progress indicator at 60 of 0 to 100, a slider at 0 of 0 to 100, a button and the text
 * "HelloWorld!" on it. The constructor configures every widget and adds them bottom to top. The view
 * owns the rasterizer's working memory for as long as it exists.
 */
class Screen1ViewBase : public tw::View<Screen1Presenter>
{
public:
    Screen1ViewBase();
    ~Screen1ViewBase() override {}

    void setupScreen() override;

protected:
    tw::Box box1;
    tw::Box box2;
    tw::CircleProgress circleProgress1;
    tw::PainterRGB888Bitmap circleProgress1Painter;
    tw::Slider slider1;
    tw::Button button1;
    tw::TextArea textArea1;
    tw::Box box2_1;
    tw::Box box2_2;
    tw::Box box2_3;
    tw::Box box2_4;
    tw::Box box2_5;
    tw::Box box2_5_1;
    tw::Box box2_5_2;

private:
    static const tw::uint16 CANVAS_BUFFER_SIZE = 12000;
    tw::uint8 canvasBuffer[CANVAS_BUFFER_SIZE];
};
