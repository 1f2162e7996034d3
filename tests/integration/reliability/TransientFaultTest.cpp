// Faults switched on and off during a run (script "fault KNOB" / "fault NAME off"). Each case runs
// the simulator twice, with and without the fault, on the same input, and compares what the panel
// shows once the fault is over: the fault may cost time, never state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SimRun.hpp"

using namespace twit;

namespace
{
// Layout of the start-up screen (generated/gui_generated).
const Rect kButton{308, 306, 170, 60};

// Removes the script's fault commands: the fault-free run of the same input.
std::string withoutFaults(const std::string& script)
{
    std::istringstream in(script);
    std::string out;
    for (std::string line; std::getline(in, line);)
    {
        if (line.find(" fault ") == std::string::npos)
        {
            out += line + "\n";
        }
    }
    return out;
}

// The run with the script's faults and the fault-free run of the same input, both ended normally.
struct RunPair
{
    SimResult faulty;
    SimResult clean;
};

RunPair runBoth(const std::string& name, const std::vector<std::string>& args, const std::string& script)
{
    RunPair r{runSim(name, args, script), runSim(name + "_clean", args, withoutFaults(script))};
    EXPECT_EQ(r.faulty.status, 0) << r.faulty.err;
    EXPECT_EQ(r.clean.status, 0) << r.clean.err;
    return r;
}

void expectSameShot(const SimResult& faulty, const SimResult& clean, const std::string& shot)
{
    const Image a = faulty.shot(shot);
    const Image b = clean.shot(shot);
    ASSERT_FALSE(a.empty()) << faulty.dir << "/" << shot;
    ASSERT_FALSE(b.empty()) << clean.dir << "/" << shot;
    const Difference d = compare(a, b);
    EXPECT_EQ(d.pixels, 0u) << shot << " differs from the fault-free run in " << d.pixels << " pixels, see "
                            << keepForInspection(faulty.dir, shot.substr(0, shot.size() - 4), a, b);
}

// Largest gap between two vertical syncs in the trace, in microseconds (0 with fewer than two).
double longestSyncGapUs(const std::string& trace, double fromUs, double toUs)
{
    double last = -1;
    double gap = 0;
    for (const std::string& line : traceLines(trace, "LTDC: vertical sync"))
    {
        const double t = traceTimeUs(line);
        if (t < fromUs || t > toUs)
        {
            continue;
        }
        if (last >= 0)
        {
            gap = std::max(gap, t - last);
        }
        last = t;
    }
    return gap;
}

constexpr double kFrameUs = 50790; // the board's sync period at its 9 MHz pixel clock (measured)

struct TouchFault
{
    const char* name;
    const char* knob;
    int offMs;    // when the fault ends
    bool guiHeld; // the GUI task may be held in a bus time-out during the fault
};

std::ostream& operator<<(std::ostream& os, const TouchFault& f)
{
    return os << f.name;
}

class TouchBusFault : public ::testing::TestWithParam<TouchFault>
{
};

// A finger goes down on the background and moves while the touch bus fails; the push button is
// pressed meanwhile. After the fault the next touch must press and release the on-screen button
// exactly as it does without the fault, and the display must never have stopped.
TEST_P(TouchBusFault, NextTouchAfterTheFaultIsReportedAndTheScreenIsTheFaultFreeOne)
{
    const TouchFault& f = GetParam();
    const int off = f.offMs;
    std::ostringstream s;
    // The fault starts more than one touch sampling period (two frames) after the finger came down,
    // so that the chip has reported the finger, whatever the sampling's phase.
    s << "500 touch 100 250\n"
      << "650 fault " << f.knob << "\n"
      << "700 touch 140 255\n"
      << "750 touch 180 262\n"
      << "800 button press\n"
      << "1000 screenshot during.png\n"
      << "1050 button release\n"
      << "1100 release\n"
      << off << " fault " << f.knob << " off\n"
      << off + 500 << " touch 400 335\n"
      << off + 900 << " screenshot pressed.png\n"
      << off + 1000 << " release\n"
      << off + 1400 << " screenshot released.png\n"
      << off + 1500 << " quit\n";
    const std::vector<std::string> args{"--trace", "ltdc", "--trace-file", "trace.txt"};
    const RunPair runs = runBoth(std::string("touch_fault_") + f.name, args, s.str());
    ASSERT_FALSE(::testing::Test::HasFailure());
    const SimResult& faulty = runs.faulty;
    const SimResult& clean = runs.clean;

    expectSameShot(faulty, clean, "pressed.png");
    expectSameShot(faulty, clean, "released.png");
    // The touch after the fault did press the button.
    EXPECT_TRUE(kButton.contains(compare(faulty.shot("pressed.png"), faulty.shot("released.png")).bounds));
    if (!f.guiHeld)
    {
        // The GUI kept drawing during the fault: the push button shows as it does without it.
        expectSameShot(faulty, clean, "during.png");
    }
    // The display's syncs never stop, whatever the GUI task waits for.
    EXPECT_LT(longestSyncGapUs(faulty.trace, 0, (off + 1500) * 1000.0), 1.5 * kFrameUs);
}

// i2c-stuck: a slave holding SCL stalls the transfer; released before the HAL's time-out of 4096 ms
// the transfer goes on, held past it the transfer is given up and its STOP frees the bus once the
// slave lets go.
INSTANTIATE_TEST_SUITE_P(Faults, TouchBusFault,
                         ::testing::Values(TouchFault{"nack", "i2c-nack", 1500, false},
                                           TouchFault{"stuck_briefly", "i2c-stuck", 1500, true},
                                           TouchFault{"stuck_past_the_timeout", "i2c-stuck", 6000, true},
                                           TouchFault{"absent", "touch-absent", 1500, false},
                                           TouchFault{"garbage", "touch-garbage", 1500, false}),
                         [](const ::testing::TestParamInfo<TouchFault>& info) { return info.param.name; });

// A finger held on the button while the chip goes silent for good: the press cannot last for ever.
TEST(TouchLost, APressEndsWhenTheChipStaysSilent)
{
    const SimResult r = runSim("touch_lost", {},
                               "480 screenshot start.png\n"
                               "500 touch 400 335\n"
                               "900 screenshot pressed.png\n"
                               "1000 fault touch-absent\n"
                               "2500 screenshot lost.png\n"
                               "2600 quit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(compare(r.shot("pressed.png"), r.shot("start.png")).pixels, 0u);
    const Difference d = compare(r.shot("lost.png"), r.shot("start.png"));
    EXPECT_EQ(d.pixels, 0u) << "the button stays pressed, see "
                            << keepForInspection(r.dir, "lost", r.shot("lost.png"), r.shot("start.png"));
}

// DMA2D transfer errors in seeded random windows through taps, drags and push-button presses: the
// frame loop goes on, and once the errors are over the panel is the fault-free one.
TEST(Dma2dErrors, RandomWindowsThroughPressesAndDragsLeaveTheFaultFreeScreen)
{
    std::mt19937 rng(20261219);
    std::vector<std::pair<int, std::string>> commands; // sorted by time below (the script needs it)
    int t = 500; // the first screen is up (later on the emulated board, whose busy-waits take their time)
    for (int round = 0; round < 6; ++round)
    {
        // Over the redraws that the input of this round causes: they begin with the first touch
        // sample after the input (every two frames, 101.6 ms), whatever the sampling's phase.
        const int errorAt = t + 40 + static_cast<int>(rng() % 10);
        commands.emplace_back(errorAt, "fault dma2d-error");
        commands.emplace_back(errorAt + 115 + static_cast<int>(rng() % 60), "fault dma2d-error off");
        switch (round % 3)
        {
        case 0: // a tap on the button
            commands.emplace_back(t + 50, "touch 400 335");
            commands.emplace_back(t + 300, "release");
            break;
        case 1: // a drag of the slider knob
            for (int i = 0; i <= 8; ++i)
            {
                commands.emplace_back(t + 50 + i * 30, "touch " + std::to_string(102 + i * 40) + " 410");
            }
            commands.emplace_back(t + 340, "release");
            break;
        default: // the push button
            commands.emplace_back(t + 50, "button press");
            commands.emplace_back(t + 300, "button release");
            break;
        }
        t += 400;
    }
    // A last tap, well after the last error window.
    commands.emplace_back(t + 100, "touch 400 335");
    commands.emplace_back(t + 400, "screenshot pressed.png");
    commands.emplace_back(t + 500, "release");
    commands.emplace_back(t + 900, "screenshot after.png");
    commands.emplace_back(t + 1000, "quit");
    std::stable_sort(commands.begin(), commands.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::ostringstream s;
    for (const auto& c : commands)
    {
        s << c.first << " " << c.second << "\n";
    }
    const std::vector<std::string> args{"--trace", "dma2d,ltdc", "--trace-file", "trace.txt"};
    const RunPair runs = runBoth("dma2d_error_windows", args, s.str());
    ASSERT_FALSE(::testing::Test::HasFailure());
    const SimResult& faulty = runs.faulty;
    const SimResult& clean = runs.clean;
    const auto errors = traceLines(faulty.trace, "transfer error");
    ASSERT_GE(errors.size(), 3u) << "the windows should have met transfers";
    // Blits keep being started after the last error: the frame loop did not stop.
    const auto starts = traceLines(faulty.trace, "DMA2D: start");
    ASSERT_FALSE(starts.empty());
    EXPECT_GT(traceTimeUs(starts.back()), traceTimeUs(errors.back()));
    expectSameShot(faulty, clean, "pressed.png");
    expectSameShot(faulty, clean, "after.png");
}

// A window of errors longer than a frame, right after a slider tap: the redraws of both frame
// buffers fail, and nothing in the widgets changes afterwards to draw the area again.
TEST(Dma2dErrors, AWindowSpanningFramesLeavesNoHoleOnTheDisplay)
{
    const std::string script = "500 touch 700 410\n"
                               "620 release\n"
                               "725 fault dma2d-error\n"
                               "1080 fault dma2d-error off\n"
                               "2000 screenshot after.png\n"
                               "2100 quit\n";
    const std::vector<std::string> args{"--trace", "dma2d", "--trace-file", "trace.txt"};
    const RunPair runs = runBoth("dma2d_error_long_window", args, script);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const SimResult& faulty = runs.faulty;
    const SimResult& clean = runs.clean;
    EXPECT_GE(traceLines(faulty.trace, "transfer error").size(), 2u);
    expectSameShot(faulty, clean, "after.png");
}

// An LTDC FIFO underrun is flagged, the firmware goes on, and the next frames are whole again.
TEST(LtdcUnderrun, IsFlaggedAndSurvived)
{
    const std::string script = "500 fault ltdc-underrun\n"
                               "540 fault ltdc-underrun off\n"
                               "600 touch 400 335\n"
                               "900 screenshot pressed.png\n"
                               "1000 release\n"
                               "1400 screenshot released.png\n"
                               "1500 quit\n";
    const std::vector<std::string> args{"--trace", "ltdc,irq", "--trace-file", "trace.txt"};
    const RunPair runs = runBoth("ltdc_underrun", args, script);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const SimResult& faulty = runs.faulty;
    const SimResult& clean = runs.clean;
    EXPECT_FALSE(traceLines(faulty.trace, "FIFO underrun").empty());
    EXPECT_TRUE(traceLines(clean.trace, "FIFO underrun").empty());
    // The firmware took the LTDC error interrupt (IRQ 89) for it, and went on.
    EXPECT_FALSE(traceLines(faulty.trace, "enter exception 105 (IRQn 89)").empty());
    EXPECT_TRUE(traceLines(clean.trace, "enter exception 105 (IRQn 89)").empty());
    expectSameShot(faulty, clean, "pressed.png");
    expectSameShot(faulty, clean, "released.png");
}
} // namespace
