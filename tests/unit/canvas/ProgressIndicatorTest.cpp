// Progress indicators: range and step arithmetic, rejected preconditions, and the circle
// indicator's arc end and invalidated rectangle.
#include <gtest/gtest.h>

#include "CanvasTestSupport.hpp"
#include "tw/containers/progress_indicators/CircleProgress.hpp"
#include "tw/widgets/canvas/PainterRGB888Bitmap.hpp"

using namespace canvastest;
using Q5 = tw::CWRUtil::Q5;

namespace
{
// The moving part's arc end, which the indicator keeps private.
class ExposedCircleProgress : public tw::CircleProgress
{
public:
    // Q5 counts in 1/32 units, so an arc end of 216 degrees reads as 216 * 32.
    Q5 arcEnd() const { return circle.getArcEnd(); }
    tw::Circle& getCircle() { return circle; }
};

class ProgressTest : public CanvasFixture
{
protected:
    // As a child of the recording root, the indicator passes its invalidated rectangles up to
    // root.invalidated, where they arrive in screen coordinates.
    ProgressTest() { root.add(indicator); }

    RecordingRoot root;
    ExposedCircleProgress indicator;
};

// One step setting for the range 0 to 100 and the progress expected from it. With steps 0 the
// value scales directly onto the requested range; otherwise it is first cut down to whole steps.
struct ProgressCase
{
    int steps;
    int minStep;
    int value;
    int range;
    int expected;
};

class GetProgressTest : public ProgressTest, public ::testing::WithParamInterface<ProgressCase>
{
};

TEST_P(GetProgressTest, MapsTheValueOntoWholeSteps)
{
    const ProgressCase& c = GetParam();
    // The range has to be set first, because setValue clamps against the range in force at that
    // moment.
    indicator.setRange(0, 100, static_cast<tw::uint16>(c.steps), static_cast<tw::uint16>(c.minStep));
    indicator.setValue(c.value);
    EXPECT_EQ(indicator.getProgress(static_cast<tw::uint16>(c.range)), c.expected);
}

// Results round down: 99 of 100 on 360 is 356.4 and gives 356. With 10 steps, 9 has not finished a
// step and gives 0, while 15 has finished one and gives 10 of 100. A minimum step takes its share
// first and the value spreads over the rest: with 10 steps and minimum 2, value 50 gives 2 + 50 *
// 8 / 100 = 6 steps, hence 60.
INSTANTIATE_TEST_SUITE_P(
    Ranges, GetProgressTest,
    ::testing::Values(ProgressCase{0, 0, 0, 360, 0}, ProgressCase{0, 0, 60, 360, 216},
                      ProgressCase{0, 0, 99, 360, 356}, ProgressCase{0, 0, 100, 360, 360},
                      ProgressCase{0, 0, 60, 0, 0}, ProgressCase{10, 0, 9, 100, 0},
                      ProgressCase{10, 0, 9, 360, 0}, ProgressCase{10, 0, 15, 100, 10},
                      ProgressCase{10, 0, 100, 100, 100}, ProgressCase{10, 2, 0, 100, 20},
                      ProgressCase{10, 2, 100, 100, 100}, ProgressCase{10, 2, 50, 100, 60}));

TEST_F(ProgressTest, ValuesAreClampedToTheRange)
{
    // No range has been set yet, so these two calls clamp against the initial 0 to 100.
    indicator.setValue(150);
    EXPECT_EQ(indicator.getValue(), 100);
    indicator.setValue(-3);
    EXPECT_EQ(indicator.getValue(), 0);
    indicator.setValue(70);
    indicator.setRange(0, 50);
    EXPECT_EQ(indicator.getValue(), 50); // a narrower range clamps the value
}

TEST_F(ProgressTest, RangesThatBreakThePreconditionsAreIgnored)
{
    indicator.setRange(10, 90, 40, 4);
    indicator.setValue(30);
    // In order: an empty range, a reversed one, a minimum step equal to the step count, a minimum
    // step without steps, and a minimum step above the step count. Value 30 lies outside four of
    // these ranges, so accepting one of those would also show up as a clamped value.
    const int bad[][4] = {{5, 5, 0, 0}, {50, 10, 0, 0}, {0, 100, 10, 10}, {0, 10, 0, 10}, {0, 10, 4, 7}};
    for (const auto& b : bad)
    {
        indicator.setRange(static_cast<tw::int16>(b[0]), static_cast<tw::int16>(b[1]),
                           static_cast<tw::uint16>(b[2]), static_cast<tw::uint16>(b[3]));
        tw::int16 min, max;
        tw::uint16 steps, minStep;
        indicator.getRange(min, max, steps, minStep);
        EXPECT_EQ(min, 10);
        EXPECT_EQ(max, 90);
        EXPECT_EQ(steps, 40);
        EXPECT_EQ(minStep, 4);
        EXPECT_EQ(indicator.getValue(), 30);
    }
}

TEST_F(ProgressTest, LayoutGrowsTheIndicatorAndSizesTheCircle)
{
    indicator.setBackground(tw::Bitmap(BMP_BG_104x104));
    EXPECT_EQ(indicator.getWidth(), 104);
    EXPECT_EQ(indicator.getHeight(), 104);
    // The right edge 10 + 120 = 130 exceeds the background's 104 and widens the indicator; the
    // bottom edge 20 + 50 = 70 does not, so the height stays. The circle sits inside the
    // positioned area, which is why its own rectangle starts at (0, 0).
    indicator.setProgressIndicatorPosition(10, 20, 120, 50);
    EXPECT_EQ(indicator.getWidth(), 130);
    EXPECT_EQ(indicator.getHeight(), 104); // never shrinks
    EXPECT_EQ(indicator.getProgressIndicatorX(), 10);
    EXPECT_EQ(indicator.getProgressIndicatorY(), 20);
    EXPECT_EQ(indicator.getProgressIndicatorWidth(), 120);
    EXPECT_EQ(indicator.getProgressIndicatorHeight(), 50);
    EXPECT_EQ(indicator.getCircle().getRect(), tw::Rect(0, 0, 120, 50));

    indicator.setCenter(52, 51);
    indicator.setRadius(50);
    indicator.setLineWidth(7);
    // 200 is above the upper limit for the cap precision and is cut to 180.
    indicator.setCapPrecision(200);
    int x, y;
    indicator.getCenter(x, y);
    EXPECT_EQ(x, 52);
    EXPECT_EQ(y, 51);
    EXPECT_EQ(indicator.getRadius(), 50);
    EXPECT_EQ(indicator.getLineWidth(), 7);
    EXPECT_EQ(indicator.getCapPrecision(), 180);
    indicator.setAlpha(99);
    EXPECT_EQ(indicator.getAlpha(), 99);
}

// Configured as the screen does; value 60 then moves the arc end from 360 to 216 degrees.
TEST_F(ProgressTest, ScreenIndicatorAtSixtyInvalidatesOnlyTheChangedPie)
{
    tw::PainterRGB888Bitmap painter(tw::Bitmap(tw::BITMAP_INVALID), 255);
    indicator.setXY(116, 240);
    indicator.setProgressIndicatorPosition(0, 0, 104, 104);
    indicator.setRange(0, 100, 0, 0);
    indicator.setCenter(52, 52);
    indicator.setRadius(50);
    indicator.setLineWidth(0);
    indicator.setStartEndAngle(0, 360);
    indicator.setBackground(tw::Bitmap(BMP_BG_104x104));
    indicator.setPainter(painter);
    EXPECT_EQ(indicator.arcEnd(), Q5(360 * 32));
    // The setup calls above invalidate too; clearing leaves just what the value change causes.
    root.invalidated.clear();

    indicator.setValue(60);
    EXPECT_EQ(indicator.arcEnd(), Q5(216 * 32));
    // The pie between 216 and 360 degrees lies left of the centre (52, 52). With radius 50 it
    // reaches from x 2 to 52 and from y 2 to about 92, and the rectangle adds a small margin
    // around that.
    ASSERT_EQ(root.invalidated.size(), 1u);
    // Rect(1, 1, 52, 92) of the circle, which lies at (116, 240) on the screen.
    EXPECT_EQ(root.invalidated[0], tw::Rect(117, 241, 52, 92));

    indicator.setValue(60);
    EXPECT_EQ(root.invalidated.size(), 1u); // no change, no invalidation
}

// The range stays 0 to 100 and the value stays untouched, so the step settings alone decide where
// the arc goes.
struct RangeChangeCase
{
    int steps;
    int minStep;
    int value;
    int endDegrees; // where the arc ends right after the range change
};

class RangeChangeTest : public ProgressTest, public ::testing::WithParamInterface<RangeChangeCase>
{
};

TEST_P(RangeChangeTest, ArcShowsThePositionInTheNewStepsAtOnce)
{
    const RangeChangeCase& c = GetParam();
    indicator.setProgressIndicatorPosition(0, 0, 104, 104);
    indicator.setCenter(52, 52);
    indicator.setRadius(50);
    indicator.setStartEndAngle(0, 360);
    indicator.setValue(c.value);
    root.invalidated.clear();

    // The value is already inside the new range and is not clamped, so the redraw has to come from
    // setRange itself. The arc ends on whole degrees: 22 of 50 steps are 158.4 degrees and give
    // 158.
    indicator.setRange(0, 100, static_cast<tw::uint16>(c.steps), static_cast<tw::uint16>(c.minStep));
    EXPECT_EQ(indicator.arcEnd(), Q5(c.endDegrees * 32));
    EXPECT_EQ(root.invalidated.size(), 1u); // and the change is redrawn
}

INSTANTIATE_TEST_SUITE_P(Steps, RangeChangeTest,
                         ::testing::Values(RangeChangeCase{10, 0, 55, 180},    // 5 of 10 steps
                                           RangeChangeCase{10, 2, 0, 72},      // starts two steps in
                                           RangeChangeCase{4, 0, 99, 270},     // 3 of 4 steps
                                           RangeChangeCase{50, 10, 30, 158})); // 10 + 12 of 50 steps

TEST_F(ProgressTest, ArcGrowsCounterClockwiseWhenTheEndAngleIsSmaller)
{
    indicator.setStartEndAngle(90, -90);
    EXPECT_EQ(indicator.getStartAngle(), 90);
    EXPECT_EQ(indicator.getEndAngle(), -90);
    EXPECT_EQ(indicator.arcEnd(), Q5(-90 * 32)); // the full sweep until the next value
    // The sweep from 90 to -90 is -180 degrees; half of it is -90, and 90 - 90 = 0.
    indicator.setValue(50);
    EXPECT_EQ(indicator.arcEnd(), Q5(0));
    indicator.setValue(100);
    EXPECT_EQ(indicator.arcEnd(), Q5(-90 * 32));
}

TEST_F(ProgressTest, EqualStartAndEndAnglesAreIgnored)
{
    indicator.setStartEndAngle(30, 200);
    // Equal angles leave no sweep to map values onto. The call is dropped as a whole, so both
    // angles and the arc end keep what the call before it set.
    indicator.setStartEndAngle(45, 45);
    EXPECT_EQ(indicator.getStartAngle(), 30);
    EXPECT_EQ(indicator.getEndAngle(), 200);
    EXPECT_EQ(indicator.arcEnd(), Q5(200 * 32));
}
} // namespace
