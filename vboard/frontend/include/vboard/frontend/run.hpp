// Run control shared by the two ways of executing the firmware on the virtual board: options, input
// script, window or headless output, screenshots, recorder, wall-clock pacing, statistics and the
// end of the run. Host code; runs in the virtual core's single thread of control.
#pragma once

#include <cstdio>
#include <functional>

#include "vboard/frontend/options.hpp"

namespace vboard::frontend
{
// What differs between the simulator and the emulator.
struct Personality
{
    Program program = Program::Simulator;
    // Makes the firmware's blitter report no capabilities (--cpu-only), as a debugger would by
    // setting the firmware's switch.
    std::function<void()> setCpuOnly;
    // Lines the executable adds to the --stats report.
    std::function<void(std::FILE*)> stats;
    // Script commands 'profile start' (true) and 'profile stop' (false); none: they do nothing.
    std::function<void(bool)> profile;
};

// Parses the command line (status 2 with a message naming the option on a bad one; --help prints
// the usage and ends with 0), puts the models in their power-on state with the fault knobs applied,
// opens the window when one is wanted and schedules the heartbeat. Returns the options.
const Options& startRun(int argc, char** argv, const Personality& personality);
} // namespace vboard::frontend
