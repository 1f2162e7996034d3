// The HAL's frame loop on the test board: frame start and swap, touch sampling and translation,
// ticks, keys, MCU load, initialisation order.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tw_test/TestSupport.hpp"

namespace
{
using namespace tw;
using twtest::FakeOS;
using twtest::gpioCounts;
using Log = std::vector<std::string>;

// Steps the HAL through frames by hand and checks what each one does: swap, touch sampling,
// application ticks, keys, DMA gate and load measurement. A call to tick() stands for one pass of
// the loop; backPorchExited() performs a pending swap first and then runs a frame. With double
// buffering, a frame that drew something requests a swap, and until it is done later ticks do not
// start a new frame. Tests that draw must therefore swap in between, while those that draw nothing
// can simply tick again. The application, touch controller and GPIO are fakes that record what
// reaches them.
class FrameLoopTest : public ::testing::Test
{
protected:
    // A frame that draws something marks the frame buffer as flushed, as a draw pass does.
    void drawInNextFrames(bool draw)
    {
        if (draw)
        {
            // Stays installed for later frames until it is switched off, so one call affects more
            // than the next tick.
            board.app.onTick = [this] { board.hal.flushFrameBuffer(); };
        }
        else
        {
            board.app.onTick = nullptr;
        }
    }

    twtest::TestBoard<> board;
};

TEST_F(FrameLoopTest, StartedFrameRunsItsStepsInOrder)
{
    board.hal.tick();
    EXPECT_EQ(board.app.log, (Log{"cache(on)", "transition", "tick", "cache(off)"}));
    EXPECT_EQ(board.touch.samples, 1); // rate 1 by default
    EXPECT_EQ(gpioCounts().set[GPIO::RENDER_TIME], 1);
    EXPECT_EQ(gpioCounts().clear[GPIO::RENDER_TIME], 1);
    EXPECT_FALSE(HAL::isDrawing);
    // endFrame waited for the blits: one take and give of the semaphore.
    EXPECT_EQ(FakeOS::state().takes, 1);
    EXPECT_EQ(FakeOS::state().gives, 1);
}

TEST_F(FrameLoopTest, FrameWithoutDrawingRequestsNoSwap)
{
    board.hal.tick();
    EXPECT_FALSE(board.hal.isClientDirty());
    EXPECT_FALSE(board.hal.isSwapRequested());
    // The porch offers a swap, but an unmarked frame has requested none, so the shown buffer stays
    // as it was.
    board.hal.backPorchExited();
    EXPECT_EQ(board.hal.swaps, 0);
    EXPECT_EQ(board.hal.tft, board.hal.fb0());
}

TEST_F(FrameLoopTest, DrawnFrameIsShownAtTheNextSyncAndTheNextFrameDrawsIntoTheOtherBuffer)
{
    drawInNextFrames(true);
    board.hal.tick();
    EXPECT_TRUE(board.hal.isFrameBufferUpdatedThisFrame());
    EXPECT_TRUE(board.hal.isSwapRequested());
    // Drawing done is not yet shown: until the sync the finished buffer remains the draw buffer,
    // which is why no new frame may start in it.
    EXPECT_EQ(board.hal.getClientFrameBuffer(), board.hal.fb1());

    // While the swap is pending only endFrame runs: no tick, no touch, flags untouched.
    drawInNextFrames(false);
    // Drawing is off by now, so the frame run by the porch below requests no further swap and the
    // flags can be seen cleared.
    const int samples = board.touch.samples;
    board.app.log.clear();
    board.hal.tick();
    EXPECT_TRUE(board.app.log.empty());
    EXPECT_EQ(board.touch.samples, samples);
    EXPECT_TRUE(board.hal.isSwapRequested());
    EXPECT_TRUE(board.hal.isClientDirty());
    EXPECT_EQ(FakeOS::state().takes, 2); // endFrame still flushed the DMA

    // The sync: swap first, then a frame into the other buffer.
    twtest::callLog().clear();
    board.hal.backPorchExited();
    // The swap has to come before the frame's own work, or the new frame would draw into the
    // buffer still waiting to be shown.
    EXPECT_EQ(twtest::callLog().front(), "HAL::setTFTFrameBuffer");
    EXPECT_EQ(board.hal.tft, board.hal.fb1());
    EXPECT_EQ(gpioCounts().toggle[GPIO::FRAME_RATE], 1);
    EXPECT_FALSE(board.hal.isSwapRequested());
    EXPECT_FALSE(board.hal.isClientDirty());
    EXPECT_EQ(board.app.ticks, 2);
    EXPECT_EQ(board.hal.getClientFrameBuffer(), board.hal.fb0());
}

TEST_F(FrameLoopTest, SwapWithoutRequestDoesNothing)
{
    board.hal.swapFrameBuffers();
    EXPECT_EQ(board.hal.swaps, 0);
    EXPECT_EQ(gpioCounts().toggle[GPIO::FRAME_RATE], 0);
}

TEST_F(FrameLoopTest, SingleBufferingStartsEveryFrame)
{
    board.hal.layOutFrameBuffers(24, false, false);
    drawInNextFrames(true);
    board.hal.tick();
    ASSERT_TRUE(board.hal.isSwapRequested());
    // A pending swap does not hold back the next frame here, since there is no second buffer to
    // wait for; the later swap leaves the same buffer on display.
    board.hal.tick();
    EXPECT_EQ(board.app.ticks, 2);
    board.hal.swapFrameBuffers();
    EXPECT_EQ(board.hal.tft, board.hal.fb0());
}

TEST_F(FrameLoopTest, TouchIsSampledEverySecondStartedFrame)
{
    board.hal.setTouchSampleRate(2);
    drawInNextFrames(true);
    // Every drawn frame leaves its swap pending, so ticks alternate between started frames and
    // frames that do not start; only started frames advance the sampling counter.
    std::vector<int> samplesPerStartedFrame;
    for (int sync = 0; sync < 12; sync++)
    {
        // Read before the tick, because a started frame draws and so sets the request itself.
        const bool starts = !board.hal.isSwapRequested();
        const int before = board.touch.samples;
        board.hal.tick();
        if (starts)
        {
            samplesPerStartedFrame.push_back(board.touch.samples - before);
        }
        else
        {
            EXPECT_EQ(board.touch.samples, before);
            board.hal.swapFrameBuffers();
        }
    }
    ASSERT_EQ(samplesPerStartedFrame.size(), 6u);
    for (size_t i = 1; i < samplesPerStartedFrame.size(); i++)
    {
        EXPECT_NE(samplesPerStartedFrame[i], samplesPerStartedFrame[i - 1]) << "started frame " << i;
    }
    // Twelve ticks give six started frames, and every second one of those samples.
    EXPECT_EQ(board.touch.samples, 3);
}

TEST_F(FrameLoopTest, TouchBecomesPressDragAndReleaseAtTheLastReportedPosition)
{
    // A move counts as a drag when it exceeds the threshold, measured from the last reported
    // position and not from the last sample. A move of 2 is therefore ignored and one of 3 is
    // reported.
    board.hal.setDragThreshold(2);
    board.touch.setFinger(100, 200);
    board.hal.tick();
    board.touch.setFinger(102, 198); // within the threshold: nothing, position kept
    board.hal.tick();
    EXPECT_EQ(board.hal.getLastX(), 100);
    board.touch.setFinger(103, 200); // 3 from the last report: a drag
    board.hal.tick();
    board.touch.setFinger(104, 201); // within the threshold again
    board.hal.tick();
    board.touch.lift();
    board.hal.tick();
    board.hal.tick(); // a second empty sample sends nothing

    ASSERT_EQ(board.app.clicks.size(), 2u);
    EXPECT_EQ(board.app.clicks[0].getType(), ClickEvent::PRESSED);
    EXPECT_EQ(board.app.clicks[0].getX(), 100);
    EXPECT_EQ(board.app.clicks[0].getY(), 200);
    EXPECT_EQ(board.app.clicks[1].getType(), ClickEvent::RELEASED);
    // The finger was last seen at (104, 201), but that move was not reported, so the release uses
    // the drag's end at (103, 200).
    EXPECT_EQ(board.app.clicks[1].getX(), 103);
    EXPECT_EQ(board.app.clicks[1].getY(), 200);
    ASSERT_EQ(board.app.drags.size(), 1u);
    EXPECT_EQ(board.app.drags[0].getOldX(), 100);
    EXPECT_EQ(board.app.drags[0].getNewX(), 103);
    EXPECT_FALSE(board.hal.isLastTouched());
}

TEST_F(FrameLoopTest, NoTouchWithoutPressSendsNothing)
{
    board.hal.noTouch();
    board.hal.tick();
    EXPECT_TRUE(board.app.clicks.empty());
}

TEST_F(FrameLoopTest, KeysFromTheButtonControllerReachTheListener)
{
    twtest::FakeButtonController buttons;
    buttons.keys = {7, 9};
    board.hal.setButtonController(&buttons);
    board.hal.tick();
    board.hal.tick();
    // Two keys and three ticks: the extra tick must not deliver anything more.
    board.hal.tick();
    EXPECT_EQ(board.app.keys, (std::vector<uint8>{7, 9}));
}

struct CompensationCase
{
    bool enabled;
    uint8 syncs;
    int ticks;
};

void PrintTo(const CompensationCase& c, std::ostream* os)
{
    *os << (c.enabled ? "on, " : "off, ") << int(c.syncs) << " syncs";
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class CompensationTest : public FrameLoopTest, public ::testing::WithParamInterface<CompensationCase>
{
};

TEST_P(CompensationTest, ApplicationTicksPerElapsedSync)
{
    const CompensationCase& c = GetParam();
    board.hal.setFrameRateCompensation(c.enabled);
    for (int i = 0; i < c.syncs; i++)
    {
        // Builds up the count of elapsed syncs, which the frame below reads and sets back to 0.
        board.hal.vSync();
    }
    board.hal.tick();
    EXPECT_EQ(board.app.ticks, c.ticks);
    EXPECT_EQ(board.hal.getVSyncCnt(), 0);
}

// With compensation on, the application ticks once per elapsed sync, but at least once: 3 syncs
// give 3 ticks and 0 still give 1. With it off, 3 syncs give a single tick.
INSTANTIATE_TEST_SUITE_P(Syncs, CompensationTest,
                         ::testing::Values(CompensationCase{false, 3, 1}, CompensationCase{true, 3, 3},
                                           CompensationCase{true, 0, 1}, CompensationCase{true, 1, 1}));

struct LoadCase
{
    uint32 elapsed;
    uint32 idle;
    int pct; // -1: not evaluated yet
};

void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.elapsed << " cycles, " << c.idle << " idle";
}

class McuLoadTest : public FrameLoopTest, public ::testing::WithParamInterface<LoadCase>
{
};

TEST_P(McuLoadTest, EvaluatedOnlyAfterTheWindow)
{
    const LoadCase& c = GetParam();
    twtest::FakeInstrumentation instr;
    board.hal.setMCUInstrumentation(&instr);
    board.hal.enableMCULoadCalculation(true);
    instr.cycles = 5000;
    board.hal.tick(); // opens the window at 5000
    EXPECT_EQ(board.hal.getCCBegin(), 5000u);

    instr.cycles = 5000 + c.elapsed;
    instr.setCCConsumed(c.idle);
    board.hal.tick();
    if (c.pct < 0)
    {
        // An unfinished window must keep its idle count and its start, or time measured so far
        // would be lost to the next evaluation.
        EXPECT_EQ(board.hal.getMCULoadPct(), 0);
        EXPECT_EQ(instr.getCCConsumed(), c.idle);
        EXPECT_EQ(board.hal.getCCBegin(), 5000u);
    }
    else
    {
        EXPECT_EQ(board.hal.getMCULoadPct(), c.pct);
        // Evaluation opens the next window: the idle count returns to 0 and the start moves to the
        // current cycle.
        EXPECT_EQ(instr.getCCConsumed(), 0u);
        EXPECT_EQ(board.hal.getCCBegin(), 5000u + c.elapsed);
    }
}

// The load is 100 minus the idle share, with elapsed time divided by 100 first: 100000001 / 100 =
// 1000000, and 25000000 / 1000000 = 25, which leaves 75. Multiplying the idle time first would
// round down to 24 and give 76. The first two rows show that exactly 100000000 cycles are not yet
// enough.
INSTANTIATE_TEST_SUITE_P(Windows, McuLoadTest,
                         ::testing::Values(LoadCase{100000000u, 0, -1},        // not more than the window
                                           LoadCase{100000001u, 0, 100},       // no idle time recorded
                                           LoadCase{100000001u, 999999u, 100}, // idle rounds down to 0 %
                                           LoadCase{100000001u, 25000000u, 75},
                                           LoadCase{100000001u, 100000001u, 0}, // idle throughout
                                           LoadCase{200000000u, 150000000u, 25}));

TEST(McuInstrumentationTest, IdleTimeAndElapsedUnits)
{
    twtest::FakeInstrumentation instr;
    instr.cycles = 1000;
    instr.setMCUActive(false);
    instr.cycles = 1600;
    instr.setMCUActive(true);
    // Idle time runs from going inactive at 1000 to becoming active at 1600.
    EXPECT_EQ(instr.getCCConsumed(), 600u);

    // Cycles are divided by the clock in MHz and rounded to nearest: 149 / 100 gives 1 and 150 /
    // 100 gives 2.
    EXPECT_EQ(instr.getElapsedUS(0, 149, 100), 1u);
    EXPECT_EQ(instr.getElapsedUS(0, 150, 100), 2u);
    // Unsigned subtraction carries the difference over the wrap: 0x10 - 0xFFFFFFF0 is 32 cycles,
    // or 1 microsecond at 32 MHz. A clock of 0 yields 0 instead of a division by zero.
    EXPECT_EQ(instr.getElapsedUS(0xFFFFFFF0u, 0x10u, 32), 1u); // across a counter wrap
    EXPECT_EQ(instr.getElapsedUS(0, 150, 0), 0u);
}

TEST_F(FrameLoopTest, SetMCUActiveDrivesTheSignalAndTheInstrumentation)
{
    board.hal.setMCUActive(false); // no instrumentation: only the signal
    twtest::FakeInstrumentation instr;
    board.hal.setMCUInstrumentation(&instr);
    instr.cycles = 10;
    board.hal.setMCUActive(false);
    instr.cycles = 25;
    board.hal.setMCUActive(true);
    // Counted from 10 to 25. The earlier inactive call came before the instrumentation was
    // attached, so it shows up in the signal's two clears but not here.
    EXPECT_EQ(instr.getCCConsumed(), 15u);
    EXPECT_EQ(board.hal.getCPUCycles(), 25u);
    EXPECT_EQ(gpioCounts().clear[GPIO::MCU_ACTIVE], 2);
    EXPECT_EQ(gpioCounts().set[GPIO::MCU_ACTIVE], 1);
}

TEST_F(FrameLoopTest, InitializeOrder)
{
    twtest::callLog().clear();
    board.hal.initialize();
    EXPECT_EQ(twtest::callLog(), (Log{"OS::initialize", "DMA::initialize"}));
    EXPECT_EQ(board.touch.initCalls, 1);
    EXPECT_EQ(board.hal.configureInterruptsCalls, 1);
}

TEST_F(FrameLoopTest, FrameOpensTheDmaGateUnlessLockedToThePorch)
{
    board.dma.setAllowed(false);
    board.hal.lockDMAToFrontPorch(false);
    board.hal.tick();
    // Without the porch lock the frame itself opens the gate. With the lock the gate is shut after
    // the frame, and blits wait for the front porch.
    EXPECT_TRUE(board.dma.allowed());
    board.hal.lockDMAToFrontPorch(true);
    board.hal.tick();
    EXPECT_FALSE(board.dma.allowed());
    board.hal.frontPorchEntered();
    EXPECT_TRUE(board.dma.allowed());
}

TEST_F(FrameLoopTest, ConstructorDefaults)
{
    EXPECT_EQ(HAL::getInstance(), &board.hal);
    EXPECT_EQ(HAL::DISPLAY_WIDTH, 800);
    EXPECT_EQ(HAL::FRAME_BUFFER_HEIGHT, 480);
    EXPECT_EQ(HAL::DISPLAY_ROTATION, rotate0);
    EXPECT_EQ(board.hal.getNativeOrientation(), ORIENTATION_LANDSCAPE);
    EXPECT_EQ(board.hal.getFingerSize(), 1);
    EXPECT_EQ(board.hal.getTouchSampleRate(), 1);
    EXPECT_TRUE(board.hal.isLockDMAToPorch());
    EXPECT_EQ(board.hal.getVSyncForFrame(), 1);
    EXPECT_EQ(board.hal.getFrameRefreshStrategy(), REFRESH_STRATEGY_DEFAULT);
    EXPECT_EQ(board.hal.getTFTCurrentLine(), 0xFFFF);

    twtest::RecordingDMA dma;
    twtest::FakeLCD lcd;
    twtest::FakeTouchController tc;
    // Built after the checks above because HAL keeps its instance pointer and display sizes in
    // static members. Being taller than wide makes its native orientation portrait.
    twtest::TestHAL portrait(dma, lcd, tc, 480, 800);
    EXPECT_EQ(portrait.getNativeOrientation(), ORIENTATION_PORTRAIT);
}

TEST_F(FrameLoopTest, TaskDelayCallsTheRegisteredFunctionOnly)
{
    board.hal.taskDelay(5); // nothing registered: returns
    // Static, so the lambda can reach it without a capture.
    static int delayed = 0;
    board.hal.registerTaskDelayFunction([](uint16 ms) { delayed += ms; });
    board.hal.taskDelay(5);
    EXPECT_EQ(delayed, 5);
}
} // namespace
