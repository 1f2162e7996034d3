/*
 * Turns the command line into an Options and produces the usage text, both from one table of
 * options. For each argument parseOptions finds the table's row, fetches a value where the row
 * wants one and calls the row's apply function, which checks the value and stores it. The usage
 * text, the messages for missing values and the split between simulator and emulator come from the
 * same rows, so a new option needs a row and a field to hold its value. Trace channels and fault
 * knobs have tables of their own, and control_request.cpp checks its channel names through
 * parseOptions as well.
 */
#include "vboard/frontend/options.hpp"

#include "vboard/frontend/control_request.hpp"
#include "vboard/probe/groups.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <type_traits>
#include <vector>

namespace vboard::frontend
{
namespace
{
// The usage text is one of these two heads, then an entry for each option the program takes, then
// the exit statuses.
const char* const kSimulatorHead =
    R"(Usage: tarnwick-sim [options]

Runs the tarnwick firmware on the virtual board: in a window when a display is available (mouse =
finger, space bar = push button, virtual time paced to the wall clock), otherwise headless.
)";

const char* const kEmulatorHead =
    R"(Usage: tarnwick-emu [options] [IMAGE]

Runs the board image IMAGE (an ARM ELF file; default build/target/tarnwick) instruction by instruction
on an emulated Cortex-M4F attached to the virtual board: in a window when a display is available
(mouse = finger, space bar = push button, virtual time paced to the wall clock), otherwise headless.
)";

const char* const kExitStatus =
    R"(
Exit status: 0 normal stop; 2 bad option or script, or an output that cannot be written (the
message names the option or file:line); 3 firmware fault (the message says what happened and at
what virtual time); 4 an output failed while written (the message names it; the other outputs
are still written); 130 or 143 stopped by SIGINT or SIGTERM (outputs written whole).
)";

// Takes decimal digits alone, so a sign, a space, a hex prefix or an empty text fails, and value
// is written only on success. Both bounds are included. The length limit of 12 also counts leading
// zeros.
bool parseInt(const std::string& text, long lo, long hi, long& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12)
    {
        return false;
    }
    // Where long has 32 bits, 12 digits can overflow, and errno is the way strtol tells that from
    // a result at the limit.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
    {
        return false;
    }
    value = v;
    return true;
}

// ---- The options -------------------------------------------------------------------------------------

// What an option's value is applied by: false with the reason when the value is bad.
using Apply = bool (*)(Options& o, const std::string& value, std::string& why);

// A row has either both argument and valueWhat or neither: the first shows in the usage text, the
// second decides whether parseOptions fetches a value.
struct OptionEntry
{
    const char* name;
    const char* argument;  // in the usage text; nullptr: a switch without a value
    const char* valueWhat; // "option X needs ..." when the value is missing
    // Leaves the option out of the simulator's usage text; there, parseOptions refuses it with a
    // message of its own.
    bool emulatorOnly;
    Apply apply;
    // The usage text's description: lines after the first are indented to the description column.
    const char* help;
};

// The field is a template argument, so each option gets a plain function of the type Apply that
// needs no captured state.
template <bool Options::*flag>
bool setFlag(Options& o, const std::string&, std::string&)
{
    o.*flag = true;
    return true;
}

// Only an empty path is refused, as from "--vcd="; whether the file can be opened is not tested
// here. Giving the option again replaces the path.
template <std::string Options::*path>
bool setPath(Options& o, const std::string& value, std::string& why)
{
    if (value.empty())
    {
        why = "expected a path";
        return false;
    }
    o.*path = value;
    return true;
}

// Named arrays rather than literals at the place of use, because a string literal cannot be a
// template argument.
constexpr char kMsExpected[] = "expected a positive number of milliseconds";
constexpr char kScaleExpected[] = "expected a whole number from 1 to 8";
constexpr char kPortExpected[] = "expected a port number from 1 to 65535";

// Stores a number within lo to hi, both included. The bounds of each row must fit the field's
// type, because the cast to it does not check.
template <auto field, long lo, long hi, const char* expected>
bool setNumber(Options& o, const std::string& value, std::string& why)
{
    long n = 0;
    if (!parseInt(value, lo, hi, n))
    {
        why = expected;
        return false;
    }
    o.*field = static_cast<std::remove_reference_t<decltype(o.*field)>>(n);
    return true;
}

std::string joinedNames(const char* const* names, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
    {
        s += (i == 0 ? "" : ", ") + std::string(names[i]);
    }
    return s;
}

// Declared ahead because the table's --trace row calls it, while its body needs the channel table
// further down.
bool parseTraces(const std::string& list, Options& o);

// Rows appear in the usage text in this order. The lambdas capture nothing, so they convert to
// function pointers. Lists of names inside the help texts are written by hand, so a new trace
// channel, fault knob or signal group has to be added there too.
const OptionEntry kOptionTable[] = {
    {"--headless", nullptr, nullptr, false, setFlag<&Options::headless>,
     "no window, even when a display is available"},
    {"--run-ms", "N", "a number of milliseconds", false,
     setNumber<&Options::runMs, 1, 1000000000L, kMsExpected>,
     "stop after N ms of virtual time (headless default: 3000, or the time of\n"
     "the script's last command if that is later; windowed: until closed)"},
    {"--screenshot", "FILE", "a path", false, setPath<&Options::screenshot>,
     "write what the panel shows when the run stops as a PNG"},
    {"--record", "DIR", "a path", false, setPath<&Options::recordDir>,
     "write every new panel image as DIR/frame-NNNNNN.png (only images that\n"
     "differ from the one before; numbered from 000000)"},
    {"--script", "FILE", "a path", false, setPath<&Options::script>,
     "input script: one command a line, '#' starts a comment, times in virtual\n"
     "ms since reset, not decreasing:\n"
     "  <ms> touch <x> <y>      finger down on (or moved to) a display pixel\n"
     "  <ms> release            finger lifted\n"
     "  <ms> button press       push button held\n"
     "  <ms> button release     push button released\n"
     "  <ms> screenshot <file>  PNG of the panel at that moment\n"
     "  <ms> save-state <file>  the board's state then (tarnwick-emu)\n"
     "  <ms> fault <knob>       switch a fault knob on (as --fault)\n"
     "  <ms> fault <name> off   switch it off again\n"
     "  <ms> quit               end the run\n"
     "  <ms> profile start|stop (emulator, with --profile) profiling window"},
    {"--control", "ENDPOINT", "an endpoint", false,
     [](Options& o, const std::string& v, std::string& why)
     {
         // Parsed only to check it: the text itself is stored, since openControl takes the
         // endpoint as a string.
         ControlEndpoint endpoint;
         if (!parseControlEndpoint(v, endpoint, why))
         {
             return false;
         }
         o.control = v;
         return true;
     },
     "take commands from a program, one JSON request a line (see the README):\n"
     "stdio, unix:PATH (a socket created with mode 0600) or tcp:127.0.0.1:PORT;\n"
     "virtual time moves only inside its \"run\" requests (unless --realtime or a\n"
     "window is open), and the run ends when it says \"quit\" or goes away"},
    {"--touch-chip", "CHIP", "a chip name", false,
     [](Options& o, const std::string& v, std::string& why)
     {
         const struct
         {
             const char* name;
             TouchChipOption chip;
         } chips[] = {{"gt9157", TouchChipOption::GT9157},
                      {"gt911", TouchChipOption::GT911},
                      {"none", TouchChipOption::None}};
         for (const auto& c : chips)
         {
             if (v == c.name)
             {
                 o.touchChip = c.chip;
                 return true;
             }
         }
         why = "expected gt9157, gt911 or none";
         return false;
     },
     "gt9157 (default), gt911 or none"},
    {"--cpu-only", nullptr, nullptr, false, setFlag<&Options::cpuOnly>,
     "the blitter reports no capabilities: everything is drawn by the CPU"},
    {"--realtime", nullptr, nullptr, false, setFlag<&Options::realtime>,
     "pace virtual time to the wall clock also when headless"},
    {"--scale", "N", "a factor", false, setNumber<&Options::scale, 1, 8, kScaleExpected>,
     "window size: N x 800 by N x 480 (1 to 8; default 1)"},
    {"--trace", "LIST", "a list of channels", false,
     [](Options& o, const std::string& v, std::string& why)
     {
         if (!parseTraces(v, o))
         {
             // Built from the channel table, so this message follows a new channel by itself.
             std::vector<const char*> names;
             for (size_t i = 0; i < kTraceChannelCount; ++i)
             {
                 names.push_back(kTraceChannels[i].name);
             }
             why = "expected channels " + joinedNames(names.data(), names.size()) +
                   " or all, separated by commas";
             return false;
         }
         return true;
     },
     "comma-separated trace channels: i2c, ltdc, dma2d, irq, rcc (clock tree),\n"
     "gpio (pin set-up and output levels), fmc (SDRAM commands), or all"},
    {"--trace-file", "FILE", "a path", false, setPath<&Options::traceFile>,
     "write traces and model diagnostics to FILE (default: standard error)"},
    {"--fault", "KNOB", "a fault knob", false,
     [](Options& o, const std::string& v, std::string& why)
     {
         if (!knownFault(v))
         {
             why = "unknown fault knob (see --help)";
             return false;
         }
         // Appended, so repeated options add up, and the =N part stays in the text.
         o.faults.push_back(v);
         return true;
     },
     "a fault of the virtual board (repeatable): i2c-nack, i2c-nack=N (only the\n"
     "N-th address byte), i2c-stuck, i2c-arbitration, i2c-arbitration=N (another\n"
     "master wins every / the N-th address byte), i2c-bus-error, i2c-bus-error=N\n"
     "(a bus error in every transaction / the N-th data byte), touch-absent,\n"
     "gt911, touch-garbage, dma2d-error=N (the N-th DMA2D transfer fails; without\n"
     "=N every transfer while the knob is on), ltdc-underrun"},
    {"--stats", nullptr, nullptr, false, setFlag<&Options::stats>,
     "at the end, print figures of the run on standard output (virtual time,\n"
     "frames, speed; on the emulator also instructions and busy cycles a frame)"},
    {"--vcd", "FILE", "a path", false, setPath<&Options::vcd>,
     "write a waveform (Value Change Dump, 1 ns time scale, virtual time):\n"
     "I2C2 SCL/SDA at bit level, touch RST/INT, button, GPIO outputs, LTDC\n"
     "sync/data-enable and frame-buffer address, DMA2D, exceptions, task"},
    {"--vcd-signals", "LIST", "a list of signal groups", false,
     [](Options& o, const std::string& v, std::string& why)
     {
         if (!probe::parseGroups(v, o.vcdSignals))
         {
             why = "expected groups i2c, touch, button, gpio, ltdc, dma2d, irq, task or all, separated by "
                   "commas";
             return false;
         }
         return true;
     },
     "comma-separated groups of the waveform: i2c, touch, button, gpio, ltdc,\n"
     "dma2d, irq, task, or all (default)"},
    {"--timeline", "FILE", "a path", false, setPath<&Options::timeline>,
     "write a Chrome trace-event timeline (Perfetto, chrome://tracing) in\n"
     "virtual microseconds: tasks, interrupt handlers, draw passes, DMA2D\n"
     "transfers, vertical syncs, touch samples, clicks and drags"},
    {"--no-idle-skip", nullptr, nullptr, true, setFlag<&Options::noIdleSkip>,
     "execute the idle task's loop instruction by instruction instead of\n"
     "letting virtual time jump to the next event while the core idles"},
    {"--gdb", "PORT", "a port number", true, setNumber<&Options::gdbPort, 1, 65535, kPortExpected>,
     "serve one GDB remote connection on 127.0.0.1:PORT (only that address);\n"
     "while the debugger holds the CPU, virtual time and every model stand still"},
    {"--gdb-wait", nullptr, nullptr, true, setFlag<&Options::gdbWait>,
     "with --gdb: hold the CPU at the reset vector until a debugger attaches"},
    {"--frame-stats", nullptr, nullptr, true,
     [](Options& o, const std::string&, std::string&)
     {
         // Turns stats on as well, so --frame-stats works without --stats.
         o.stats = true;
         o.frameStats = true;
         return true;
     },
     "--stats, and then every frame: when it began and the busy cycles of the\n"
     "core during it, also as a share of the frame period"},
    {"--profile", "FILE", "a path", true, setPath<&Options::profile>,
     "write a cycle profile of the image in the callgrind format (functions,\n"
     "source lines, calls with inclusive costs; callgrind_annotate, KCachegrind);\n"
     "script commands '<ms> profile start' / '<ms> profile stop' limit it"},
    {"--coverage", "FILE", "a path", true, setPath<&Options::coverage>,
     "write an lcov tracefile of the image's source lines executed and its\n"
     "conditional branches taken and not taken (needs debug information)"},
    {"--save-state", "FILE", "a path", true, setPath<&Options::saveState>,
     "write the state of the whole board to FILE when the run stops"},
    {"--save-state-on-fault", "FILE", "a path", true, setPath<&Options::saveStateOnFault>,
     "write it when the firmware faults (the run ends with status 3)"},
    {"--load-state", "FILE", "a path", true, setPath<&Options::loadState>,
     "start from a state written by --save-state or the script's save-state\n"
     "(the same image; the options and script that follow it are this run's)"},
    {"--help", nullptr, nullptr, false, setFlag<&Options::help>, "this text"},
};

// Where the descriptions of the usage text begin.
constexpr size_t kHelpColumn = 24;

// Pads the name to the description column. "  --headless" has 12 characters and gets 12 spaces; "
// --save-state-on-fault FILE" has 28, past the column, and gets a single space so that name and
// text stay apart.
std::string usageOf(const OptionEntry& entry)
{
    std::string line =
        "  " + std::string(entry.name) + (entry.argument != nullptr ? std::string(" ") + entry.argument : "");
    line.append(line.size() < kHelpColumn ? kHelpColumn - line.size() : 1, ' ');
    for (const char* p = entry.help; *p != '\0'; ++p)
    {
        line += *p;
        // The help texts break their own lines; each new one is moved in to the same column.
        if (*p == '\n')
        {
            line.append(kHelpColumn, ' ');
        }
    }
    return line + "\n";
}

std::string usageFor(Program program)
{
    std::string text = program == Program::Emulator ? kEmulatorHead : kSimulatorHead;
    text += "\n";
    for (const OptionEntry& entry : kOptionTable)
    {
        if (!entry.emulatorOnly || program == Program::Emulator)
        {
            text += usageOf(entry);
        }
    }
    return text + kExitStatus;
}

// Null when the program has no such option, which includes an emulator option looked up for the
// simulator. -h is the one short form and is not in the table.
const OptionEntry* findOption(const std::string& name, Program program)
{
    const std::string wanted = name == "-h" ? "--help" : name;
    for (const OptionEntry& entry : kOptionTable)
    {
        if (wanted == entry.name && (!entry.emulatorOnly || program == Program::Emulator))
        {
            return &entry;
        }
    }
    return nullptr;
}
} // namespace

// Each name is tied to the Options flag it sets, so parseTraces handles a new row without a
// change.
const TraceChannel kTraceChannels[] = {
    {"i2c", &Options::traceI2c, "the touch chip's I2C transactions"},
    {"ltdc", &Options::traceLtdc, "LTDC configuration, layers and frames"},
    {"dma2d", &Options::traceDma2d, "DMA2D transfers"},
    {"irq", &Options::traceIrq, "exception entries and returns"},
    {"rcc", &Options::traceRcc, "clock tree"},
    {"gpio", &Options::traceGpio, "pin set-up and output levels"},
    {"fmc", &Options::traceFmc, "SDRAM commands"},
};
const size_t kTraceChannelCount = sizeof kTraceChannels / sizeof kTraceChannels[0];

// The flag says whether the knob may carry =N. Knobs are checked against this table but stored as
// text.
const FaultKnob kFaultKnobs[] = {
    {"i2c-nack", true, "the touch chip does not acknowledge (=N: only the N-th address byte)"},
    {"i2c-stuck", false, "the touch chip holds SDA low"},
    {"i2c-arbitration", true, "another master wins every (=N: the N-th) address byte"},
    {"i2c-bus-error", true, "a bus error in every transaction (=N: in the N-th data byte)"},
    {"touch-absent", false, "no touch chip answers"},
    {"gt911", false, "the touch chip is a GT911"},
    {"touch-garbage", false, "the touch chip reports garbage"},
    {"dma2d-error", true, "DMA2D transfers fail while the knob is on (=N: the N-th transfer)"},
    {"ltdc-underrun", false, "the LTDC's FIFO underruns"},
};
const size_t kFaultKnobCount = sizeof kFaultKnobs / sizeof kFaultKnobs[0];

// Checks the form NAME or NAME=N. "i2c-nack" and "i2c-nack=3" pass; "i2c-stuck=1" fails because
// that knob takes no number, and "i2c-nack=0" and "i2c-nack=" fail because N runs from 1 to
// 1000000000. Where a knob takes a number it may still be left out.
bool knownFault(const std::string& knob)
{
    const std::string::size_type eq = knob.find('=');
    const std::string name = knob.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : knob.substr(eq + 1);
    for (const FaultKnob& k : kFaultKnobs)
    {
        if (name == k.name)
        {
            long n = 0;
            return eq == std::string::npos || (k.takesNumber && parseInt(value, 1, 1000000000L, n));
        }
    }
    return false;
}

namespace
{
// Splits the list at commas and switches on the flag of each name. Flags are only set, never
// cleared, so several --trace options add up, and a list that fails may have set some already.
bool parseTraces(const std::string& list, Options& o)
{
    std::stringstream ss(list);
    std::string item;
    bool any = false;
    while (std::getline(ss, item, ','))
    {
        any = true;
        bool known = false;
        for (const TraceChannel& c : kTraceChannels)
        {
            // "all" matches in every pass and so sets every flag.
            if (item == c.name || item == "all")
            {
                o.*c.flag = true;
                known = true;
            }
        }
        if (!known)
        {
            return false;
        }
    }
    // getline yields no item after a final comma, so "i2c," has to be caught here. any is false
    // for an empty list, which keeps back from being called on it.
    return any && list.back() != ',';
}
} // namespace

// Both texts are built on the first call and kept in statics, so the returned pointer stays valid
// until the program exits.
const char* usageText(Program program)
{
    static const std::string simulator = usageFor(Program::Simulator);
    static const std::string emulator = usageFor(Program::Emulator);
    return program == Program::Emulator ? emulator.c_str() : simulator.c_str();
}

const char* programName(Program program)
{
    return program == Program::Emulator ? "tarnwick-emu" : "tarnwick-sim";
}

// Applies the arguments from left to right. A later path or number replaces an earlier one, while
// fault knobs and trace channels collect. The first error stops the loop, and o then keeps what
// was applied before it. --help only sets its flag, so a bad argument after it still fails.
bool parseOptions(int argc, const char* const* argv, Options& o, std::string& error, Program program)
{
    const bool emulator = program == Program::Emulator;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        // The emulator takes an argument without a leading dash as its image; for the simulator it
        // falls through and ends as an unknown option.
        if (emulator && (arg.empty() || arg[0] != '-'))
        {
            if (!o.image.empty())
            {
                error = "more than one image given ('" + o.image + "', '" + arg + "')";
                return false;
            }
            o.image = arg;
            continue;
        }
        std::string value;
        bool hasInlineValue = false;
        // The first '=' splits, so "--fault=i2c-nack=3" gives the value "i2c-nack=3".
        const std::string::size_type eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos)
        {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasInlineValue = true;
        }
        const OptionEntry* entry = findOption(arg, program);
        // A second lookup as the emulator tells an option of the other program from an unknown
        // one. For the emulator it repeats the first and finds nothing.
        if (entry == nullptr && findOption(arg, Program::Emulator) != nullptr)
        {
            error = "option " + arg +
                    " belongs to tarnwick-emu: tarnwick-sim runs the firmware compiled for the host";
            if (arg.find("-state") != std::string::npos)
            {
                error += " and has no snapshots";
            }
            return false;
        }
        if (entry == nullptr)
        {
            error = "unknown option " + std::string(argv[i]) + " (see --help)";
            return false;
        }
        // "--stats=" is refused too, since hasInlineValue decides and not the value.
        if (entry->valueWhat == nullptr && hasInlineValue)
        {
            error = "option " + arg + " takes no value";
            return false;
        }
        if (entry->valueWhat != nullptr && !hasInlineValue)
        {
            if (i + 1 >= argc)
            {
                error = "option " + arg + " needs " + entry->valueWhat;
                return false;
            }
            // Takes the next argument whatever it looks like, so "--script --stats" reads
            // "--stats" as the path, and the loop goes on after it.
            value = argv[++i];
        }
        std::string why;
        if (!entry->apply(o, value, why))
        {
            error = "option " + arg + ": " + why + " ('" + value + "')";
            return false;
        }
    }
    // Tested after the loop so that the two options may come in either order. A port that was
    // given is at least 1, so a negative one means none was.
    if (o.gdbWait && o.gdbPort < 0)
    {
        error = "option --gdb-wait needs --gdb PORT";
        return false;
    }
    return true;
}
} // namespace vboard::frontend
