// The command line of the simulator and of the emulator, parsed into a plain struct before the
// firmware starts. The emulator takes the same options plus its own and the image to run. Host code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vboard::frontend
{
enum class Program
{
    Simulator, // tarnwick-sim: the host-compiled firmware
    Emulator   // tarnwick-emu: the board image on the emulated core
};

enum class TouchChipOption
{
    GT9157,
    GT911,
    None
};

struct Options
{
    bool help = false;
    bool headless = false;
    int64_t runMs = -1; // -1: not given (headless default 3000 or the script's end; windowed: until closed)
    std::string screenshot;
    std::string recordDir;
    std::string script;
    TouchChipOption touchChip = TouchChipOption::GT9157;
    bool cpuOnly = false;
    bool realtime = false;
    int scale = 1;
    bool traceI2c = false;
    bool traceLtdc = false;
    bool traceDma2d = false;
    bool traceIrq = false;
    bool traceRcc = false;
    bool traceGpio = false;
    bool traceFmc = false;
    std::string traceFile;
    std::vector<std::string> faults; // knobs as given, "name" or "name=value"
    bool stats = false;
    bool noIdleSkip = false;     // emulator only
    bool frameStats = false;     // emulator only
    std::string image;           // emulator only; empty: the default image
    int gdbPort = -1;            // emulator only; -1: no GDB server
    bool gdbWait = false;        // emulator only
    std::string vcd;             // waveform file
    unsigned vcdSignals = 0xFFu; // probe signal groups (vboard/probe/groups.hpp); default all
    std::string timeline;        // trace-event timeline file
    std::string profile;         // emulator only: callgrind cycle profile
    std::string coverage;        // emulator only: lcov tracefile
    std::string control;         // --control endpoint as given; empty: none

    // Snapshots (emulator only): the board's state when the run stops, when the firmware faults,
    // and the state the run starts from.
    std::string saveState;
    std::string saveStateOnFault;
    std::string loadState;
};

// Parses argv[1..argc-1]. On failure returns false with a message that names the offending option.
bool parseOptions(int argc, const char* const* argv, Options& out, std::string& error,
                  Program program = Program::Simulator);

// Whether a knob ("name" or "name=value") is one of the virtual board's fault knobs.
bool knownFault(const std::string& knob);

// The fault knobs (takesNumber: "name=N" is accepted as well as "name") and the trace channels,
// each with what it does.
struct FaultKnob
{
    const char* name;
    bool takesNumber;
    const char* help;
};
extern const FaultKnob kFaultKnobs[];
extern const size_t kFaultKnobCount;

struct TraceChannel
{
    const char* name;
    bool Options::*flag;
    const char* help;
};
extern const TraceChannel kTraceChannels[];
extern const size_t kTraceChannelCount;

// The --help text (also the README's option lists).
const char* usageText(Program program = Program::Simulator);
const char* programName(Program program);

// Run length in virtual ms when --run-ms is not given, headless: 3000, or the last script command
// if that comes later.
constexpr int64_t kDefaultHeadlessRunMs = 3000;
} // namespace vboard::frontend
