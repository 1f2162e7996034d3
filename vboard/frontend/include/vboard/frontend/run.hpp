// Run control shared by the two ways of executing the firmware on the virtual board: options, input
// script, window or headless output, screenshots, recorder, wall-clock pacing, statistics and the
// end of the run. Host code; runs in the virtual core's single thread of control.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "vboard/frontend/options.hpp"
#include "vboard/state.hpp"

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
    // Instructions the core has executed so far (the emulator): --stats gives their rate on its
    // speed line. None: the firmware runs on the host and has no instructions to count.
    std::function<uint64_t()> instructions;
    // Script commands 'profile start' (true) and 'profile stop' (false); none: they do nothing.
    std::function<void(bool)> profile;
    // Writes the board's state to a file (the script's save-state); empty where the board has no
    // snapshots (the simulator refuses such a script).
    std::function<void(const std::string& path)> saveState;
};

// Parses the command line (status 2 with a message naming the option on a bad one; --help prints
// the usage and ends with 0), puts the models in their power-on state with the fault knobs applied,
// opens the window when one is wanted and schedules the heartbeat. Returns the options.
const Options& startRun(int argc, char** argv, const Personality& personality);

// ---- Snapshots (tarnwick-emu) -------------------------------------------------------------------
// The run's own part of the board's state: the input script's position, the recorder, the next
// heartbeat. A state saved inside a heartbeat (the script's save-state, the end of the run)
// resumes that heartbeat where it was (resumeRestoredRun); one saved between heartbeats (a
// checkpoint) has its next heartbeat scheduled again. A script given with a loaded state is either
// the one it was saved with (it goes on after the commands already played) or the input that
// follows (every command at or after the state's time).
Saveable& runState();
// Called once the whole board has been restored: from a state file (loaded, before the first
// instruction) or from a checkpoint.
void resumeRestoredRun(bool loaded);
// While the emulator replays history that was already run, the outputs already written are not
// written again: screenshots, recorded frames, the trace file, waveform and timeline.
void setOutputsMuted(bool muted);
} // namespace vboard::frontend
