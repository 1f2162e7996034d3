// Run control of both executables (host code): parses the options and the script, sets traces and
// fault knobs on the models, selects the touch chip, and schedules a heartbeat in virtual time. The
// heartbeat (every virtual millisecond) plays the script, records panel images, exchanges frames
// and input with the window, paces virtual time to the wall clock when asked, and ends the run
// (outputs written, then _exit) at its end. The simulator starts it before the firmware's main;
// the emulator from its own main, before the first instruction.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control.hpp"
#include "png_writer.hpp"
#include "vboard/board.hpp"
#include "vboard/core.hpp"
#include "vboard/firmware.hpp"
#include "vboard/frontend/options.hpp"
#include "vboard/frontend/run.hpp"
#include "vboard/frontend/script.hpp"
#include "vboard/graphics.hpp"
#include "vboard/probe.hpp"
#include "window.hpp"

namespace vboard::frontend
{
namespace
{
constexpr uint64_t kHeartbeatNs = 1000000; // 1 ms of virtual time
constexpr int kOutputFailed = 4;           // exit status: an output could not be written

// SIGINT or SIGTERM received (0: none); the next heartbeat ends the run with 128 + the signal.
volatile sig_atomic_t stopSignal = 0;
constexpr std::chrono::milliseconds kMaxPacingLag{250};

struct Run
{
    Personality personality;
    Options options;
    std::vector<ScriptCommand> script;
    size_t nextCommand = 0;
    int64_t endMs = -1; // -1: no time limit
    std::unique_ptr<Window> window;
    bool paced = false;
    std::chrono::steady_clock::time_point wallStart;
    uint64_t virtualStartMs = 0;
    uint64_t instructionsAtStart = 0; // the personality's count where the speed counts from
    // The pace counts from here: the start, or the last change of speed, resume or hold-up.
    std::chrono::steady_clock::time_point paceWallStart;
    uint64_t paceVirtualStartMs = 0;
    uint64_t pacingEpoch = 0;
    uint64_t shownGeneration = 0;
    uint64_t recordedGeneration = 0;
    std::vector<uint8_t> lastRecorded;
    unsigned recordIndex = 0;
    bool fingerDown = false;
    std::FILE* traceFile = nullptr; // --trace-file, checked for write errors at the end
    // Snapshots: the heartbeat pending (or, inside one, about to be scheduled), and muted outputs.
    EventId heartbeatEvent = 0;
    uint64_t nextHeartbeat = 0;
    bool inHeartbeat = false;
    bool resumeInHeartbeat = false;
    bool muted = false;
    bool probesWereRecording = false;
    std::FILE* nullSink = nullptr;
};

Run& run()
{
    static Run* r = new Run(); // lives until _exit
    return *r;
}

const char* name()
{
    return programName(run().personality.program);
}

[[noreturn]] void usageError(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", name(), message.c_str());
    std::fflush(stderr);
    _exit(2);
}

// A later output failure: the run ends with kOutputFailed, at once while it runs (the end hooks
// still write the other outputs), or after the other hooks when it is already ending.
void outputFailed(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", name(), message.c_str());
    noteRunEnd(message); // control protocol hook
    failRunOnEnd(kOutputFailed);
    if (!runEnding())
    {
        endRun(kOutputFailed);
    }
}

void screenshot(const std::string& path)
{
    if (run().muted)
    {
        return;
    }
    std::string error;
    if (!writePng(path, panel().rgb(), Panel::WIDTH, Panel::HEIGHT, error))
    {
        outputFailed("screenshot: " + error);
    }
}

// Whether a file can be written at path before the run starts: its directory exists and may be
// written, and path is not something other than a regular file.
bool outputWritable(const std::string& path, std::string& why)
{
    struct stat st;
    if (path.empty())
    {
        why = "no file name";
        return false;
    }
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    {
        why = "'" + path + "' exists and is not a regular file";
        return false;
    }
    const std::string::size_type slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(dir.c_str(), W_OK | X_OK) != 0)
    {
        why = "cannot write '" + path + "': no writable directory '" + dir + "'";
        return false;
    }
    return true;
}

// The end of the run's outputs that are streams: a write that failed on the way shows here.
void checkStreams()
{
    Run& r = run();
    if (r.traceFile != nullptr && (std::fflush(r.traceFile) != 0 || std::ferror(r.traceFile) != 0))
    {
        outputFailed("option --trace-file: writing '" + r.options.traceFile + "' failed");
    }
    if (r.options.stats && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0))
    {
        outputFailed("option --stats: standard output could not be written");
    }
}

extern "C" void onStopSignal(int sig)
{
    if (stopSignal != 0)
    {
        // A second signal while the run winds down: as if nothing handled it.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    stopSignal = sig;
}

void installStopHandlers()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM})
    {
        sigaction(sig, &sa, nullptr);
    }
}

void record()
{
    Run& r = run();
    const Panel& p = panel();
    if (r.options.recordDir.empty() || p.generation() == r.recordedGeneration)
    {
        return;
    }
    r.recordedGeneration = p.generation();
    const size_t bytes = static_cast<size_t>(Panel::WIDTH) * Panel::HEIGHT * 3u;
    if (!r.lastRecorded.empty() && std::memcmp(r.lastRecorded.data(), p.rgb(), bytes) == 0)
    {
        return;
    }
    r.lastRecorded.assign(p.rgb(), p.rgb() + bytes);
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06u.png", r.recordIndex++);
    screenshot(r.options.recordDir + name);
}

void setFinger(bool down, int x, int y)
{
    if (down)
    {
        board::setFinger(x, y);
    }
    else
    {
        board::clearFinger();
    }
}

// A command of the script language at the current virtual time (also the control protocol's).
// False with a message when a screenshot cannot be written; quit does not return.
bool execute(const ScriptCommand& c, std::string& error)
{
    switch (c.kind)
    {
    case ScriptCommand::Kind::Touch:
        setFinger(true, c.x, c.y);
        break;
    case ScriptCommand::Kind::Release:
        setFinger(false, 0, 0);
        break;
    case ScriptCommand::Kind::ButtonPress:
        board::setButton(true);
        break;
    case ScriptCommand::Kind::ButtonRelease:
        board::setButton(false);
        break;
    case ScriptCommand::Kind::Screenshot:
        // Replayed history (reverse execution) writes nothing twice.
        return run().muted || (outputWritable(c.file, error) &&
                               writePng(c.file, panel().rgb(), Panel::WIDTH, Panel::HEIGHT, error));
    case ScriptCommand::Kind::SaveState:
        if (!run().muted && run().personality.saveState)
        {
            run().personality.saveState(c.file);
        }
        break;
    case ScriptCommand::Kind::FaultOn:
        setFault(c.file);
        break;
    case ScriptCommand::Kind::FaultOff:
        clearFault(c.file);
        break;
    case ScriptCommand::Kind::ProfileStart:
    case ScriptCommand::Kind::ProfileStop:
        if (run().personality.profile)
        {
            run().personality.profile(c.kind == ScriptCommand::Kind::ProfileStart);
        }
        break;
    case ScriptCommand::Kind::Quit:
        endRun(0);
    }
    return true;
}

void playScript()
{
    Run& r = run();
    const uint64_t now = nowMs();
    while (r.nextCommand < r.script.size() && static_cast<uint64_t>(r.script[r.nextCommand].ms) <= now)
    {
        const ScriptCommand& c = r.script[r.nextCommand++];
        std::string error;
        if (c.kind == ScriptCommand::Kind::Quit)
        {
            noteRunEnd("the script's quit"); // control protocol hook
        }
        if (!execute(c, error))
        {
            outputFailed("screenshot: " + error);
        }
    }
}

void exchangeWithWindow()
{
    Run& r = run();
    if (!r.window)
    {
        return;
    }
    if (panel().generation() != r.shownGeneration)
    {
        r.shownGeneration = panel().generation();
        r.window->present(panel().bgr());
    }
    std::vector<InputEvent> events;
    r.window->takeEvents(events);
    for (const InputEvent& e : events)
    {
        switch (e.kind)
        {
        case InputEvent::Kind::FingerDown:
            setFinger(true, e.x, e.y);
            break;
        case InputEvent::Kind::FingerUp:
            setFinger(false, 0, 0);
            break;
        case InputEvent::Kind::ButtonDown:
            board::setButton(true);
            break;
        case InputEvent::Kind::ButtonUp:
            board::setButton(false);
            break;
        case InputEvent::Kind::Quit:
            noteRunEnd("the window was closed"); // control protocol hook
            endRun(0);
        }
    }
}

void pace()
{
    Run& r = run();
    const Pacing p = r.window ? r.window->pacing(nowMs()) : Pacing{};
    if (p.epoch != r.pacingEpoch)
    {
        // A new speed (or a resume) counts from here, without catching up on the time before it.
        r.pacingEpoch = p.epoch;
        r.paceWallStart = std::chrono::steady_clock::now();
        r.paceVirtualStartMs = nowMs();
    }
    if (!r.paced)
    {
        return;
    }
    const auto virtualElapsed = std::chrono::milliseconds(nowMs() - r.paceVirtualStartMs) / p.speed;
    const auto wallNow = std::chrono::steady_clock::now();
    const auto wallElapsed = wallNow - r.paceWallStart;
    if (virtualElapsed > wallElapsed)
    {
        std::this_thread::sleep_for(virtualElapsed - wallElapsed);
    }
    else if (wallElapsed - virtualElapsed > kMaxPacingLag)
    {
        // Held up (a loaded machine, a page in a background tab): go on from here at the chosen
        // speed instead of racing to catch up.
        r.paceWallStart = wallNow;
        r.paceVirtualStartMs = nowMs();
    }
}

// A fault handler of the firmware loops for ever; seeing it entered is the end of the run.
void checkFaultHandlers()
{
    for (const firmware::FaultHandler& h : firmware::kFaultHandlers)
    {
        if (exceptionsTaken(h.exception) != 0)
        {
            char what[96];
            std::snprintf(what, sizeof what, "CPU fault: %s entered", h.name);
            firmwareFault(what);
        }
    }
}

void checkStop()
{
    if (stopSignal != 0)
    {
        // At a delivery point: the outputs are written whole by the end hooks.
        std::fprintf(stderr, "%s: stopped by %s at %" PRIu64 " ms of virtual time\n", name(),
                     strsignal(stopSignal), nowMs());
        noteRunEnd(std::string("stopped by ") + strsignal(stopSignal)); // control protocol hook
        endRun(128 + stopSignal);
    }
}

void scheduleHeartbeat(uint64_t at);

void heartbeat()
{
    Run& r = run();
    r.inHeartbeat = true;
    checkStop();
    checkFaultHandlers();
    playScript();
    if (controlOpen()) // control protocol hook
    {
        serveControl(r.paced);
    }
    record();
    exchangeWithWindow();
    pace();
    if (r.endMs >= 0 && nowMs() >= static_cast<uint64_t>(r.endMs))
    {
        noteRunEnd("--run-ms reached"); // control protocol hook
        endRun(0);
    }
    r.inHeartbeat = false;
    scheduleHeartbeat(now() + cyclesFromNs(kHeartbeatNs));
}

void scheduleHeartbeat(uint64_t at)
{
    Run& r = run();
    r.nextHeartbeat = at;
    r.heartbeatEvent = schedule(at, heartbeat);
}

void printStats(std::FILE* out)
{
    Run& r = run();
    const double wallS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - r.wallStart).count();
    const double virtualS = static_cast<double>(nowMs() - r.virtualStartMs) / 1000.0;
    std::fprintf(out, "virtual time: %" PRIu64 " ms\n", nowMs());
    std::fprintf(out, "frames: %" PRIu64 " (vertical syncs)\n", ltdcStats().frames);
    if (r.personality.stats)
    {
        r.personality.stats(out);
    }
    std::fprintf(out, "speed: %.2f virtual s per wall s", wallS > 0 ? virtualS / wallS : 0.0);
    if (r.personality.instructions)
    {
        // A checkpoint restored earlier than the start (reverse execution) counts as none.
        const uint64_t count = r.personality.instructions();
        const double executed =
            static_cast<double>(count > r.instructionsAtStart ? count - r.instructionsAtStart : 0);
        std::fprintf(out, ", %.2f M instructions per wall s", wallS > 0 ? executed / wallS / 1e6 : 0.0);
    }
    std::fprintf(out, "\n");
    std::fflush(out);
}

void setTraces(const Options& o)
{
    enableTrace(Trace::I2C, o.traceI2c);
    enableTrace(Trace::LTDC, o.traceLtdc);
    enableTrace(Trace::DMA2D, o.traceDma2d);
    enableTrace(Trace::IRQ, o.traceIrq);
    enableTrace(Trace::Rcc, o.traceRcc);
    enableTrace(Trace::Gpio, o.traceGpio);
    enableTrace(Trace::Fmc, o.traceFmc);
}
} // namespace

const Options& startRun(int argc, char** argv, const Personality& personality)
{
    Run& r = run();
    r.personality = personality;
    std::string error;
    if (!parseOptions(argc, argv, r.options, error, personality.program))
    {
        usageError(error);
    }
    const Options& o = r.options;
    if (o.help)
    {
        std::fputs(usageText(personality.program), stdout);
        std::fflush(stdout);
        _exit(0);
    }
    if (!o.script.empty() && !loadScript(o.script, r.script, error))
    {
        usageError(error);
    }
    if (!o.recordDir.empty() && mkdir(o.recordDir.c_str(), 0777) != 0 && errno != EEXIST)
    {
        usageError("option --record: cannot create directory '" + o.recordDir + "'");
    }
    // Every output is known to be writable before the run, or the run does not start.
    if (!o.recordDir.empty() && !outputWritable(o.recordDir + "/frame-000000.png", error))
    {
        usageError("option --record: " + error);
    }
    if (!o.screenshot.empty() && !outputWritable(o.screenshot, error))
    {
        usageError("option --screenshot: " + error);
    }
    if (!o.profile.empty() && !outputWritable(o.profile, error))
    {
        usageError("option --profile: " + error);
    }
    if (!o.coverage.empty() && !outputWritable(o.coverage, error))
    {
        usageError("option --coverage: " + error);
    }
    for (const ScriptCommand& c : r.script)
    {
        if (c.kind == ScriptCommand::Kind::SaveState && !personality.saveState)
        {
            usageError(o.script + ":" + std::to_string(c.line) +
                       ": save-state belongs to tarnwick-emu: " + name() + " has no snapshots");
        }
        if ((c.kind == ScriptCommand::Kind::Screenshot || c.kind == ScriptCommand::Kind::SaveState) &&
            !outputWritable(c.file, error))
        {
            usageError(o.script + ":" + std::to_string(c.line) + ": " + error);
        }
    }
    for (const std::string* state : {&o.saveState, &o.saveStateOnFault})
    {
        if (!state->empty() && !outputWritable(*state, error))
        {
            usageError(std::string("option ") +
                       (state == &o.saveState ? "--save-state: " : "--save-state-on-fault: ") + error);
        }
    }
    if (!o.traceFile.empty())
    {
        std::FILE* f = std::fopen(o.traceFile.c_str(), "w");
        if (f == nullptr)
        {
            usageError("option --trace-file: cannot write '" + o.traceFile + "'");
        }
        setTraceFile(f);
        r.traceFile = f;
    }

    if (!o.vcd.empty() && !probe::openVcd(o.vcd, o.vcdSignals, error))
    {
        usageError("option --vcd: " + error);
    }
    if (!o.timeline.empty() && !probe::openTimeline(o.timeline, error))
    {
        usageError("option --timeline: " + error);
    }

    setTraces(o);
    for (const std::string& knob : o.faults)
    {
        setFault(knob);
    }

    // The models in their power-on state with the knobs applied, before the firmware's first access.
    installGraphics();
    board::reset();
    switch (o.touchChip)
    {
    case TouchChipOption::GT9157:
        if (!faultOn("gt911") && !faultOn("touch-absent"))
        {
            board::selectTouchChip(board::TouchChip::GT9157);
        }
        break;
    case TouchChipOption::GT911:
        board::selectTouchChip(board::TouchChip::GT911);
        break;
    case TouchChipOption::None:
        board::selectTouchChip(board::TouchChip::None);
        break;
    }

    if (o.cpuOnly && personality.setCpuOnly)
    {
        personality.setCpuOnly();
    }

    installStopHandlers(); // before the window, so that its library keeps them
    if (!o.headless && displayAvailable())
    {
        r.window = openWindow(o.scale);
        if (!r.window)
        {
            std::fprintf(stderr, "%s: no window could be opened; running headless\n", name());
        }
    }
    const bool headless = !r.window;
    r.paced = !headless || o.realtime;

    if (o.runMs >= 0)
    {
        r.endMs = o.runMs;
    }
    else if (headless && o.control.empty()) // a control client ends the run itself
    {
        r.endMs = kDefaultHeadlessRunMs;
        if (!r.script.empty() && r.script.back().ms > r.endMs)
        {
            r.endMs = r.script.back().ms;
        }
    }

    if (!o.screenshot.empty())
    {
        const std::string path = o.screenshot;
        onRunEnd([path] { screenshot(path); });
    }
    onRunEnd([] { record(); });
    onRunEnd(
        []
        {
            std::string error;
            if (!probe::close(error))
            {
                outputFailed(error);
            }
        });
    if (o.stats)
    {
        onRunEnd([] { printStats(stdout); });
    }
    onRunEnd(checkStreams);
    // A crash is a firmware fault where the firmware is linked in; on the emulator the image runs
    // inside the CPU model, so a crash is the emulator's own.
    if (personality.program == Program::Emulator)
    {
        reportCrashes("tarnwick-emu: emulator error", 1);
    }
    else
    {
        reportCrashes("vboard: firmware crashed", 3);
    }

    r.wallStart = std::chrono::steady_clock::now();
    r.virtualStartMs = nowMs();
    r.instructionsAtStart = personality.instructions ? personality.instructions() : 0;
    r.paceWallStart = r.wallStart;
    r.paceVirtualStartMs = r.virtualStartMs;
    scheduleHeartbeat(now() + cyclesFromNs(kHeartbeatNs));

    // ---- control protocol (begin): served from the start, before the firmware's first access
    if (!o.control.empty())
    {
        ControlHost host;
        host.program = name();
        host.execute = execute;
        host.setTraces = setTraces;
        host.stats = printStats;
        host.checkStop = checkStop;
        host.traceFile = r.traceFile;
        if (!openControl(o.control, host, error))
        {
            usageError("option --control: " + error);
        }
        schedule(now(), [] { serveControl(run().paced); });
    }
    // ---- control protocol (end)
    return o;
}

// ---- Snapshots ----------------------------------------------------------------------------------

namespace
{
uint64_t scriptPrefixHash(const std::vector<ScriptCommand>& script, size_t n)
{
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
        {
            h = (h ^ ((v >> (8 * i)) & 0xFFu)) * 0x100000001b3ull;
        }
    };
    for (size_t i = 0; i < n; ++i)
    {
        const ScriptCommand& c = script[i];
        mix(static_cast<uint64_t>(c.ms));
        mix(static_cast<uint64_t>(c.kind));
        mix(static_cast<uint64_t>(c.x) << 32 | static_cast<uint32_t>(c.y));
        for (char ch : c.file)
        {
            mix(static_cast<unsigned char>(ch));
        }
    }
    return h;
}

class RunState : public Saveable
{
public:
    void save(StateWriter& w) const override
    {
        const Run& r = run();
        w.beginSection("run", 1);
        w.u64(nowMs());
        w.u64(r.nextCommand);
        w.u64(scriptPrefixHash(r.script, r.nextCommand));
        w.boolean(r.inHeartbeat);
        w.u64(r.inHeartbeat ? 0 : r.nextHeartbeat);
        w.u64(r.recordIndex);
        w.u64(r.recordedGeneration);
        w.u64(r.shownGeneration);
        w.bytes(r.lastRecorded.data(), r.lastRecorded.size());
        w.boolean(r.fingerDown);
        w.endSection();
    }
    void restore(StateReader& rd) override
    {
        Run& r = run();
        rd.beginSection("run", 1, 1);
        const uint64_t savedMs = rd.u64();
        const uint64_t played = rd.u64();
        const uint64_t prefix = rd.u64();
        const bool inHeartbeat = rd.boolean();
        const uint64_t next = rd.u64();
        const uint64_t recordIndex = rd.u64();
        const uint64_t recorded = rd.u64();
        const uint64_t shown = rd.u64();
        const size_t frameBytes = static_cast<size_t>(Panel::WIDTH) * Panel::HEIGHT * 3u;
        std::vector<uint8_t> last = rd.bytes(frameBytes);
        const bool finger = rd.boolean();
        rd.endSection();
        if (!last.empty() && last.size() != frameBytes)
        {
            rd.fail("a recorded frame that is not a whole panel image");
        }
        if (recordIndex > 999999u)
        {
            rd.fail("more recorded frames than the recorder numbers");
        }
        size_t position = 0;
        if (played <= r.script.size() && scriptPrefixHash(r.script, static_cast<size_t>(played)) == prefix)
        {
            position = static_cast<size_t>(played); // the script it was saved with: go on after its commands
        }
        else
        {
            // The input that follows the state: none of it may lie in the state's past.
            for (const ScriptCommand& c : r.script)
            {
                if (static_cast<uint64_t>(c.ms) < savedMs)
                {
                    rd.fail("the script is neither the one the state was saved with nor input that follows "
                            "it (line " +
                            std::to_string(c.line) + " at " + std::to_string(c.ms) + " ms, the state is at " +
                            std::to_string(savedMs) + " ms)");
                }
            }
        }
        // The core's restore, which follows, renumbers the closure events it keeps: the heartbeat
        // is taken out of the queue here, while its id still names it.
        cancel(r.heartbeatEvent);
        r.heartbeatEvent = 0;
        r.nextCommand = position;
        r.resumeInHeartbeat = inHeartbeat;
        r.nextHeartbeat = next;
        r.recordIndex = static_cast<unsigned>(recordIndex);
        r.recordedGeneration = recorded;
        r.shownGeneration = shown;
        r.lastRecorded = std::move(last);
        r.fingerDown = finger;
    }
};
} // namespace

Saveable& runState()
{
    static RunState* s = new RunState();
    return *s;
}

void resumeRestoredRun(bool loaded)
{
    Run& r = run();
    if (loaded)
    {
        // The speed of a loaded run counts from its state's time (and instructions).
        r.virtualStartMs = nowMs();
        r.instructionsAtStart = r.personality.instructions ? r.personality.instructions() : 0;
        r.paceVirtualStartMs = r.virtualStartMs;
    }
    if (!r.resumeInHeartbeat && r.nextHeartbeat < now())
    {
        throw StateError("state section run: the next heartbeat lies before the state's time");
    }
    if (r.resumeInHeartbeat)
    {
        r.resumeInHeartbeat = false;
        heartbeat(); // the rest of the heartbeat the state was saved in; it schedules the next
        return;
    }
    scheduleHeartbeat(r.nextHeartbeat);
}

void setOutputsMuted(bool muted)
{
    Run& r = run();
    if (muted == r.muted)
    {
        return;
    }
    r.muted = muted;
    if (muted)
    {
        if (r.nullSink == nullptr)
        {
            r.nullSink = std::fopen("/dev/null", "w");
        }
        r.probesWereRecording = probe::detail::recording;
        probe::detail::recording = false;
        setTraceFile(r.nullSink);
        return;
    }
    probe::detail::recording = r.probesWereRecording;
    setTraceFile(r.traceFile);
}
} // namespace vboard::frontend
