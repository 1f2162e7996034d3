#include "vboard/frontend/options.hpp"

#include "vboard/probe/groups.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vboard::frontend
{
namespace
{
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

const char* const kEmulatorOptions =
    R"(  --no-idle-skip        execute the idle task's loop instruction by instruction instead of
                        letting virtual time jump to the next event while the core idles
  --gdb PORT            serve one GDB remote connection on 127.0.0.1:PORT (only that address);
                        while the debugger holds the CPU, virtual time and every model stand still
  --gdb-wait            with --gdb: hold the CPU at the reset vector until a debugger attaches
  --frame-stats         --stats, and then every frame: when it began and the busy cycles of the
                        core during it, also as a share of the frame period
  --save-state FILE     write the state of the whole board to FILE when the run stops
  --save-state-on-fault FILE
                        write it when the firmware faults (the run ends with status 3)
  --load-state FILE     start from a state written by --save-state or the script's save-state
                        (the same image; the options and script that follow it are this run's)
)";

const char* const kOptions =
    R"(
  --headless            no window, even when a display is available
  --run-ms N            stop after N ms of virtual time (headless default: 3000, or the time of
                        the script's last command if that is later; windowed: until closed)
  --screenshot FILE     write what the panel shows when the run stops as a PNG
  --record DIR          write every new panel image as DIR/frame-NNNNNN.png (only images that
                        differ from the one before; numbered from 000000)
  --script FILE         input script: one command a line, '#' starts a comment, times in virtual
                        ms since reset, not decreasing:
                          <ms> touch <x> <y>      finger down on (or moved to) a display pixel
                          <ms> release            finger lifted
                          <ms> button press       push button held
                          <ms> button release     push button released
                          <ms> screenshot <file>  PNG of the panel at that moment
                          <ms> save-state <file>  the board's state then (tarnwick-emu)
                          <ms> fault <knob>       switch a fault knob on (as --fault)
                          <ms> fault <name> off   switch it off again
                          <ms> quit               end the run
  --touch-chip CHIP     gt9157 (default), gt911 or none
  --cpu-only            the blitter reports no capabilities: everything is drawn by the CPU
  --realtime            pace virtual time to the wall clock also when headless
  --scale N             window size: N x 800 by N x 480 (1 to 8; default 1)
  --trace LIST          comma-separated trace channels: i2c, ltdc, dma2d, irq, rcc (clock tree),
                        gpio (pin set-up and output levels), fmc (SDRAM commands), or all
  --trace-file FILE     write traces and model diagnostics to FILE (default: standard error)
  --fault KNOB          a fault of the virtual board (repeatable): i2c-nack, i2c-nack=N (only the
                        N-th address byte), i2c-stuck, i2c-arbitration, i2c-arbitration=N (another
                        master wins every / the N-th address byte), i2c-bus-error, i2c-bus-error=N
                        (a bus error in every transaction / the N-th data byte), touch-absent,
                        gt911, touch-garbage, dma2d-error=N (the N-th DMA2D transfer fails; without
                        =N every transfer while the knob is on), ltdc-underrun
  --stats               at the end, print figures of the run on standard output (virtual time,
                        frames, speed; on the emulator also instructions and busy cycles a frame)
  --vcd FILE            write a waveform (Value Change Dump, 1 ns time scale, virtual time):
                        I2C2 SCL/SDA at bit level, touch RST/INT, button, GPIO outputs, LTDC
                        sync/data-enable and frame-buffer address, DMA2D, exceptions, task
  --vcd-signals LIST    comma-separated groups of the waveform: i2c, touch, button, gpio, ltdc,
                        dma2d, irq, task, or all (default)
  --timeline FILE       write a Chrome trace-event timeline (Perfetto, chrome://tracing) in
                        virtual microseconds: tasks, interrupt handlers, draw passes, DMA2D
                        transfers, vertical syncs, touch samples, clicks and drags
)";

const char* const kTail =
    R"(  --help                this text

Exit status: 0 normal stop; 2 bad option or script, or an output that cannot be written (the
message names the option or file:line); 3 firmware fault (the message says what happened and at
what virtual time); 4 an output failed while written (the message names it; the other outputs
are still written); 130 or 143 stopped by SIGINT or SIGTERM (outputs written whole).
)";

bool parseInt(const std::string& text, long lo, long hi, long& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12)
    {
        return false;
    }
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

bool parseTraces(const std::string& list, Options& o);
} // namespace

bool knownFault(const std::string& knob)
{
    const std::string::size_type eq = knob.find('=');
    const std::string name = knob.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : knob.substr(eq + 1);
    long n = 0;
    if (name == "i2c-nack" || name == "i2c-arbitration" || name == "i2c-bus-error")
    {
        return eq == std::string::npos || parseInt(value, 1, 1000000000L, n);
    }
    if (name == "dma2d-error")
    {
        return eq == std::string::npos || parseInt(value, 1, 1000000000L, n);
    }
    const char* const plain[] = {"i2c-stuck", "touch-absent", "gt911", "touch-garbage", "ltdc-underrun"};
    for (const char* p : plain)
    {
        if (name == p)
        {
            return eq == std::string::npos;
        }
    }
    return false;
}

namespace
{
bool parseTraces(const std::string& list, Options& o)
{
    const struct
    {
        const char* name;
        bool Options::*flag;
    } channels[] = {
        {"i2c", &Options::traceI2c}, {"ltdc", &Options::traceLtdc}, {"dma2d", &Options::traceDma2d},
        {"irq", &Options::traceIrq}, {"rcc", &Options::traceRcc},   {"gpio", &Options::traceGpio},
        {"fmc", &Options::traceFmc},
    };
    std::stringstream ss(list);
    std::string item;
    bool any = false;
    while (std::getline(ss, item, ','))
    {
        any = true;
        bool known = false;
        for (const auto& c : channels)
        {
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
    return any && list.back() != ',';
}
} // namespace

const char* usageText(Program program)
{
    static const std::string simulator = std::string(kSimulatorHead) + kOptions + kTail;
    static const std::string emulator = std::string(kEmulatorHead) + kOptions + kEmulatorOptions + kTail;
    return program == Program::Emulator ? emulator.c_str() : simulator.c_str();
}

const char* programName(Program program)
{
    return program == Program::Emulator ? "tarnwick-emu" : "tarnwick-sim";
}

bool parseOptions(int argc, const char* const* argv, Options& o, std::string& error, Program program)
{
    const bool emulator = program == Program::Emulator;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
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
        const std::string::size_type eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos)
        {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasInlineValue = true;
        }
        auto takesValue = [&](const char* what) -> bool
        {
            if (hasInlineValue)
            {
                return true;
            }
            if (i + 1 >= argc)
            {
                error = "option " + arg + " needs " + what;
                return false;
            }
            value = argv[++i];
            return true;
        };
        auto bad = [&](const char* why)
        {
            error = "option " + arg + ": " + why + " ('" + value + "')";
            return false;
        };
        auto noValue = [&]()
        {
            if (hasInlineValue)
            {
                error = "option " + arg + " takes no value";
                return false;
            }
            return true;
        };

        long n = 0;
        if (arg == "--help" || arg == "-h")
        {
            if (!noValue())
            {
                return false;
            }
            o.help = true;
        }
        else if (arg == "--headless")
        {
            if (!noValue())
            {
                return false;
            }
            o.headless = true;
        }
        else if (arg == "--cpu-only")
        {
            if (!noValue())
            {
                return false;
            }
            o.cpuOnly = true;
        }
        else if (arg == "--realtime")
        {
            if (!noValue())
            {
                return false;
            }
            o.realtime = true;
        }
        else if (arg == "--stats")
        {
            if (!noValue())
            {
                return false;
            }
            o.stats = true;
        }
        else if (emulator && arg == "--gdb")
        {
            if (!takesValue("a port number"))
            {
                return false;
            }
            if (!parseInt(value, 1, 65535, n))
            {
                return bad("expected a port number from 1 to 65535");
            }
            o.gdbPort = static_cast<int>(n);
        }
        else if (emulator && arg == "--gdb-wait")
        {
            if (!noValue())
            {
                return false;
            }
            o.gdbWait = true;
        }
        else if (emulator && arg == "--frame-stats")
        {
            if (!noValue())
            {
                return false;
            }
            o.stats = true;
            o.frameStats = true;
        }
        else if (emulator && arg == "--no-idle-skip")
        {
            if (!noValue())
            {
                return false;
            }
            o.noIdleSkip = true;
        }
        else if (arg == "--run-ms")
        {
            if (!takesValue("a number of milliseconds"))
            {
                return false;
            }
            if (!parseInt(value, 1, 1000000000L, n))
            {
                return bad("expected a positive number of milliseconds");
            }
            o.runMs = n;
        }
        else if (arg == "--scale")
        {
            if (!takesValue("a factor"))
            {
                return false;
            }
            if (!parseInt(value, 1, 8, n))
            {
                return bad("expected a whole number from 1 to 8");
            }
            o.scale = static_cast<int>(n);
        }
        else if (arg == "--vcd-signals")
        {
            if (!takesValue("a list of signal groups"))
            {
                return false;
            }
            if (!probe::parseGroups(value, o.vcdSignals))
            {
                return bad(
                    "expected groups i2c, touch, button, gpio, ltdc, dma2d, irq, task or all, separated "
                    "by commas");
            }
        }
        else if (arg == "--screenshot" || arg == "--record" || arg == "--script" || arg == "--trace-file" ||
                 arg == "--vcd" || arg == "--timeline")
        {
            if (!takesValue("a path"))
            {
                return false;
            }
            if (value.empty())
            {
                return bad("expected a path");
            }
            std::string& target = arg == "--screenshot" ? o.screenshot
                                  : arg == "--record"   ? o.recordDir
                                  : arg == "--script"   ? o.script
                                  : arg == "--vcd"      ? o.vcd
                                  : arg == "--timeline" ? o.timeline
                                                        : o.traceFile;
            target = value;
        }
        else if (arg == "--save-state" || arg == "--save-state-on-fault" || arg == "--load-state")
        {
            // Snapshots belong to the emulated board: the simulator's firmware runs on host threads.
            if (!emulator)
            {
                error = "option " + arg +
                        " belongs to tarnwick-emu: tarnwick-sim runs the firmware on host "
                        "threads and has no snapshots";
                return false;
            }
            if (!takesValue("a path"))
            {
                return false;
            }
            if (value.empty())
            {
                return bad("expected a path");
            }
            (arg == "--save-state"   ? o.saveState
             : arg == "--load-state" ? o.loadState
                                     : o.saveStateOnFault) = value;
        }
        else if (arg == "--touch-chip")
        {
            if (!takesValue("a chip name"))
            {
                return false;
            }
            if (value == "gt9157")
            {
                o.touchChip = TouchChipOption::GT9157;
            }
            else if (value == "gt911")
            {
                o.touchChip = TouchChipOption::GT911;
            }
            else if (value == "none")
            {
                o.touchChip = TouchChipOption::None;
            }
            else
            {
                return bad("expected gt9157, gt911 or none");
            }
        }
        else if (arg == "--trace")
        {
            if (!takesValue("a list of channels"))
            {
                return false;
            }
            if (!parseTraces(value, o))
            {
                return bad(
                    "expected channels i2c, ltdc, dma2d, irq, rcc, gpio, fmc or all, separated by commas");
            }
        }
        else if (arg == "--fault")
        {
            if (!takesValue("a fault knob"))
            {
                return false;
            }
            if (!knownFault(value))
            {
                return bad("unknown fault knob (see --help)");
            }
            o.faults.push_back(value);
        }
        else
        {
            error = "unknown option " + std::string(argv[i]) + " (see --help)";
            return false;
        }
    }
    if (o.gdbWait && o.gdbPort < 0)
    {
        error = "option --gdb-wait needs --gdb PORT";
        return false;
    }
    return true;
}
} // namespace vboard::frontend
