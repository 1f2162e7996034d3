// Gestures alone, with a listener that records the events in order.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tw/UIEventListener.hpp"
#include "tw/hal/Gestures.hpp"

namespace
{
using tw::ClickEvent;
using tw::GestureEvent;

// Turns each event into one short string, so a test can compare kinds, coordinates and order in a
// single vector comparison. The type of a click is logged as its number: the expectations below
// use click0 for PRESSED, click1 for RELEASED and click2 for CANCEL.
struct Recorder : tw::UIEventListener
{
    void handleClickEvent(const tw::ClickEvent& e) override
    {
        log.push_back("click" + std::to_string(e.getType()) + "@" + std::to_string(e.getX()) + "," +
                      std::to_string(e.getY()));
    }
    void handleDragEvent(const tw::DragEvent& e) override
    {
        log.push_back("drag" + std::to_string(e.getOldX()) + "," + std::to_string(e.getOldY()) + "->" +
                      std::to_string(e.getNewX()) + "," + std::to_string(e.getNewY()));
    }
    void handleGestureEvent(const tw::GestureEvent& e) override
    {
        // The velocity keeps its sign, so a swipe to the left by 4 reads swipeH-4. Any type other
        // than SWIPE_HORIZONTAL is logged as swipeV.
        log.push_back(std::string(e.getType() == GestureEvent::SWIPE_HORIZONTAL ? "swipeH" : "swipeV") +
                      std::to_string(e.getVelocity()) + "@" + std::to_string(e.getX()) + "," +
                      std::to_string(e.getY()));
    }
    std::vector<std::string> log;
};

class GesturesTest : public ::testing::Test
{
protected:
    GesturesTest() { g.registerEventListener(rec); }

    // As the HAL does: the drag is measured against the last reported position.
    void press(tw::uint16 x, tw::uint16 y)
    {
        g.registerClickEvent(ClickEvent::PRESSED, x, y);
        lastX = x;
        lastY = y;
    }
    // Returns whether the drag was reported. The old point advances only then, so several small
    // moves add up until their sum passes the threshold.
    bool move(tw::uint16 x, tw::uint16 y)
    {
        const bool sent = g.registerDragEvent(lastX, lastY, x, y);
        if (sent)
        {
            lastX = x;
            lastY = y;
        }
        return sent;
    }
    // Releases at the last reported position, which differs from the last attempted one if that
    // move was held back.
    void release() { g.registerClickEvent(ClickEvent::RELEASED, lastX, lastY); }

    tw::Gestures g;
    Recorder rec;
    tw::uint16 lastX = 0;
    tw::uint16 lastY = 0;
};

TEST_F(GesturesTest, ThresholdZeroSendsAnyMoveAndNothingForTheSamePosition)
{
    press(100, 100);
    // No threshold is set here, so the test relies on the default: a step of 0 is dropped, a step
    // of 1 on either axis is sent.
    EXPECT_FALSE(move(100, 100));
    EXPECT_TRUE(move(101, 100));
    EXPECT_TRUE(move(101, 99));
    EXPECT_EQ(rec.log,
              (std::vector<std::string>{"click0@100,100", "drag100,100->101,100", "drag101,100->101,99"}));
}

TEST_F(GesturesTest, BelowThresholdMovesAccumulateAgainstTheLastReport)
{
    g.setDragThreshold(5);
    press(100, 100);
    EXPECT_FALSE(move(105, 95)); // exactly the threshold on both axes: not beyond it
    EXPECT_TRUE(move(106, 100));
    // Only 4 away from 106,100 on both axes, though 10 away from the press in x: the distance
    // counts from the last report.
    EXPECT_FALSE(move(110, 104));
    EXPECT_TRUE(move(100, 94)); // 6 back from the report at 106: old point of the event is 106,100
    ASSERT_EQ(rec.log.size(), 3u);
    EXPECT_EQ(rec.log[1], "drag100,100->106,100");
    EXPECT_EQ(rec.log[2], "drag106,100->100,94");
}

struct SwipeCase
{
    int dx;
    int dy;
    // The whole log expected from the release alone; the press and the drag are cleared before it.
    std::vector<std::string> afterRelease;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SwipeCase.
void PrintTo(const SwipeCase& c, std::ostream* os)
{
    *os << "step " << c.dx << "," << c.dy;
}

class SwipeThresholdTest : public GesturesTest, public ::testing::WithParamInterface<SwipeCase>
{
};

TEST_P(SwipeThresholdTest, LastStepDecidesTheSwipe)
{
    const SwipeCase& c = GetParam();
    press(200, 200);
    // The sum is formed as int before the cast, so a negative step works: 200 + -6 gives 194.
    ASSERT_TRUE(move(static_cast<tw::uint16>(200 + c.dx), static_cast<tw::uint16>(200 + c.dy)));
    rec.log.clear();
    release();
    EXPECT_EQ(rec.log, c.afterRelease);
}

// The cases sit on both sides of the limit: a step of 3 on an axis gives no swipe, a step of 4
// does, in either direction.
INSTANTIATE_TEST_SUITE_P(
    Steps, SwipeThresholdTest,
    ::testing::Values(SwipeCase{3, 0, {"click1@203,200"}}, SwipeCase{-3, 3, {"click1@197,203"}},
                      SwipeCase{4, 0, {"swipeH4@204,200", "click1@204,200"}},
                      SwipeCase{-4, 0, {"swipeH-4@196,200", "click1@196,200"}},
                      SwipeCase{0, 4, {"swipeV4@200,204", "click1@200,204"}},
                      // Diagonal: horizontal first, then vertical, then the click.
                      SwipeCase{5, -6, {"swipeH5@205,194", "swipeV-6@205,194", "click1@205,194"}}));

TEST_F(GesturesTest, SwipeUsesTheLastStepNotTheWholeDrag)
{
    press(0, 0);
    ASSERT_TRUE(move(50, 0));
    // This step of 2 replaces the step of 50 before it, which alone would have been a swipe.
    ASSERT_TRUE(move(52, 0));
    rec.log.clear();
    release();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"click1@52,0"}));
}

TEST_F(GesturesTest, SwipeWindowIsSevenTicks)
{
    for (int ticks = 6; ticks <= 9; ticks++)
    {
        SCOPED_TRACE(ticks);
        // A new object for each count, since velocities and ticks left from the previous round
        // would alter the result.
        tw::Gestures fresh;
        fresh.registerEventListener(rec);
        rec.log.clear();
        fresh.registerClickEvent(ClickEvent::PRESSED, 10, 10);
        ASSERT_TRUE(fresh.registerDragEvent(10, 10, 20, 10));
        for (int i = 0; i < ticks; i++)
        {
            fresh.tick();
        }
        rec.log.clear();
        fresh.registerClickEvent(ClickEvent::RELEASED, 20, 10);
        // The drag was purely horizontal, so two entries mean swipe and click, one means the click
        // alone.
        const bool swiped = rec.log.size() == 2;
        EXPECT_EQ(swiped, ticks <= 7);
    }
}

TEST_F(GesturesTest, SwipeIsReportedAtTheLastDragPositionNotTheReleasePosition)
{
    press(10, 10);
    ASSERT_TRUE(move(30, 10));
    rec.log.clear();
    // Bypasses release(), which would reuse 30,10 and hide which position the swipe takes.
    g.registerClickEvent(ClickEvent::RELEASED, 33, 12);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"swipeH20@30,10", "click1@33,12"}));
}

TEST_F(GesturesTest, FastStepIsRememberedUntilTicksClearIt)
{
    // Velocities survive the release: a quick tap right after a swipe repeats it.
    press(10, 10);
    ASSERT_TRUE(move(30, 10));
    release();
    rec.log.clear();
    press(30, 10);
    // No tick has run since the drag, so its velocity of 20 is still there although this second
    // touch never moved.
    release();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"click0@30,10", "swipeH20@30,10", "click1@30,10"}));
}

TEST_F(GesturesTest, CancelAlsoDeliversSwipes)
{
    press(10, 10);
    ASSERT_TRUE(move(10, 20));
    rec.log.clear();
    // The cancel carries 0,0, while the swipe before it still reports the drag's end at 10,20.
    g.registerClickEvent(ClickEvent::CANCEL, 0, 0);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"swipeV10@10,20", "click2@0,0"}));
}
} // namespace
