// Slider: value and knob position conversions, layout, touch handling and callback order,
// vertical orientation and rejected preconditions.
#include <gtest/gtest.h>

#include <string>

#include "CanvasTestSupport.hpp"
#include "tw/Callback.hpp"
#include "tw/containers/Slider.hpp"

using namespace canvastest;

namespace
{
// Drives a slider through direct calls and synthetic touch events, then checks knob geometry,
// value, invalidated areas and callback log. The subclass opens inner widgets for reading; the
// fixture puts one horizontal slider at (73, 381) in a recording root and wires its start, stop
// and new-value callbacks to one shared log. Touch positions are relative to the slider, while
// invalidated rectangles are in root coordinates. A fixture test begins with an empty log and no
// recorded areas. The vertical test builds its own slider, outside the root and without callbacks.
class ExposedSlider : public tw::Slider
{
public:
    const tw::Image& knob() const { return indicator; }
    const tw::Container& viewPort() const { return backgroundSelectedViewPort; }
    const tw::Image& filled() const { return backgroundSelected; }
};

// One vector takes the entries of all three callbacks, so a test can compare their relative order
// as well as their arguments.
struct Recorder
{
    void start(const tw::Slider&, int v) { log.push_back("start " + std::to_string(v)); }
    void stop(const tw::Slider&, int v) { log.push_back("stop " + std::to_string(v)); }
    void value(const tw::Slider&, int v) { log.push_back("new " + std::to_string(v)); }
    std::vector<std::string> log;
};

class SliderTest : public CanvasFixture
{
protected:
    SliderTest()
        : startCb(&recorder, &Recorder::start), stopCb(&recorder, &Recorder::stop),
          newCb(&recorder, &Recorder::value)
    {
        root.add(slider);
        slider.setXY(73, 381);
        slider.setBitmaps(tw::Bitmap(BMP_TRACK_672x15), tw::Bitmap(BMP_FILL_672x15),
                          tw::Bitmap(BMP_KNOB_58x58));
        slider.setupHorizontalSlider(2, 22, 0, 0, 621);
        slider.setValueRange(0, 100);
        slider.setValue(0);
        // Registered after setValue(0), because setValue runs the new-value callback and would
        // leave a "new 0" entry in the log.
        slider.setStartValueCallback(startCb);
        slider.setStopValueCallback(stopCb);
        slider.setNewValueCallback(newCb);
        root.invalidated.clear();
    }

    void click(tw::ClickEvent::ClickEventType type, int x, int y = 20)
    {
        slider.handleClickEvent(tw::ClickEvent(type, static_cast<tw::int16>(x), static_cast<tw::int16>(y)));
    }
    void drag(int x, int y = 20)
    {
        slider.handleDragEvent(tw::DragEvent(tw::DragEvent::DRAGGED, 0, 0, static_cast<tw::int16>(x),
                                             static_cast<tw::int16>(y)));
    }

    RecordingRoot root;
    ExposedSlider slider;
    Recorder recorder;
    tw::Callback<Recorder, const tw::Slider&, int> startCb;
    tw::Callback<Recorder, const tw::Slider&, int> stopCb;
    tw::Callback<Recorder, const tw::Slider&, int> newCb;
};

TEST_F(SliderTest, ScreenLayout)
{
    // The knob's left edge travels up to 621 and the knob is 58 wide, so 621 + 58 = 679; the track
    // ends earlier, at 2 + 672 = 674.
    EXPECT_EQ(slider.getWidth(), 679);
    EXPECT_EQ(slider.getHeight(), 58);
    EXPECT_EQ(slider.getIndicatorRadius(), 29);
    EXPECT_EQ(slider.knob().getX(), 0);
    EXPECT_EQ(slider.knob().getY(), 0);
    // The view port ends at the knob's centre, 0 + 29 - 2 = 27 wide, and clips the filled image,
    // which keeps its full 672.
    EXPECT_EQ(slider.viewPort().getRect(), tw::Rect(2, 22, 27, 15));
    EXPECT_EQ(slider.filled().getRect(), tw::Rect(0, 0, 672, 15));
    EXPECT_TRUE(slider.isTouchable());

    slider.setValue(60);
    EXPECT_EQ(slider.knob().getX(), 373);
    EXPECT_EQ(slider.getValue(), 60);
    slider.setValue(100);
    EXPECT_EQ(slider.knob().getX(), 621);
    EXPECT_EQ(slider.viewPort().getWidth(), 621 - 2 + 29);
}

struct ConversionCase
{
    int value;
    int position;
};

TEST_F(SliderTest, ValueToPositionAndBack)
{
    // Positions scale by 622, one more than the last knob position, and round down: 60 * 622 / 100
    // = 373.2 gives 373. Values outside the range are clamped first. Value 100 yields 622, so
    // setValue must still limit the knob to 621.
    const ConversionCase toPosition[] = {{0, 0}, {60, 373}, {99, 615}, {100, 622}, {150, 622}, {-5, 0}};
    for (const ConversionCase& c : toPosition)
    {
        EXPECT_EQ(slider.valueToPosition(c.value), c.position) << c.value;
    }
    // The way back rounds to nearest: 271 * 100 / 621 = 43.6 gives 44, where truncation would give
    // 43.
    const ConversionCase toValue[] = {{0, 0}, {100, 621}, {44, 271}, {60, 373}, {99, 615}};
    for (const ConversionCase& c : toValue)
    {
        EXPECT_EQ(slider.positionToValue(static_cast<tw::int16>(c.position)), c.value) << c.position;
    }
    for (int v = 0; v <= 100; ++v)
    {
        slider.setValue(v);
        ASSERT_EQ(slider.getValue(), v);
    }
}

TEST_F(SliderTest, TapRunsStartNewNewStopInOrder)
{
    slider.setValue(10);
    recorder.log.clear();
    click(tw::ClickEvent::PRESSED, 300);
    // The knob is centred on the finger: 300 minus the radius 29 is 271. The start callback still
    // reports 10, the value before the press moved anything.
    EXPECT_EQ(slider.knob().getX(), 271);
    EXPECT_EQ(slider.getValue(), 44);
    click(tw::ClickEvent::RELEASED, 402);
    EXPECT_EQ(slider.knob().getX(), 373);
    const std::vector<std::string> expected = {"start 10", "new 44", "new 60", "stop 60"};
    EXPECT_EQ(recorder.log, expected);
}

TEST_F(SliderTest, PressInvalidatesTheOldAndNewKnobAndTheFilledTrack)
{
    click(tw::ClickEvent::PRESSED, 300);
    // The list is compared in order: old knob, new knob, then the view port before and after. Its
    // origin is (73 + 2, 381 + 22), and its width grows from 27 to 271 + 29 - 2 = 298.
    const std::vector<tw::Rect> expected = {tw::Rect(73, 381, 58, 58), tw::Rect(73 + 271, 381, 58, 58),
                                            tw::Rect(75, 403, 27, 15), tw::Rect(75, 403, 298, 15)};
    EXPECT_EQ(root.invalidated, expected);
}

TEST_F(SliderTest, DragsBeyondTheEndsStopTheKnob)
{
    drag(1000);
    EXPECT_EQ(slider.knob().getX(), 621);
    EXPECT_EQ(slider.getValue(), 100);
    drag(-50);
    EXPECT_EQ(slider.knob().getX(), 0);
    EXPECT_EQ(slider.getValue(), 0);
    const std::vector<std::string> expected = {"new 100", "new 0"};
    EXPECT_EQ(recorder.log, expected);
}

TEST_F(SliderTest, CancelChangesNothing)
{
    slider.setValue(30);
    recorder.log.clear();
    root.invalidated.clear();
    click(tw::ClickEvent::CANCEL, 500);
    EXPECT_EQ(slider.getValue(), 30);
    EXPECT_TRUE(recorder.log.empty());
    EXPECT_TRUE(root.invalidated.empty());
}

TEST_F(SliderTest, SetValueRunsTheNewValueCallback)
{
    slider.setValue(42);
    const std::vector<std::string> expected = {"new 42"};
    EXPECT_EQ(recorder.log, expected);
}

TEST_F(SliderTest, NarrowingTheRangeClampsTheValue)
{
    slider.setValue(5);
    slider.setValueRange(10, 20);
    EXPECT_EQ(slider.getValue(), 10);
    EXPECT_EQ(slider.getMinValue(), 10);
    EXPECT_EQ(slider.getMaxValue(), 20);
    slider.setValueRange(0, 100);
    slider.setValue(50);
    slider.setValueRange(10, 20);
    EXPECT_EQ(slider.getValue(), 20);
}

TEST_F(SliderTest, CallsAgainstThePreconditionsAreIgnored)
{
    slider.setValue(60);
    recorder.log.clear();
    // Equal limits are refused as well as reversed ones, for the value range and for the knob
    // travel. A refused call must leave the earlier layout whole and run no callback.
    slider.setValueRange(5, 5);
    slider.setValueRange(9, 3, 4);
    slider.setupHorizontalSlider(0, 0, 0, 300, 300);
    slider.setupVerticalSlider(0, 0, 0, 400, 100);
    EXPECT_EQ(slider.getMinValue(), 0);
    EXPECT_EQ(slider.getMaxValue(), 100);
    EXPECT_EQ(slider.getValue(), 60);
    EXPECT_EQ(slider.getIndicatorMin(), 0);
    EXPECT_EQ(slider.getIndicatorMax(), 621);
    EXPECT_EQ(slider.getRect(), tw::Rect(73, 381, 679, 58));
    EXPECT_EQ(slider.knob().getX(), 373);
    EXPECT_TRUE(recorder.log.empty());
}

TEST_F(SliderTest, VerticalSliderGrowsUpwards)
{
    ExposedSlider vertical;
    vertical.setBitmaps(tw::Bitmap(BMP_TRACK_15x672), tw::Bitmap(BMP_TRACK_15x672),
                        tw::Bitmap(BMP_KNOB_58x58));
    vertical.setupVerticalSlider(22, 2, 0, 0, 621);
    EXPECT_EQ(vertical.getWidth(), 58);
    EXPECT_EQ(vertical.getHeight(), 679);

    vertical.setValue(0);
    EXPECT_EQ(vertical.knob().getY(), 621);
    EXPECT_EQ(vertical.getValue(), 0);
    // The view port spans from the knob's centre to the bottom of the track.
    EXPECT_EQ(vertical.viewPort().getRect(), tw::Rect(22, 650, 15, 24));
    // The image is shifted up so that its bottom edge meets the bottom of the 24-pixel view port.
    EXPECT_EQ(vertical.filled().getY(), 24 - 672);

    vertical.setValue(100); // computed -1, clamped to 0
    EXPECT_EQ(vertical.knob().getY(), 0);
    EXPECT_EQ(vertical.getValue(), 100);
    EXPECT_EQ(vertical.positionToValue(0), 100);
    EXPECT_EQ(vertical.valueToPosition(100), -1);

    vertical.handleClickEvent(tw::ClickEvent(tw::ClickEvent::PRESSED, 10, 29 + 373));
    // The value counts from the bottom: 373 is about 60 % of the way down, which leaves 40.
    EXPECT_EQ(vertical.knob().getY(), 373);
    EXPECT_EQ(vertical.getValue(), 40);
}
} // namespace
