/*
 * Exercises tw::Screen in two areas: drawing with and without occlusion, and passing touch input
 * to the widget that has the focus. Widgets added to the screen write their draw calls, in
 * widget-relative coordinates, into a shared log, so the tests can compare what was drawn, where
 * and in which order. One test checks random scenes pixel by pixel against a simple model instead
 * of a fixed list. The input tests feed display coordinates into the screen and read back the
 * events a widget received, including the shift that the finger-size search adds. That search
 * depends on the finger size set on the test board.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SceneTestSupport.hpp"
#include "tw/Screen.hpp"
#include "tw/containers/Container.hpp"
#include "tw/hal/HAL.hpp"

using scenetest::DrawLog;
using scenetest::RecordingWidget;
using tw::ClickEvent;
using tw::Container;
using tw::DragEvent;
using tw::GestureEvent;
using tw::Rect;

namespace
{

// The base class holds the board, so it is built before the screen and destroyed after it. Input
// helpers call the screen's handlers directly, without going through an application.
class ScreenTest : public scenetest::BoardFixture
{
protected:
    // Adding bg here makes it the first child, so widgets a test adds later lie above it.
    ScreenTest() : bg("bg", log, Rect(0, 0, 800, 480)) { screen.add(bg); }

    void press(tw::int16 x, tw::int16 y)
    {
        screen.handleClickEvent(ClickEvent(ClickEvent::PRESSED, x, y, 0));
    }
    void release(tw::int16 x, tw::int16 y)
    {
        screen.handleClickEvent(ClickEvent(ClickEvent::RELEASED, x, y, 0));
    }
    // Takes the old point first, then the new one. Consecutive calls in a test chain up: the new
    // point of one is the old point of the next.
    void drag(tw::int16 ox, tw::int16 oy, tw::int16 nx, tw::int16 ny)
    {
        screen.handleDragEvent(DragEvent(DragEvent::DRAGGED, ox, oy, nx, ny));
    }

    // Declared before bg because widgets keep a pointer to the log; this way it outlives bg.
    DrawLog log;
    tw::Screen screen;
    RecordingWidget bg; // background, not opaque, not touchable
};

// Pins the starting state that the other drawing tests rely on: an 800 x 480 root and occlusion
// drawing switched on without any call.
TEST_F(ScreenTest, RootContainerCoversTheDisplay)
{
    EXPECT_EQ(Rect(0, 0, 800, 480), screen.getRootContainer().getRect());
    EXPECT_TRUE(screen.usingSMOC());
}

// The area starts at (150, 120) and top at (100, 100), so the logged area is (50, 20) relative to
// top. A bg entry in the log would mean that hidden pixels were drawn.
TEST_F(ScreenTest, OpaqueTopWidgetAloneDrawsAreaItCovers)
{
    RecordingWidget top("top", log, Rect(100, 100, 200, 100));
    top.setOpaque();
    screen.add(top);
    Rect area(150, 120, 50, 50);
    screen.draw(area);
    EXPECT_EQ((DrawLog{{"top", Rect(50, 20, 50, 50)}}), log);
}

// The area spans 30 to 70 on both axes and top spans 40 to 60, which leaves a frame 10 pixels
// wide. The top and bottom pieces take the full width of 40; left and right get just the 20 rows
// between them, so no pixel falls into two pieces.
TEST_F(ScreenTest, PartlyCoveredAreaIsSplitTopLeftRightBottom)
{
    RecordingWidget mid("mid", log, Rect(0, 0, 800, 480)); // transparent: hides nothing
    RecordingWidget top("top", log, Rect(40, 40, 20, 20));
    top.setOpaque();
    screen.add(mid);
    screen.add(top);
    Rect area(30, 30, 40, 40);
    screen.draw(area);
    // Order matters in this comparison: within each piece bg comes before mid, and the opaque
    // widget is drawn after the four pieces. Coordinates are relative to the widget, which for bg
    // and mid at (0, 0) equal the display coordinates.
    const DrawLog expected = {
        {"bg", Rect(30, 30, 40, 10)}, {"mid", Rect(30, 30, 40, 10)}, // top piece
        {"bg", Rect(30, 40, 10, 20)}, {"mid", Rect(30, 40, 10, 20)}, // left
        {"bg", Rect(60, 40, 10, 20)}, {"mid", Rect(60, 40, 10, 20)}, // right
        {"bg", Rect(30, 60, 40, 10)}, {"mid", Rect(30, 60, 40, 10)}, // bottom
        {"top", Rect(0, 0, 20, 20)},
    };
    EXPECT_EQ(expected, log);
}

TEST_F(ScreenTest, PiecesRightOfAndBelowTheOpaquePartSurviveEdgesPast32767)
{
    // The area's right and bottom edges lie at 33000, beyond int16: the pieces there still reach
    // the widget below.
    screen.getRootContainer().setPosition(0, 0, 32767, 32767);
    // Ends at 32767 on both axes, the largest int16 value, so the pieces that run on to 33000 are
    // cut to it. The right piece starts at 32200, which is 200 inside this widget, and keeps 767 -
    // 200 = 567 columns; the bottom piece keeps 567 rows in the same way.
    RecordingWidget low("low", log, Rect(32000, 32000, 767, 767));
    RecordingWidget top("top", log, Rect(32100, 32100, 100, 100));
    top.setOpaque();
    screen.add(low);
    screen.add(top);
    Rect area(32000, 32000, 1000, 1000);
    screen.startSMOC(area);
    const DrawLog expected = {
        {"low", Rect(0, 0, 767, 100)},   {"low", Rect(0, 100, 100, 100)}, {"low", Rect(200, 100, 567, 100)},
        {"low", Rect(0, 200, 767, 567)}, {"top", Rect(0, 0, 100, 100)},
    };
    EXPECT_EQ(expected, log);
}

// The first area begins one column past the last visible one, 799. The second ends at -10, before
// column and row 0.
TEST_F(ScreenTest, AreaOutsideTheDisplayDrawsNothing)
{
    Rect area(800, 0, 50, 50);
    screen.draw(area);
    Rect negative(-60, -60, 50, 50);
    screen.draw(negative);
    EXPECT_TRUE(log.empty());
}

// Here bg gets the whole area, including the part under the opaque widget, which is then painted
// over. The top widget covers 40 to 60 and the area starts at 50, so its share is 10 x 10 at (10,
// 10).
TEST_F(ScreenTest, WithoutSMOCEveryOverlappingChildDrawsInListOrder)
{
    RecordingWidget top("top", log, Rect(40, 40, 20, 20));
    top.setOpaque();
    screen.add(top);
    screen.useSMOCDrawing(false);
    Rect area(50, 50, 100, 100);
    screen.draw(area);
    EXPECT_EQ((DrawLog{{"bg", Rect(50, 50, 100, 100)}, {"top", Rect(10, 10, 10, 10)}}), log);
}

// Oracle for occlusion drawing on random scenes: every pixel of the area is written by exactly the
// drawables that cover it from the top-most opaque one upwards, each once, bottom-up; pixels under
// an opaque rectangle are never written by lower drawables and uncovered pixels not at all.
TEST_F(ScreenTest, OcclusionDrawingMatchesPerPixelOracle)
{
    screen.remove(bg);
    for (unsigned seed = 1; seed <= 60; seed++)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Seeding per scene lets a failing seed be run again alone. The standard fixes the output
        // of mt19937 but not that of uniform_int_distribution, nor the order in which the
        // arguments of one call are evaluated, so another toolchain may build different scenes
        // from the same seed.
        std::mt19937 rng(seed);
        auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        tw::Screen s;
        DrawLog drawLog;
        Container group;
        group.setPosition(static_cast<tw::int16>(rnd(0, 40)), static_cast<tw::int16>(rnd(0, 40)), 40, 40);
        // Held by pointer so that a widget keeps its address when the vector grows; the containers
        // link to the widgets themselves.
        std::vector<std::unique_ptr<RecordingWidget>> widgets;
        const int count = rnd(2, 7);
        // May equal count, a position the loop never reaches; the group is then added after the
        // loop as the top-most child.
        const int groupAt = rnd(0, count);
        for (int i = 0; i < count; i++)
        {
            if (i == groupAt)
            {
                s.add(group);
            }
            // Positions may be negative and sizes may be 0, so scenes include widgets that stick
            // out of their parent and widgets with no pixels.
            const Rect r(static_cast<tw::int16>(rnd(-10, 80)), static_cast<tw::int16>(rnd(-10, 80)),
                         static_cast<tw::int16>(rnd(0, 50)), static_cast<tw::int16>(rnd(0, 50)));
            widgets.emplace_back(new RecordingWidget("w" + std::to_string(i), drawLog, r));
            RecordingWidget& w = *widgets.back();
            switch (rnd(0, 2))
            {
            case 0:
                w.setOpaque();
                break;
            case 1:
                w.solid = Rect(static_cast<tw::int16>(rnd(0, 10)), static_cast<tw::int16>(rnd(0, 10)),
                               static_cast<tw::int16>(rnd(0, 30)), static_cast<tw::int16>(rnd(0, 30)));
                // Keeps the opaque part inside the widget. With a width of 20, a solid part
                // starting at 10 and 30 wide shrinks to 10.
                w.solid &= Rect(0, 0, w.getWidth(), w.getHeight());
                break;
            default:
                break; // transparent
            }
            w.setVisible(rnd(0, 5) != 0);
            if (rnd(0, 3) == 0)
            {
                group.add(w);
            }
            else
            {
                s.add(w);
            }
        }
        if (groupAt == count)
        {
            s.add(group);
        }

        // Leaves in drawing order (bottom first), as the tree defines it.
        std::vector<RecordingWidget*> order;
        // The group's children take the group's own place in the order. Hidden widgets are listed
        // too and are filtered out per pixel below.
        for (tw::Drawable* d = s.getRootContainer().getFirstChild(); d; d = d->getNextSibling())
        {
            if (d == &group)
            {
                for (tw::Drawable* g = group.getFirstChild(); g; g = g->getNextSibling())
                {
                    order.push_back(static_cast<RecordingWidget*>(g));
                }
            }
            else
            {
                order.push_back(static_cast<RecordingWidget*>(d));
            }
        }

        const Rect area(static_cast<tw::int16>(rnd(0, 40)), static_cast<tw::int16>(rnd(0, 40)),
                        static_cast<tw::int16>(rnd(1, 60)), static_cast<tw::int16>(rnd(1, 60)));
        // Draw on a copy, so that the area the pixel loops run over stays as chosen.
        Rect drawArea = area;
        s.draw(drawArea);

        // Names are unique within a scene, so a name is enough to find the widget that made the
        // call.
        for (const scenetest::DrawCall& c : drawLog)
        {
            const RecordingWidget* w = nullptr;
            for (const RecordingWidget* x : order)
            {
                if (x->name == c.name)
                {
                    w = x;
                }
            }
            ASSERT_NE(nullptr, w);
            Rect rel(0, 0, w->getWidth(), w->getHeight());
            ASSERT_TRUE(rel.includes(c.area)) << c.name; // only parts inside the drawable, relative
        }

        for (int py = area.y; py < area.bottom(); py++)
        {
            for (int px = area.x; px < area.right(); px++)
            {
                std::vector<std::string> expected;
                for (RecordingWidget* w : order)
                {
                    // Visibility is tested separately because getVisibleRect clips to the
                    // ancestors but pays no heed to an invisible one.
                    const bool shown = w->isVisible() && (w->getParent() != &group || group.isVisible());
                    Rect vis(0, 0, w->getWidth(), w->getHeight());
                    w->getVisibleRect(vis);
                    if (!shown || !vis.intersect(static_cast<tw::int16>(px), static_cast<tw::int16>(py)))
                    {
                        continue;
                    }
                    Rect solidAbs = w->getSolidRect();
                    w->translateRectToAbsolute(solidAbs);
                    if (solidAbs.intersect(static_cast<tw::int16>(px), static_cast<tw::int16>(py)))
                    {
                        // The widget itself is still appended after this. With w0, w1 and w2 over
                        // a pixel and w1 opaque there, the list ends as w1, w2.
                        expected.clear(); // everything below is hidden
                    }
                    expected.push_back(w->name);
                }
                // Filled in the order of the log, so the comparison also catches a wrong drawing
                // order and a pixel drawn twice by the same widget.
                std::vector<std::string> actual;
                for (const scenetest::DrawCall& c : drawLog)
                {
                    for (const RecordingWidget* w : order)
                    {
                        if (w->name != c.name)
                        {
                            continue;
                        }
                        Rect abs = c.area;
                        w->translateRectToAbsolute(abs);
                        if (abs.intersect(static_cast<tw::int16>(px), static_cast<tw::int16>(py)))
                        {
                            actual.push_back(c.name);
                        }
                    }
                }
                ASSERT_EQ(expected, actual) << "pixel " << px << "," << py;
            }
        }
    }
}

// The background lies under the point but is not touchable, so neither the press nor the release
// may reach it.
TEST_F(ScreenTest, PressOnNothingTouchableGivesNoFocus)
{
    press(10, 10);
    release(10, 10);
    EXPECT_TRUE(bg.clicks.empty());
}

// The button spans 100 to 150, so x = 200 is outside. The focus still gets the later drags and the
// release, with coordinates beyond its own size: the release at (210, 140) arrives as (110, 40).
// The cancel carries (0, 0), not the touch point.
TEST_F(ScreenTest, DragOffTheFocusCancelsOnceAndKeepsTheFocus)
{
    RecordingWidget button("button", log, Rect(100, 100, 50, 50));
    button.setTouchable(true);
    screen.add(button);

    press(110, 120);
    press(120, 120); // a second press while one is active is dropped
    drag(110, 120, 130, 130);
    drag(130, 130, 200, 130); // leaves the button
    drag(200, 130, 210, 140); // already outside: no second cancel
    release(210, 140);
    release(210, 140); // focus is gone: ignored

    ASSERT_EQ(3u, button.clicks.size());
    EXPECT_EQ(ClickEvent::PRESSED, button.clicks[0].getType());
    EXPECT_EQ(10, button.clicks[0].getX());
    EXPECT_EQ(20, button.clicks[0].getY());
    EXPECT_EQ(ClickEvent::CANCEL, button.clicks[1].getType());
    EXPECT_EQ(0, button.clicks[1].getX());
    EXPECT_EQ(0, button.clicks[1].getY());
    EXPECT_EQ(ClickEvent::RELEASED, button.clicks[2].getType());
    EXPECT_EQ(110, button.clicks[2].getX());
    EXPECT_EQ(40, button.clicks[2].getY());

    ASSERT_EQ(3u, button.drags.size());
    EXPECT_EQ(10, button.drags[0].getOldX());
    EXPECT_EQ(20, button.drags[0].getOldY());
    EXPECT_EQ(30, button.drags[0].getNewX());
    EXPECT_EQ(30, button.drags[0].getNewY());
    EXPECT_EQ(100, button.drags[1].getNewX()); // the drag that left follows its cancel
    EXPECT_EQ(110, button.drags[2].getNewX());
}

// The position is converted, (120, 130) becoming (20, 30), while type and velocity pass through
// unchanged.
TEST_F(ScreenTest, GestureGoesToTheFocusInItsCoordinates)
{
    RecordingWidget button("button", log, Rect(100, 100, 50, 50));
    button.setTouchable(true);
    screen.add(button);
    screen.handleGestureEvent(GestureEvent(GestureEvent::SWIPE_HORIZONTAL, 9, 120, 120)); // no focus yet
    press(110, 120);
    screen.handleGestureEvent(GestureEvent(GestureEvent::SWIPE_VERTICAL, -7, 120, 130));
    ASSERT_EQ(1u, button.gestures.size());
    EXPECT_EQ(GestureEvent::SWIPE_VERTICAL, button.gestures[0].getType());
    EXPECT_EQ(-7, button.gestures[0].getVelocity());
    EXPECT_EQ(20, button.gestures[0].getX());
    EXPECT_EQ(30, button.gestures[0].getY());
}

TEST_F(ScreenTest, FingerSizeSearchFindsButtonBesideThePress)
{
    RecordingWidget button("button", log, Rect(100, 100, 20, 20));
    button.setTouchable(true);
    screen.add(button);
    board().setFingerSize(10);

    press(95, 110); // 5 pixels left of it, level with its centre
    ASSERT_EQ(1u, button.clicks.size());
    // The sample lies at (95 + 6, 110 - 6) = (101, 104), which is (1, 4) inside the button.
    EXPECT_EQ(1, button.clicks[0].getX()); // found at the ring-2 sample (6, -6)
    EXPECT_EQ(4, button.clicks[0].getY());

    // The adjustment follows the press through drags and the release, then is cleared.
    drag(95, 110, 96, 111);
    // The shift of (6, -6) still applies: (96, 111) becomes (102, 105), or (2, 5) relative to the
    // button.
    ASSERT_EQ(1u, button.drags.size());
    EXPECT_EQ(2, button.drags[0].getNewX());
    EXPECT_EQ(5, button.drags[0].getNewY());
    release(96, 111);
    ASSERT_EQ(2u, button.clicks.size());
    EXPECT_EQ(2, button.clicks[1].getX());
    EXPECT_EQ(5, button.clicks[1].getY());

    board().setFingerSize(1); // the plain hit test now misses it
    press(95, 110);
    EXPECT_EQ(2u, button.clicks.size());
}

// The touch at x = 95 is 20 pixels from the centre of left and 10 from that of right. The search
// therefore has to go on after its first find.
TEST_F(ScreenTest, FingerSizeSearchPrefersTheNearestCentre)
{
    // Two touchable widgets within reach: the one whose centre is closer to the touch wins, even
    // though the other one is found first.
    RecordingWidget left("left", log, Rect(60, 100, 30, 20));   // centre (75, 110)
    RecordingWidget right("right", log, Rect(103, 100, 4, 20)); // centre (105, 110)
    left.setTouchable(true);
    right.setTouchable(true);
    screen.add(left);
    screen.add(right);
    board().setFingerSize(10);
    press(95, 110);
    EXPECT_TRUE(left.clicks.empty());
    ASSERT_EQ(1u, right.clicks.size());
    EXPECT_EQ(2, right.clicks[0].getX()); // found at the ring-3 sample (10, 0)
    EXPECT_EQ(10, right.clicks[0].getY());
}

// Both centres are 15 pixels from the touch at x = 100. The samples just reach the facing edges: x
// = 90 is the last column of left and x = 110 the first of right.
TEST_F(ScreenTest, FingerSizeSearchKeepsTheEarlierCandidateOnATie)
{
    RecordingWidget left("left", log, Rect(80, 100, 11, 20));    // centre (85, 110), found at (-10, 0)
    RecordingWidget right("right", log, Rect(110, 100, 11, 20)); // centre (115, 110), found at (10, 0)
    left.setTouchable(true);
    right.setTouchable(true);
    screen.add(left);
    screen.add(right);
    board().setFingerSize(10);
    press(100, 110);
    EXPECT_TRUE(right.clicks.empty());
    ASSERT_EQ(1u, left.clicks.size());
    EXPECT_EQ(10, left.clicks[0].getX());
}

// The widget covers x from -20 to -4. From a press at x = 2, a sample 10 pixels to the left would
// land at -8, inside it, so a click here would mean that a point off the display had been tried.
TEST_F(ScreenTest, FingerSizeSearchSkipsSamplesOutsideTheDisplay)
{
    // Only a sample left of the display would reach this widget.
    RecordingWidget offscreen("offscreen", log, Rect(-20, 0, 17, 10));
    offscreen.setTouchable(true);
    screen.add(offscreen);
    board().setFingerSize(10);
    press(2, 5);
    EXPECT_TRUE(offscreen.clicks.empty());
    board().setFingerSize(1);
    press(-5, 5); // sanity: a plain hit test does reach it
    EXPECT_EQ(1u, offscreen.clicks.size());
}

} // namespace
