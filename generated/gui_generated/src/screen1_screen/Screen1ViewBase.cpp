/*
 * Builds the whole of Screen1 in the constructor, in three stages: hand the canvas renderer its
 * working memory, configure each widget, then add the widgets in drawing order. Positions are
 * absolute pixels on an 800 x 480 area. The bitmaps and the text come from generated identifiers.
 */
#include "gui_generated/screen1_screen/Screen1ViewBase.hpp"

#include "images/BitmapDatabase.hpp"
#include "texts/TextKeysAndLanguages.hpp"
#include "tw/Color.hpp"
#include "tw/canvas_widget_renderer/CanvasWidgetRenderer.hpp"

// The painter has to be constructed with some bitmap, so it starts with the invalid one and gets
// its real image below.
Screen1ViewBase::Screen1ViewBase() : circleProgress1Painter(tw::Bitmap(tw::BITMAP_INVALID), 255)
{
    // The renderer is given this view's own array, so the buffer must not be used once the view is
    // gone.
    tw::CanvasWidgetRenderer::setupBuffer(canvasBuffer, CANVAS_BUFFER_SIZE);

    box1.setPosition(0, 0, 800, 480);
    box1.setColor(tw::Color::getColorFrom24BitRGB(0, 0, 0));

    // First of eight bars, each 100 wide and 200 high; their x positions run from 0 to 700 and so
    // fill the 800 pixel width without gaps.
    box2.setPosition(0, 0, 100, 200);
    box2.setColor(tw::Color::getColorFrom24BitRGB(255, 255, 255));

    circleProgress1.setXY(116, 240);
    circleProgress1.setProgressIndicatorPosition(0, 0, 104, 104);
    circleProgress1.setRange(0, 100, 0, 0);
    // The centre is half of the 104 pixel square, and a radius of 50 leaves 2 pixels free on each
    // side.
    circleProgress1.setCenter(52, 52);
    circleProgress1.setRadius(50);
    circleProgress1.setLineWidth(0);
    circleProgress1.setStartEndAngle(0, 360);
    circleProgress1.setBackground(
        tw::Bitmap(BITMAP_BLUE_PROGRESSINDICATORS_BG_MEDIUM_CIRCLE_INDICATOR_BG_LINE_FULL_ID));
    circleProgress1Painter.setBitmap(
        tw::Bitmap(BITMAP_BLUE_PROGRESSINDICATORS_FILL_MEDIUM_CIRCLE_INDICATOR_FILL_LINE_FULL_ID));
    circleProgress1.setPainter(circleProgress1Painter);
    // 60 in the range 0 to 100 corresponds to 216 of the 360 degrees.
    circleProgress1.setValue(60);

    slider1.setXY(73, 381);
    slider1.setBitmaps(tw::Bitmap(BITMAP_BLUE_SLIDER_HORIZONTAL_LARGE_SLIDER_ROUND_BACK_ID),
                       tw::Bitmap(BITMAP_BLUE_SLIDER_HORIZONTAL_LARGE_SLIDER_ROUND_FILL_ID),
                       tw::Bitmap(BITMAP_BLUE_SLIDER_HORIZONTAL_LARGE_INDICATORS_SLIDER_ROUND_NOB_ID));
    slider1.setupHorizontalSlider(2, 22, 0, 0, 621);
    slider1.setValueRange(0, 100);
    slider1.setValue(0);

    button1.setXY(308, 306);
    button1.setBitmaps(tw::Bitmap(BITMAP_BLUE_BUTTONS_ROUND_EDGE_SMALL_ID),
                       tw::Bitmap(BITMAP_BLUE_BUTTONS_ROUND_EDGE_SMALL_PRESSED_ID));

    textArea1.setXY(336, 319);
    textArea1.setColor(tw::Color::getColorFrom24BitRGB(255, 255, 255));
    textArea1.setLinespacing(0);
    textArea1.setTypedText(tw::TypedText(T_SINGLEUSEID1));

    box2_1.setPosition(100, 0, 100, 200);
    box2_1.setColor(tw::Color::getColorFrom24BitRGB(255, 255, 0));

    box2_2.setPosition(200, 0, 100, 200);
    box2_2.setColor(tw::Color::getColorFrom24BitRGB(0, 255, 0));

    box2_3.setPosition(300, 0, 100, 200);
    box2_3.setColor(tw::Color::getColorFrom24BitRGB(0, 255, 255));

    box2_4.setPosition(400, 0, 100, 200);
    box2_4.setColor(tw::Color::getColorFrom24BitRGB(255, 0, 255));

    box2_5.setPosition(500, 0, 100, 200);
    box2_5.setColor(tw::Color::getColorFrom24BitRGB(255, 0, 0));

    box2_5_1.setPosition(600, 0, 100, 200);
    box2_5_1.setColor(tw::Color::getColorFrom24BitRGB(0, 0, 255));

    // The last bar has the same black as the background, so it cannot be told apart from it.
    box2_5_2.setPosition(700, 0, 100, 200);
    box2_5_2.setColor(tw::Color::getColorFrom24BitRGB(0, 0, 0));

    // Later widgets lie on top: the full-screen background must come first, and the text must
    // follow the button it labels. The remaining bars can come last because they end at y = 200,
    // above the circle at 240.
    add(box1);
    add(box2);
    add(circleProgress1);
    add(slider1);
    add(button1);
    add(textArea1);
    add(box2_1);
    add(box2_2);
    add(box2_3);
    add(box2_4);
    add(box2_5);
    add(box2_5_1);
    add(box2_5_2);
}

// Nothing is left to do here, since the constructor has already configured and added the widgets.
void Screen1ViewBase::setupScreen() {}
