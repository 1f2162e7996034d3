// The probe: turns the models' hooks into waveform changes and timeline events.
#include "vboard/probe.hpp"

#include <cinttypes>
#include <cstring>
#include <memory>
#include <vector>

#include "vboard/chip.hpp"
#include "vboard/core.hpp"
#include "vboard/firmware.hpp"
#include "vboard/probe/timeline_writer.hpp"
#include "vboard/probe/vcd_writer.hpp"

namespace vboard::probe
{
namespace detail
{
bool recording = false;
}

namespace
{
constexpr int kPortCount = 11;
using chip::kExceptionCount;
constexpr int kTouchPort = 3; // D
constexpr int kTouchRstPin = 11;
constexpr int kTouchIntPin = 13;
constexpr int kButtonPort = 0; // A
constexpr int kButtonPin = 0;
constexpr uint32_t kLayer1AddressOffset = 0x84u + 0x28u; // L1CFBAR
constexpr uint32_t kHsPol = 1u << 31, kVsPol = 1u << 30, kDePol = 1u << 29;

// Timeline tracks.
enum Track : int
{
    kTasks = 1,
    kHandlers,
    kDraw,
    kDma2dTrack,
    kLtdcTrack,
    kTouchTrack
};

using chip::exceptionExists;
using chip::exceptionName;

std::string exceptionLabel(int e)
{
    const char* n = exceptionName(e);
    if (e >= 16)
    {
        return n != nullptr ? std::string(n) : "IRQ" + std::to_string(e - 16);
    }
    return n != nullptr ? std::string(n) : "exception" + std::to_string(e);
}

std::string hex32(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08" PRIX32, v);
    return buf;
}

struct Interval
{
    bool open = false;
    uint64_t start = 0, end = 0;
    void extend(uint64_t from, uint64_t to)
    {
        if (!open)
        {
            open = true;
            start = from;
        }
        end = to;
    }
};

// What the probe follows of the board as it runs: everything a waveform or a timeline takes from
// earlier moments. Saved with the board, so that a loaded run goes on as the saving run would have.
struct Tracked
{
    // I2C bus levels as generated so far.
    bool sclHigh = true, sdaHigh = true;

    // Execution.
    std::string context = firmware::kResetContextName;
    uint64_t contextSince = 0;
    std::vector<std::pair<int, uint64_t>> exceptions; // active, innermost last, with entry time
    // Draw passes: busy runs of a task since the last line interrupt seen idle, and the last such tick.
    Interval tick, lastTick;
    uint64_t frames = 0;
    bool haveLayer1 = false;
    uint32_t layer1 = 0;
    bool haveScanned = false;
    uint32_t scanned = 0;
    bool lineFlag = false;
    bool swapped = false; // a swap since the last frame shown

    // DMA2D.
    bool dmaRunning = false;
    uint64_t dmaStart = 0;
    uint32_t dmaModeValue = 0, dmaPl = 0, dmaNl = 0;
    uint64_t dmaCount = 0;

    // Touch.
    bool fingerDown = false, fingerMoved = false;
    uint64_t fingerSince = 0;
    int fingerX = 0, fingerY = 0;
};

class Recorder final : public ExecutionObserver, public Tracked
{
public:
    unsigned groups = 0;
    VcdWriter vcd;
    TimelineWriter timeline;
    bool started = false; // a waveform or a timeline is being written
    // Closed at the run's end: the waveform as it stood before its last changes were written, for a
    // state saved after that.
    bool closed = false;
    bool vcdAtClose = false;
    VcdWriter::State vcdState;

    // Waveform signals (-1: not recorded).
    int scl = -1, sda = -1, rst = -1, intr = -1, button = -1, vsync = -1, hsync = -1, de = -1, lif = -1,
        fb = -1, dmaBusy = -1, dmaMode = -1, task = -1;
    int gpio[kPortCount][16];
    int irq[kExceptionCount];

    Recorder()
    {
        for (auto& port : gpio)
        {
            for (int& g : port)
            {
                g = -1;
            }
        }
        for (int& i : irq)
        {
            i = -1;
        }
    }

    bool vcdOn(unsigned group) const { return vcd.isOpen() && (groups & group) != 0u; }

    static uint64_t nsAt(uint64_t cycle)
    {
        const uint64_t n = nowNs();
        const uint64_t c = now();
        const uint64_t hz = coreClockHz();
        if (cycle <= c)
        {
            const uint64_t back =
                static_cast<uint64_t>(static_cast<unsigned __int128>(c - cycle) * 1000000000u / hz);
            return back <= n ? n - back : 0;
        }
        return n + static_cast<uint64_t>(static_cast<unsigned __int128>(cycle - c) * 1000000000u / hz);
    }

    static uint64_t nsOf(uint64_t cycles)
    {
        return static_cast<uint64_t>(static_cast<unsigned __int128>(cycles) * 1000000000u / coreClockHz());
    }

    void declare()
    {
        if ((groups & kI2c) != 0u)
        {
            scl = vcd.add("i2c", "i2c2_scl", VcdWriter::Kind::Wire, 1, 1);
            sda = vcd.add("i2c", "i2c2_sda", VcdWriter::Kind::Wire, 1, 1);
        }
        if ((groups & kTouch) != 0u)
        {
            rst = vcd.add("touch", "touch_rst_pd11", VcdWriter::Kind::Wire);
            intr = vcd.add("touch", "touch_int_pd13", VcdWriter::Kind::Wire);
        }
        if ((groups & kButton) != 0u)
        {
            button = vcd.add("button", "button_pa0", VcdWriter::Kind::Wire);
        }
        if ((groups & kGpio) != 0u)
        {
            // One wire per pin (high impedance unless it is an output): vectors would be tidier, but
            // common decoders read only one-bit signals.
            for (int p = 0; p < kPortCount; ++p)
            {
                for (int pin = 0; pin < 16; ++pin)
                {
                    gpio[p][pin] =
                        vcd.add("gpio", std::string("p") + static_cast<char>('a' + p) + std::to_string(pin),
                                VcdWriter::Kind::Wire, 1, 0, 1);
                }
            }
        }
        if ((groups & kLtdc) != 0u)
        {
            vsync = vcd.add("ltdc", "ltdc_vsync", VcdWriter::Kind::Wire, 1, 1);
            hsync = vcd.add("ltdc", "ltdc_hsync", VcdWriter::Kind::Wire, 1, 1);
            de = vcd.add("ltdc", "ltdc_de", VcdWriter::Kind::Wire, 1, 1);
            lif = vcd.add("ltdc", "ltdc_line_irq", VcdWriter::Kind::Wire);
            fb = vcd.add("ltdc", "ltdc_layer1_address", VcdWriter::Kind::Text, 1, 0, 0, "-");
        }
        if ((groups & kDma2d) != 0u)
        {
            dmaBusy = vcd.add("dma2d", "dma2d_busy", VcdWriter::Kind::Wire);
            dmaMode = vcd.add("dma2d", "dma2d_mode", VcdWriter::Kind::Text, 1, 0, 0, "-");
        }
        if ((groups & kIrq) != 0u)
        {
            for (int e = 2; e < kExceptionCount; ++e)
            {
                if (exceptionExists(e))
                {
                    char name[32];
                    std::snprintf(name, sizeof name, "exc%03d_%s", e, exceptionLabel(e).c_str());
                    irq[e] = vcd.add("irq", name, VcdWriter::Kind::Wire);
                }
            }
        }
        if ((groups & kTask) != 0u)
        {
            task = vcd.add("task", "task", VcdWriter::Kind::Text, 1, 0, 0, firmware::kResetContextName);
        }
    }

    void set(int signal, uint64_t atNs, uint64_t value, uint64_t z = 0)
    {
        if (signal >= 0)
        {
            vcd.change(signal, atNs, value, z);
        }
    }

    void advance() { vcd.advance(nowNs()); }

    // ---- I2C --------------------------------------------------------------------------------------
    void bus(uint64_t atNs, int sclLevel, int sdaLevel)
    {
        if (sclLevel >= 0)
        {
            sclHigh = sclLevel != 0;
            set(scl, atNs, sclHigh ? 1u : 0u);
        }
        if (sdaLevel >= 0)
        {
            sdaHigh = sdaLevel != 0;
            set(sda, atNs, sdaHigh ? 1u : 0u);
        }
    }

    void i2cStart(uint64_t bitCycles)
    {
        const uint64_t t = nsOf(bitCycles);
        const uint64_t s = nowNs() - t;
        // From idle or after a byte (SCL low): SDA up, SCL up, SDA down while SCL is high, SCL down.
        bus(s, -1, 1);
        bus(s + t / 4, 1, -1);
        bus(s + t / 2, -1, 0);
        bus(s + 3 * t / 4, 0, -1);
        advance();
    }

    void i2cByte(uint8_t value, bool ack, uint64_t bitCycles)
    {
        const uint64_t t = nsOf(bitCycles);
        const uint64_t s = nowNs() - 9 * t;
        // Data changes while SCL is low; SCL is high in the middle half of each bit.
        for (int i = 0; i < 9; ++i)
        {
            const uint64_t b = s + static_cast<uint64_t>(i) * t;
            const int level = i < 8 ? ((value >> (7 - i)) & 1) : (ack ? 0 : 1);
            bus(b, -1, level);
            bus(b + t / 4, 1, -1);
            bus(b + 3 * t / 4, 0, -1);
        }
        advance();
    }

    void i2cStop(uint64_t bitCycles)
    {
        const uint64_t t = nsOf(bitCycles);
        const uint64_t s = nowNs() - t;
        bus(s, -1, 0);
        bus(s + t / 4, 1, -1);
        bus(s + t / 2, -1, 1);
        advance();
    }

    // ---- Pins -------------------------------------------------------------------------------------
    void gpioLevels(int port, uint32_t levels, uint32_t moder)
    {
        const uint64_t t = nowNs();
        if (port == kTouchPort)
        {
            set(rst, t, (levels >> kTouchRstPin) & 1u);
            set(intr, t, (levels >> kTouchIntPin) & 1u);
        }
        if (port == kButtonPort)
        {
            set(button, t, (levels >> kButtonPin) & 1u);
        }
        if (port >= 0 && port < kPortCount && gpio[port][0] >= 0)
        {
            for (int pin = 0; pin < 16; ++pin)
            {
                const bool output = ((moder >> (2 * pin)) & 3u) == 1u;
                set(gpio[port][pin], t, (levels >> pin) & 1u, output ? 0u : 1u);
            }
        }
        advance();
    }

    // ---- LTDC -------------------------------------------------------------------------------------
    void ltdcLine(uint64_t atCycle, uint32_t line, uint32_t pixelHz, uint32_t coreHz,
                  const detail::LineTiming& lt, uint32_t gcr)
    {
        (void)coreHz;
        if (!vcdOn(kLtdc) || pixelHz == 0u)
        {
            advance();
            return;
        }
        const uint64_t s = nsAt(atCycle);
        auto clock = [&](uint64_t k)
        { return s + static_cast<uint64_t>(static_cast<unsigned __int128>(k) * 1000000000u / pixelHz); };
        const uint64_t hsActive = (gcr & kHsPol) != 0u ? 1u : 0u;
        const uint64_t vsActive = (gcr & kVsPol) != 0u ? 1u : 0u;
        const uint64_t deActive = (gcr & kDePol) != 0u ? 1u : 0u;
        set(vsync, s, line <= lt.vsh ? vsActive : 1u - vsActive);
        set(hsync, s, hsActive);
        set(hsync, clock(lt.hsw + 1u), 1u - hsActive);
        set(de, s, 1u - deActive);
        if (line > lt.avbp && line <= lt.aah)
        {
            set(de, clock(lt.ahbp + 1u), deActive);
            set(de, clock(lt.aaw + 1u), 1u - deActive);
        }
        advance();
    }

    void ltdcFrame(uint64_t atCycle, uint32_t address)
    {
        const uint64_t t = nsAt(atCycle);
        ++frames;
        if (fb >= 0)
        {
            vcd.changeText(fb, t, hex32(address));
        }
        // A new frame is on the glass when a frame starts from the address a swap put there.
        const bool shown = swapped && haveScanned && address != scanned;
        swapped = swapped && !shown;
        timeline.instant(kLtdcTrack, "vsync", t,
                         "\"frame\":" + std::to_string(frames) + ",\"layer1\":\"" + hex32(address) + "\"");
        if (shown)
        {
            timeline.instant(kLtdcTrack, "new frame shown", t,
                             "\"frame\":" + std::to_string(frames) + ",\"layer1\":\"" + hex32(address) +
                                 "\"");
        }
        haveScanned = true;
        scanned = address;
        advance();
    }

    bool busyContext() const
    {
        return context != firmware::kIdleTaskName && context != firmware::kResetContextName;
    }

    void ltdcLineFlag(bool setNow)
    {
        if (setNow && !lineFlag && !busyContext() && tick.open)
        {
            // The task finished its tick before this line interrupt: keep it as the last complete tick.
            lastTick = tick;
            tick = Interval{};
        }
        lineFlag = setNow;
        set(lif, nowNs(), setNow ? 1u : 0u);
        advance();
    }

    void ltdcWrite(uint32_t offset, uint32_t value)
    {
        if (offset != kLayer1AddressOffset)
        {
            return;
        }
        if (haveLayer1 && value != layer1)
        {
            // A frame-buffer swap: the draw that produced it is the tick in progress or the last one.
            Interval draw = tick;
            if (busyContext())
            {
                draw.extend(contextSince, nowNs());
            }
            if (!draw.open)
            {
                draw = lastTick;
            }
            if (draw.open)
            {
                timeline.span(kDraw, "draw", draw.start, draw.end,
                              "\"frame buffer\":\"" + hex32(value) + "\"");
            }
            tick = Interval{};
            lastTick = Interval{};
            swapped = true;
            if (busyContext())
            {
                contextSince = nowNs();
            }
        }
        haveLayer1 = true;
        layer1 = value;
    }

    // ---- DMA2D ------------------------------------------------------------------------------------
    static const char* modeName(uint32_t mode)
    {
        static const char* const names[] = {"M2M", "M2M_PFC", "M2M_BLEND", "R2M"};
        return names[mode & 3u];
    }

    void dma2dStart(uint32_t mode, uint32_t pl, uint32_t nl, uint64_t cycles)
    {
        (void)cycles;
        const uint64_t t = nowNs();
        dmaRunning = true;
        dmaStart = t;
        dmaModeValue = mode & 3u;
        dmaPl = pl;
        dmaNl = nl;
        if (dmaMode >= 0)
        {
            vcd.changeText(dmaMode, t, modeName(dmaModeValue));
        }
        set(dmaBusy, t, 1u);
        advance();
    }

    void dma2dEnd()
    {
        if (!dmaRunning)
        {
            return;
        }
        const uint64_t t = nowNs();
        dmaRunning = false;
        ++dmaCount;
        set(dmaBusy, t, 0u);
        timeline.span(kDma2dTrack, modeName(dmaModeValue), dmaStart, t,
                      "\"pixels per line\":" + std::to_string(dmaPl) + ",\"lines\":" + std::to_string(dmaNl) +
                          ",\"transfer\":" + std::to_string(dmaCount));
        advance();
    }

    // ---- Touch ------------------------------------------------------------------------------------
    void finger(bool down, int x, int y)
    {
        const uint64_t t = nowNs();
        if (down && !fingerDown)
        {
            fingerDown = true;
            fingerMoved = false;
            fingerSince = t;
        }
        else if (down)
        {
            fingerMoved = fingerMoved || x != fingerX || y != fingerY;
        }
        else if (fingerDown)
        {
            fingerDown = false;
            timeline.span(kTouchTrack, fingerMoved ? "drag" : "click", fingerSince, t,
                          "\"x\":" + std::to_string(fingerX) + ",\"y\":" + std::to_string(fingerY));
        }
        if (down)
        {
            fingerX = x;
            fingerY = y;
        }
        advance();
    }

    void touchReport(uint8_t status, int x, int y)
    {
        std::string args = "\"points\":" + std::to_string(status & 0x0Fu);
        if (x >= 0)
        {
            args += ",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y);
        }
        timeline.instant(kTouchTrack, "sample", nowNs(), args);
        advance();
    }

    // ---- Execution --------------------------------------------------------------------------------
    void showTask(uint64_t t)
    {
        if (task >= 0)
        {
            vcd.changeText(task, t, exceptions.empty() ? context : std::string("handler"));
        }
    }

    // While the emulator replays history it already ran (outputs muted, the models' hooks silent),
    // the core reports that execution again: it was recorded when it first ran.
    void exceptionEntered(int e) override
    {
        if (!detail::recording)
        {
            return;
        }
        const uint64_t t = nowNs();
        exceptions.emplace_back(e, t);
        if (e >= 0 && e < kExceptionCount)
        {
            set(irq[e], t, 1u);
        }
        showTask(t);
        advance();
    }

    // ---- Tasks in target memory ----------------------------------------------------------------------
    MemoryReader readMemory;
    uint32_t currentTaskAddress = 0, idleHandleAddress = 0;
    int nameOffset = -1;

    std::string taskInMemory()
    {
        uint32_t tcb = 0;
        if (!readMemory(currentTaskAddress, &tcb, 4) || tcb == 0)
        {
            return context;
        }
        const std::string name = taskNameInMemory(readMemory, tcb, idleHandleAddress, nameOffset);
        return name.empty() ? context : name;
    }

    void exceptionLeft(int e) override
    {
        if (!detail::recording)
        {
            return;
        }
        const uint64_t t = nowNs();
        uint64_t since = t;
        if (!exceptions.empty() && exceptions.back().first == e)
        {
            since = exceptions.back().second;
            exceptions.pop_back();
        }
        if (e >= 0 && e < kExceptionCount)
        {
            set(irq[e], t, 0u);
        }
        timeline.span(kHandlers, exceptionLabel(e), since, t);
        if (exceptions.empty() && readMemory)
        {
            // Back in thread mode: the kernel may have switched tasks on the way.
            const std::string running = taskInMemory();
            if (running != context)
            {
                contextRuns(running.c_str());
                return;
            }
        }
        showTask(t);
        advance();
    }

    void contextRuns(const char* name) override
    {
        if (!detail::recording)
        {
            return;
        }
        const uint64_t t = nowNs();
        const std::string next = name != nullptr ? name : "?";
        if (next == context)
        {
            return;
        }
        timeline.span(kTasks, context, contextSince, t);
        if (busyContext())
        {
            tick.extend(contextSince, t);
        }
        context = next;
        contextSince = t;
        showTask(t);
        advance();
    }

    // False with the options whose files could not be written whole.
    bool finish(std::string& error)
    {
        const uint64_t t = nowNs();
        bool ok = true;
        if (timeline.isOpen())
        {
            timeline.span(kTasks, context, contextSince, t);
            if (!timeline.close())
            {
                error = "option --timeline: writing the file failed";
                ok = false;
            }
        }
        if (!vcd.close(t))
        {
            error += std::string(ok ? "" : "; ") + "option --vcd: writing the file failed";
            ok = false;
        }
        return ok;
    }
};

Recorder* recorder = nullptr;

Recorder& rec()
{
    if (recorder == nullptr)
    {
        recorder = new Recorder(); // lives until the run ends with _exit
    }
    return *recorder;
}

void startRecording()
{
    Recorder& r = rec();
    if (!r.started)
    {
        r.started = true;
        detail::recording = true;
        r.contextSince = nowNs();
        setExecutionObserver(&r);
    }
}
} // namespace

bool openVcd(const std::string& path, unsigned groups, std::string& error)
{
    Recorder& r = rec();
    if (r.vcd.isOpen())
    {
        error = "a waveform is already being written";
        return false;
    }
    r.groups = groups;
    r.declare();
    if (!r.vcd.open(path, error))
    {
        return false;
    }
    startRecording();
    return true;
}

bool openTimeline(const std::string& path, std::string& error)
{
    Recorder& r = rec();
    if (!r.timeline.open(path, error))
    {
        return false;
    }
    r.timeline.track(kTasks, "tasks");
    r.timeline.track(kHandlers, "interrupt handlers");
    r.timeline.track(kDraw, "draw passes");
    r.timeline.track(kDma2dTrack, "DMA2D transfers");
    r.timeline.track(kLtdcTrack, "LTDC");
    r.timeline.track(kTouchTrack, "touch");
    startRecording();
    return true;
}

std::string taskNameInMemory(const MemoryReader& read, uint32_t tcb, uint32_t idleHandle, int& nameOffset)
{
    constexpr uint32_t kNameScan = 128; // bytes of a task record searched for the idle task's name
    if (nameOffset < 0)
    {
        uint32_t idle = 0;
        uint8_t record[kNameScan] = {};
        if (!read(idleHandle, &idle, 4) || idle == 0 || !read(idle, record, kNameScan))
        {
            return std::string();
        }
        for (uint32_t at = 4; at + 5 <= kNameScan && nameOffset < 0; at += 4)
        {
            if (std::memcmp(record + at, firmware::kIdleTaskName, sizeof firmware::kIdleTaskName) == 0)
            {
                nameOffset = static_cast<int>(at);
            }
        }
        if (nameOffset < 0)
        {
            return std::string();
        }
    }
    char name[17] = {};
    if (!read(tcb + static_cast<uint32_t>(nameOffset), name, 16))
    {
        return std::string();
    }
    return name;
}

void followTasksInMemory(MemoryReader read, uint32_t currentTask, uint32_t idleHandle)
{
    Recorder& r = rec();
    r.readMemory = std::move(read);
    r.currentTaskAddress = currentTask;
    r.idleHandleAddress = idleHandle;
}

bool close(std::string& error)
{
    // Also while muted: a run that ends in history it replays completes its files all the same.
    if (recorder == nullptr || !recorder->started || recorder->closed)
    {
        return true;
    }
    detail::recording = false;
    setExecutionObserver(nullptr);
    recorder->closed = true;
    recorder->vcdAtClose = recorder->vcd.isOpen();
    if (recorder->vcdAtClose)
    {
        recorder->vcdState = recorder->vcd.state();
    }
    const bool ok = recorder->finish(error);
    if (recorder->vcd.lateChanges() != 0)
    {
        diag("probe", "%llu waveform changes came later than the reorder window and were moved forward",
             static_cast<unsigned long long>(recorder->vcd.lateChanges()));
    }
    return ok;
}

namespace
{
constexpr uint32_t kStateVersion = 1;
constexpr size_t kMaxName = 256;        // a task's or a signal's text value
constexpr uint64_t kMaxNesting = 1024;  // active exceptions
constexpr uint64_t kMaxHeld = 1u << 24; // waveform changes held in the window

void saveInterval(StateWriter& w, const Interval& i)
{
    w.boolean(i.open);
    w.u64(i.start);
    w.u64(i.end);
}

Interval restoreInterval(StateReader& r)
{
    Interval i;
    i.open = r.boolean();
    i.start = r.u64();
    i.end = r.u64();
    return i;
}

void saveValue(StateWriter& w, const VcdWriter::Value& v)
{
    w.u64(v.value);
    w.u64(v.z);
    w.str(v.text);
}

VcdWriter::Value restoreValue(StateReader& r)
{
    VcdWriter::Value v;
    v.value = r.u64();
    v.z = r.u64();
    v.text = r.str(kMaxName);
    return v;
}

// The probe's section: whether it was following the board (a run with a waveform or a timeline);
// if so what it followed, and the waveform's groups and state when one was being written. A run that
// loads it with outputs of its own goes on from it (a waveform only with the same groups); without
// anything saved, its outputs start fresh at the state's time.
class ProbeState final : public Saveable
{
public:
    void save(StateWriter& w) const override
    {
        w.beginSection("probe", kStateVersion);
        const Recorder* rc = recorder;
        const bool following = rc != nullptr && rc->started && (detail::recording || rc->closed);
        w.boolean(following);
        if (following)
        {
            const Tracked& t = *rc;
            w.boolean(t.sclHigh);
            w.boolean(t.sdaHigh);
            w.str(t.context);
            w.u64(t.contextSince);
            w.u64(t.exceptions.size());
            for (const auto& [e, since] : t.exceptions)
            {
                w.i64(e);
                w.u64(since);
            }
            saveInterval(w, t.tick);
            saveInterval(w, t.lastTick);
            w.u64(t.frames);
            w.boolean(t.haveLayer1);
            w.u32(t.layer1);
            w.boolean(t.haveScanned);
            w.u32(t.scanned);
            w.boolean(t.lineFlag);
            w.boolean(t.swapped);
            w.boolean(t.dmaRunning);
            w.u64(t.dmaStart);
            w.u32(t.dmaModeValue);
            w.u32(t.dmaPl);
            w.u32(t.dmaNl);
            w.u64(t.dmaCount);
            w.boolean(t.fingerDown);
            w.boolean(t.fingerMoved);
            w.u64(t.fingerSince);
            w.i64(t.fingerX);
            w.i64(t.fingerY);
            const bool waveform = rc->vcd.isOpen() || rc->vcdAtClose;
            w.boolean(waveform);
            if (waveform)
            {
                const VcdWriter::State v = rc->vcd.isOpen() ? rc->vcd.state() : rc->vcdState;
                w.u32(rc->groups);
                w.u64(v.values.size());
                for (const VcdWriter::Value& value : v.values)
                {
                    saveValue(w, value);
                }
                w.u64(v.held.size());
                for (const VcdWriter::Held& h : v.held)
                {
                    w.u64(h.atNs);
                    w.u32(static_cast<uint32_t>(h.signal));
                    saveValue(w, h.value);
                }
                w.u64(v.writtenNs);
                w.u64(v.late);
            }
        }
        w.endSection();
    }

    void restore(StateReader& r) override
    {
        r.beginSection("probe", kStateVersion, kStateVersion);
        const bool following = r.boolean();
        Tracked t;
        bool waveform = false;
        unsigned savedGroups = 0;
        VcdWriter::State v;
        if (following)
        {
            t.sclHigh = r.boolean();
            t.sdaHigh = r.boolean();
            t.context = r.str(kMaxName);
            t.contextSince = r.u64();
            const uint64_t active = r.u64();
            if (active > kMaxNesting)
            {
                r.fail("more active exceptions than the core nests");
            }
            for (uint64_t i = 0; i < active; ++i)
            {
                const int64_t e = r.i64();
                if (e < 0 || e >= kExceptionCount)
                {
                    r.fail("an active exception of no number the core has");
                }
                t.exceptions.emplace_back(static_cast<int>(e), r.u64());
            }
            t.tick = restoreInterval(r);
            t.lastTick = restoreInterval(r);
            t.frames = r.u64();
            t.haveLayer1 = r.boolean();
            t.layer1 = r.u32();
            t.haveScanned = r.boolean();
            t.scanned = r.u32();
            t.lineFlag = r.boolean();
            t.swapped = r.boolean();
            t.dmaRunning = r.boolean();
            t.dmaStart = r.u64();
            t.dmaModeValue = r.u32() & 3u;
            t.dmaPl = r.u32();
            t.dmaNl = r.u32();
            t.dmaCount = r.u64();
            t.fingerDown = r.boolean();
            t.fingerMoved = r.boolean();
            t.fingerSince = r.u64();
            t.fingerX = static_cast<int>(r.i64());
            t.fingerY = static_cast<int>(r.i64());
            waveform = r.boolean();
            if (waveform)
            {
                savedGroups = r.u32();
                const uint64_t signals = r.u64();
                if (signals > kMaxHeld)
                {
                    r.fail("more waveform signals than any board has");
                }
                for (uint64_t i = 0; i < signals; ++i)
                {
                    v.values.push_back(restoreValue(r));
                }
                const uint64_t held = r.u64();
                if (held > kMaxHeld)
                {
                    r.fail("more held waveform changes than a window holds");
                }
                for (uint64_t i = 0; i < held; ++i)
                {
                    VcdWriter::Held h;
                    h.atNs = r.u64();
                    const uint32_t signal = r.u32();
                    if (signal >= v.values.size())
                    {
                        r.fail("a held waveform change of no signal");
                    }
                    h.signal = static_cast<int>(signal);
                    h.value = restoreValue(r);
                    v.held.push_back(std::move(h));
                }
                v.writtenNs = r.u64();
                v.late = r.u64();
                for (const VcdWriter::Held& h : v.held)
                {
                    if (h.atNs < v.writtenNs)
                    {
                        r.fail("a held waveform change before the last time written");
                    }
                }
            }
        }
        r.endSection();

        if (!detail::recording)
        {
            return; // this run writes neither a waveform nor a timeline
        }
        Recorder& rc = rec();
        if (!following)
        {
            static_cast<Tracked&>(rc) = Tracked{};
            rc.contextSince = nowNs();
            return;
        }
        static_cast<Tracked&>(rc) = std::move(t);
        if (waveform && savedGroups == rc.groups)
        {
            rc.vcd.resume(v); // other signals, or none saved: the waveform starts fresh
        }
    }
};
} // namespace

Saveable& state()
{
    static ProbeState* s = new ProbeState(); // lives until the run ends with _exit
    return *s;
}

namespace detail
{
void i2cStart(uint64_t bitCycles)
{
    rec().i2cStart(bitCycles);
}
void i2cByte(uint8_t value, bool ack, uint64_t bitCycles)
{
    rec().i2cByte(value, ack, bitCycles);
}
void i2cStop(uint64_t bitCycles)
{
    rec().i2cStop(bitCycles);
}
void gpioLevels(int port, uint32_t levels, uint32_t moder)
{
    rec().gpioLevels(port, levels, moder);
}
void ltdcLine(uint64_t atCycle, uint32_t line, uint32_t pixelHz, uint32_t coreHz, const LineTiming& t,
              uint32_t gcr)
{
    rec().ltdcLine(atCycle, line, pixelHz, coreHz, t, gcr);
}
void ltdcFrame(uint64_t atCycle, uint32_t layer1Address)
{
    rec().ltdcFrame(atCycle, layer1Address);
}
void ltdcLineFlag(bool set)
{
    rec().ltdcLineFlag(set);
}
void ltdcWrite(uint32_t offset, uint32_t value)
{
    rec().ltdcWrite(offset, value);
}
void dma2dStart(uint32_t mode, uint32_t pixelsPerLine, uint32_t lines, uint64_t cycles)
{
    rec().dma2dStart(mode, pixelsPerLine, lines, cycles);
}
void dma2dEnd()
{
    rec().dma2dEnd();
}
void finger(bool down, int x, int y)
{
    rec().finger(down, x, y);
}
void touchReport(uint8_t status, int x, int y)
{
    rec().touchReport(status, x, y);
}
} // namespace detail
} // namespace vboard::probe
