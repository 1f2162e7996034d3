/*
 * Checks how the application collects, merges and draws invalidated areas, and in what order it
 * ticks timer widgets, screens and transitions. The tests drive a TestApplication by hand:
 * cacheDrawOperations(true) opens a frame with an empty list, draw() adds areas to it, and
 * cacheDrawOperations(false) draws them through the current screen. RecordingScreen notes what
 * reaches it, so drawn areas and hook names are compared with an expected list in exact order. The
 * timer tests work through handleTickEvent(), which is also where unregistered widgets leave the
 * list.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SceneTestSupport.hpp"
#include "tw/Application.hpp"
#include "tw/Screen.hpp"
#include "tw/transitions/NoTransition.hpp"

using scenetest::DrawLog;
using scenetest::RecordingWidget;
using scenetest::TestApplication;
using tw::Rect;

namespace
{

// A screen that records the areas it is asked to draw and its hooks.
class RecordingScreen : public tw::Screen
{
public:
    // onDraw runs after the area is recorded, so a test can change the board's state between two
    // areas of one pass, such as moving the scan line.
    void draw(Rect& area) override
    {
        drawn.push_back(area);
        if (onDraw)
        {
            onDraw();
        }
    }
    void afterTransition() override { log.push_back("afterTransition"); }
    void handleTickEvent() override { log.push_back("screenTick"); }

    std::vector<Rect> drawn;
    std::vector<std::string> log;
    std::function<void()> onDraw;
};

class ApplicationTest : public scenetest::BoardFixture
{
protected:
    ApplicationTest() { app.setScreen(&screen); }
    // Neither the screen member nor a transition local to a test outlives that test, so both
    // pointers are cleared rather than left pointing at dead objects.
    ~ApplicationTest() override
    {
        app.setScreen(nullptr);
        app.setTransition(nullptr);
    }

    // One frame's draw pass: collect the given areas, then draw them.
    void frame(const std::vector<Rect>& areas)
    {
        app.cacheDrawOperations(true);
        // Copies each area, so nothing draw() does to its argument can reach the caller's list.
        for (Rect r : areas)
        {
            app.draw(r);
        }
        app.cacheDrawOperations(false);
    }

    // Leaves the frame open so that the merged list can be read before it is drawn. It can be
    // called repeatedly, because the next cacheDrawOperations(true) starts from an empty list.
    std::vector<Rect> collect(const std::vector<Rect>& areas)
    {
        app.cacheDrawOperations(true);
        for (Rect r : areas)
        {
            app.draw(r);
        }
        return app.cache();
    }

    RecordingScreen screen;
    TestApplication app;
};

TEST_F(ApplicationTest, CacheMergesOverlappingAndNearbyAreas)
{
    struct Case
    {
        const char* what;
        std::vector<Rect> in;
        std::vector<Rect> cache;
    };
    // Order counts in the expected lists: a cached area covered by a new one leaves its slot and
    // the new one goes to the end, so (100,0,5,5) comes before (0,0,20,20). Overlap is enough to
    // merge even where the area rule alone would refuse: 15 x 15 = 225 against a sum of 200 gives
    // 2200 > 2250, which fails. Clipping to 800 x 480 leaves 10 x 10 pixels of the area at
    // (790,470).
    const Case cases[] = {
        {"same twice", {Rect(0, 0, 10, 10), Rect(0, 0, 10, 10)}, {Rect(0, 0, 10, 10)}},
        {"touching, union equals sum", {Rect(0, 0, 10, 10), Rect(10, 0, 10, 10)}, {Rect(0, 0, 20, 10)}},
        {"far apart",
         {Rect(0, 0, 10, 10), Rect(100, 100, 10, 10)},
         {Rect(0, 0, 10, 10), Rect(100, 100, 10, 10)}},
        {"overlapping", {Rect(0, 0, 10, 10), Rect(5, 5, 10, 10)}, {Rect(0, 0, 15, 15)}},
        {"new one includes cached",
         {Rect(5, 5, 2, 2), Rect(100, 0, 5, 5), Rect(0, 0, 20, 20)},
         {Rect(100, 0, 5, 5), Rect(0, 0, 20, 20)}},
        {"cached one includes new", {Rect(0, 0, 20, 20), Rect(5, 5, 2, 2)}, {Rect(0, 0, 20, 20)}},
        // Union 11 x 10 = 110 against a sum of 100: 1100 > 1100 fails, so they stay apart.
        {"gap of one column", {Rect(0, 0, 5, 10), Rect(6, 0, 5, 10)}, {Rect(0, 0, 5, 10), Rect(6, 0, 5, 10)}},
        {"empty and off-screen ignored",
         {Rect(0, 0, 10, 10), Rect(50, 50, 0, 10), Rect(900, 0, 10, 10), Rect(-20, -20, 10, 10)},
         {Rect(0, 0, 10, 10)}},
        {"clipped to the display", {Rect(790, 470, 100, 100)}, {Rect(790, 470, 10, 10)}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.cache, collect(c.in)) << c.what;
    }
}

TEST_F(ApplicationTest, NinthAreaIsMergedWithTheLastSlot)
{
    std::vector<Rect> in;
    // Places the areas 80 columns apart, far too wide a gap to merge: two neighbours have a union
    // of 100 x 10 = 1000 pixels against a sum of 200.
    for (int i = 0; i < 8; i++)
    {
        in.push_back(Rect(static_cast<tw::int16>(i * 90), 0, 10, 10));
    }
    // The list must be exactly full here, or the next area would just take a free slot.
    ASSERT_EQ(8u, collect(in).size());
    in.push_back(Rect(0, 300, 10, 10));
    // The first seven slots stay as they are. The merge with the last one is taken although its
    // union is far larger than the two areas, since an invalidated area must not be lost.
    std::vector<Rect> expected(in.begin(), in.begin() + 7);
    expected.push_back(Rect(0, 0, 640, 310)); // slot 7 (630,0) and the new one
    EXPECT_EQ(expected, collect(in));
}

TEST_F(ApplicationTest, DrawsCollectedAreasAtTheEndOfTheFrame)
{
    app.cacheDrawOperations(true);
    Rect a(10, 10, 20, 20);
    app.draw(a);
    EXPECT_TRUE(screen.drawn.empty()); // collected, not drawn yet
    EXPECT_FALSE(board().isClientDirty());
    app.cacheDrawOperations(false);
    EXPECT_EQ((std::vector<Rect>{Rect(10, 10, 20, 20)}), screen.drawn);
    EXPECT_TRUE(board().isClientDirty()); // flushed

    // Outside a frame an invalidation is drawn at once.
    screen.drawn.clear();
    Rect b(0, 0, 5, 5);
    app.draw(b);
    EXPECT_EQ((std::vector<Rect>{Rect(0, 0, 5, 5)}), screen.drawn);

    // Without a screen nothing happens at all.
    app.setScreen(nullptr);
    // The frame is opened as usual, so it is draw() that has to drop the area when there is no
    // screen.
    app.cacheDrawOperations(true);
    app.draw(b);
    EXPECT_TRUE(app.cache().empty());
}

TEST_F(ApplicationTest, PreviousFrameAreasAreDrawnAgainUnderDoubleBuffering)
{
    // The three lie too far apart to be merged, so the lists show whole areas and their order:
    // this frame's own first, then those carried over.
    const Rect a(0, 0, 10, 10), b(400, 400, 10, 10), c(700, 0, 10, 10);
    frame({a});
    EXPECT_EQ((std::vector<Rect>{a}), screen.drawn);
    screen.drawn.clear();

    frame({b}); // the other buffer still lacks a
    EXPECT_EQ((std::vector<Rect>{b, a}), screen.drawn);
    screen.drawn.clear();

    frame({}); // nothing invalidated: nothing drawn, the previous frame's list is kept
    EXPECT_TRUE(screen.drawn.empty());
    EXPECT_EQ((std::vector<Rect>{b}), app.last());

    // b is carried over but a is not: the first two frames brought a into both buffers, and the
    // empty frame in between did not use up b.
    frame({c});
    EXPECT_EQ((std::vector<Rect>{c, b}), screen.drawn);
    EXPECT_EQ((std::vector<Rect>{c}), app.last()); // this frame's own areas, before merging
}

TEST_F(ApplicationTest, SingleBufferingKeepsNoPreviousAreas)
{
    // The flag is static and would carry over into later tests, so it is set back to true as soon
    // as both frames are drawn.
    tw::HAL::USE_DOUBLE_BUFFERING = false;
    frame({Rect(0, 0, 10, 10)});
    screen.drawn.clear();
    frame({Rect(400, 400, 10, 10)});
    tw::HAL::USE_DOUBLE_BUFFERING = true;
    EXPECT_EQ((std::vector<Rect>{Rect(400, 400, 10, 10)}), screen.drawn);
    // Even the frame just drawn leaves no list behind, since a single buffer already holds its
    // result.
    EXPECT_TRUE(app.last().empty());
}

// The scan line of the test board as the chasing draw pass sees it: each wait moves it by 50
// lines, each area drawn by 100.
twtest::TestHAL* scanBoard = nullptr;
int scanWaits = 0;

// A plain function cannot capture the fixture, so it reaches the board through the globals above;
// the test sets both before its first frame.
void waitForScan(tw::uint16 ms)
{
    EXPECT_EQ(1, ms);
    scanWaits++;
    scanBoard->currentLine = static_cast<tw::uint16>(scanBoard->currentLine + 50);
}

TEST_F(ApplicationTest, ScanLineStrategyDrawsBandsBehindTheScan)
{
    board().setFrameRefreshStrategy(tw::REFRESH_STRATEGY_OPTIM_SINGLE_BUFFER_TFT_CTRL);
    board().registerTaskDelayFunction(&waitForScan);
    scanBoard = &board();
    scanWaits = 0;
    board().currentLine = 30; // less than one band (60 lines) ahead: wait first
    screen.onDraw = [&] { board().currentLine = static_cast<tw::uint16>(board().currentLine + 100); };

    frame({Rect(0, 0, 10, 300), Rect(500, 100, 10, 10)});
    EXPECT_EQ(1, scanWaits);
    // Bands end at the scan line, the last one (the scan is past maxY) at maxY.
    EXPECT_EQ((std::vector<Rect>{Rect(0, 0, 10, 80), Rect(0, 80, 10, 100), Rect(500, 100, 10, 10),
                                 Rect(0, 180, 10, 120)}),
              screen.drawn);

    // Without a scan line (the base HAL's 0xFFFF) everything is one band.
    board().currentLine = 0xFFFF;
    // Must be off here: adding 100 to 0xFFFF would wrap to 99 in 16 bits and look like a real scan
    // line.
    screen.onDraw = nullptr;
    screen.drawn.clear();
    // The second area drawn comes from the previous frame's list. The tall area is in that list
    // too, but the new one covers it, so it is not drawn twice.
    frame({Rect(0, 0, 10, 300)});
    EXPECT_EQ((std::vector<Rect>{Rect(0, 0, 10, 300), Rect(500, 100, 10, 10)}), screen.drawn);
}

TEST_F(ApplicationTest, TimerWidgetsCountRegistrations)
{
    DrawLog log;
    RecordingWidget w("w", log);
    app.registerTimerWidget(&w);
    // A second registration raises the widget's count and takes no second slot, so two
    // unregistrations are needed before its ticks stop.
    app.registerTimerWidget(&w);
    EXPECT_EQ(1, app.getNumberOfRegisteredTimerWidgets());
    EXPECT_EQ(2, app.getTimerWidgetCountForDrawable(&w));
    app.unregisterTimerWidget(&w);
    app.handleTickEvent();
    EXPECT_EQ(1, w.ticks); // one registration left: still ticking

    app.unregisterTimerWidget(&w);
    EXPECT_EQ(1, app.getNumberOfRegisteredTimerWidgets()); // stays listed until the next tick
    // The widget is still listed when this tick starts, but a count of 0 keeps it from being
    // ticked, and the same tick takes it off the list.
    app.handleTickEvent();
    EXPECT_EQ(1, w.ticks);
    EXPECT_EQ(0, app.getNumberOfRegisteredTimerWidgets());
    EXPECT_EQ(0, app.getTimerWidgetCountForDrawable(&w));
}

TEST_F(ApplicationTest, ThirtyThirdTimerWidgetIsRefused)
{
    DrawLog log;
    std::vector<std::unique_ptr<RecordingWidget>> widgets;
    for (int i = 0; i < 33; i++)
    {
        widgets.emplace_back(new RecordingWidget("w" + std::to_string(i), log));
    }
    for (int i = 0; i < 32; i++)
    {
        app.registerTimerWidget(widgets[i].get());
    }
    app.registerTimerWidget(widgets[31].get()); // counts up the last one
    app.registerTimerWidget(widgets[32].get());
    // With 32 slots taken, a widget already listed can be registered again, while a new one is
    // dropped and keeps a count of 0.
    EXPECT_EQ(32, app.getNumberOfRegisteredTimerWidgets());
    EXPECT_EQ(0, app.getTimerWidgetCountForDrawable(widgets[32].get()));
    EXPECT_EQ(2, app.getTimerWidgetCountForDrawable(widgets[31].get()));
    app.handleTickEvent();
    for (int i = 0; i < 32; i++)
    {
        // A count of 2 does not mean two ticks per frame, and ticking leaves the counts alone.
        EXPECT_EQ(1, widgets[i]->ticks) << i;
        EXPECT_EQ(i == 31 ? 2 : 1, app.getTimerWidgetCountForDrawable(widgets[i].get())) << i;
    }
    EXPECT_EQ(0, widgets[32]->ticks);

    // Once one leaves, there is room again, and the others keep their counts.
    app.unregisterTimerWidget(widgets[3].get());
    // This tick frees the slot, not the unregister call, so it has to come before the new
    // registration.
    app.handleTickEvent();
    app.registerTimerWidget(widgets[32].get());
    EXPECT_EQ(32, app.getNumberOfRegisteredTimerWidgets());
    EXPECT_EQ(1, app.getTimerWidgetCountForDrawable(widgets[32].get()));
    // The count of 2 belongs to the widget and not to its slot, so it must follow the widget when
    // the list closes the gap at index 3.
    EXPECT_EQ(2, app.getTimerWidgetCountForDrawable(widgets[31].get()));
    EXPECT_EQ(0, app.getTimerWidgetCountForDrawable(widgets[3].get()));
}

TEST_F(ApplicationTest, UnregisteringDuringTheTickKeepsTheIterationIntact)
{
    DrawLog log;
    RecordingWidget a("a", log), b("b", log), c("c", log);
    app.registerTimerWidget(&a);
    app.registerTimerWidget(&b);
    app.registerTimerWidget(&c);
    // Runs inside handleTickEvent() while the list is being walked, so the two widgets just drop
    // to a count of 0 here. Removing them at once would shift c forward and could make the loop
    // skip it.
    a.onTick = [&]
    {
        app.unregisterTimerWidget(&a); // itself
        app.unregisterTimerWidget(&b); // one whose turn has not come
    };
    app.handleTickEvent();
    EXPECT_EQ(1, a.ticks);
    EXPECT_EQ(0, b.ticks); // dropped to 0 before its turn
    EXPECT_EQ(1, c.ticks);
    EXPECT_EQ(1, app.getNumberOfRegisteredTimerWidgets());
    EXPECT_EQ(1, app.getTimerWidgetCountForDrawable(&c));
    // Shows that c is still reached from its new place in the shortened list.
    app.handleTickEvent();
    EXPECT_EQ(2, c.ticks);
    EXPECT_EQ(1, a.ticks);
}

TEST_F(ApplicationTest, TransitionHoldsBackTicksUntilDoneThenRedrawsOnce)
{
    DrawLog log;
    RecordingWidget w("w", log);
    app.registerTimerWidget(&w);
    tw::NoTransition transition;
    app.setTransition(&transition);

    // Opens an empty list before the tick, so that cache() shows just what the tick itself
    // invalidated; the later ticks do the same.
    app.cacheDrawOperations(true);
    app.handleTickEvent(); // the transition's first tick: it becomes done
    EXPECT_TRUE(transition.isDone());
    EXPECT_EQ(0, w.ticks);
    EXPECT_TRUE(screen.log.empty());
    EXPECT_TRUE(app.cache().empty());

    app.cacheDrawOperations(true);
    app.handleTickEvent(); // handled once: afterTransition, full redraw, and the ticks
    EXPECT_EQ((std::vector<std::string>{"afterTransition", "screenTick"}), screen.log);
    EXPECT_EQ((std::vector<Rect>{Rect(0, 0, 800, 480)}), app.cache());
    EXPECT_EQ(1, w.ticks);

    app.cacheDrawOperations(true);
    // The finished transition is not handled again: this tick adds one screenTick, with no second
    // afterTransition and no redraw.
    app.handleTickEvent();
    EXPECT_EQ((std::vector<std::string>{"afterTransition", "screenTick", "screenTick"}), screen.log);
    EXPECT_TRUE(app.cache().empty());
    EXPECT_EQ(2, w.ticks);
}

TEST_F(ApplicationTest, SwitchScreenTearsDownAndSetsUp)
{
    struct HookScreen : tw::Screen
    {
        explicit HookScreen(std::vector<std::string>& l, const char* n) : log(l), name(n) {}
        void setupScreen() override { log.push_back(std::string(name) + ".setup"); }
        void tearDownScreen() override { log.push_back(std::string(name) + ".tearDown"); }
        // Logs just the width, enough to show that the whole display, 800 wide, was drawn.
        void draw(Rect& r) override { log.push_back(std::string(name) + ".draw " + std::to_string(r.width)); }
        std::vector<std::string>& log;
        const char* name;
    };
    std::vector<std::string> hooks;
    HookScreen first(hooks, "first"), second(hooks, "second");
    DrawLog log;
    RecordingWidget w("w", log);
    app.setScreen(&first);
    app.registerTimerWidget(&w);
    // A null screen is ignored: first stays current, and its tearDown is logged once, by the real
    // switch below.
    app.switchScreen(nullptr);
    EXPECT_EQ(&first, app.getCurrentScreen());
    app.switchScreen(&second);
    // The old screen is torn down before the new one is set up, and the new one is drawn within
    // the call because no frame is open. The switch also empties the timer list, although w was
    // never unregistered.
    EXPECT_EQ((std::vector<std::string>{"first.tearDown", "second.setup", "second.draw 800"}), hooks);
    EXPECT_EQ(&second, app.getCurrentScreen());
    EXPECT_EQ(0, app.getNumberOfRegisteredTimerWidgets());
}

} // namespace
