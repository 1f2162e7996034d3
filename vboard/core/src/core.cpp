// Virtual time, the event queue, the register bus, bus memory, diagnostics, traces, fault knobs
// and run control of the virtual core.
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core_internal.hpp"

// The weak declaration lets a build without gcov's runtime link; the symbol's address is then
// null, which endRun tests before it calls it.
extern "C" void __gcov_dump(void) __attribute__((weak));

namespace vboard
{
namespace
{
const char* traceName(Trace t)
{
    switch (t)
    {
    case Trace::I2C:
        return "I2C";
    case Trace::LTDC:
        return "LTDC";
    case Trace::DMA2D:
        return "DMA2D";
    case Trace::IRQ:
        return "IRQ";
    case Trace::Rcc:
        return "RCC";
    case Trace::Gpio:
        return "GPIO";
    case Trace::Fmc:
        return "FMC";
    }
    return "?";
}

// Adds the newline itself, so callers pass a line without one. Goes to stderr while no trace file
// is set.
void emitLine(const std::string& line)
{
    detail::State& s = detail::state();
    std::FILE* f = s.traceFile != nullptr ? s.traceFile : stderr;
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
}

// The whole line, however long (an I2C configuration write lists 186 bytes).
std::string vformat(const char* fmt, va_list ap)
{
    // Text of up to 511 characters is formatted once, here. For a longer one the first pass only
    // yields the length, and a second pass fills a string of that size.
    char buf[512];
    // The first vsnprintf uses up ap, so the second pass needs its own copy; both ways out release
    // it.
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0 || static_cast<size_t>(n) < sizeof buf)
    {
        va_end(again);
        return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
    }
    // One character more than the text, for the terminator vsnprintf writes; the resize below
    // drops it again.
    std::string text(static_cast<size_t>(n) + 1u, '\0');
    std::vsnprintf(&text[0], text.size(), fmt, again);
    va_end(again);
    text.resize(static_cast<size_t>(n));
    return text;
}
} // namespace

namespace detail
{
const HostMemory* hostMemory = nullptr;

// Adds the closed clock segments to the cycles since the last clock change, in picoseconds: 168
// cycles at 168 MHz are 1000000 ps, returned as 1.0. The product needs 128 bits, since it outgrows
// 64 after some 18 million cycles.
double nowUs()
{
    State& s = state();
    unsigned __int128 ps =
        s.segmentPs + static_cast<unsigned __int128>(s.cycles - s.segmentCycle) * 1000000000000ull / s.hz;
    return static_cast<double>(ps) / 1e6;
}

void runDueEvents()
{
    State& s = state();
    // A handler that gets here again returns at once: the outer loop takes the remaining due
    // events, so handlers never nest.
    if (s.runningEvents)
    {
        return;
    }
    s.runningEvents = true;
    // Queue and time are looked at afresh on each pass, so an event that a handler schedules for
    // the current cycle still runs in this loop.
    while (!s.events.empty() && s.events.earliest().at <= s.cycles)
    {
        // The event leaves the queue before its handler runs, so the handler may schedule its
        // successor without meeting the old entry.
        const Event ev = s.events.take();
        if (ev.target != nullptr)
        {
            ev.target->onEvent(ev.tag, ev.arg);
        }
        else
        {
            takeClosure(s, ev.closure)();
        }
    }
    s.runningEvents = false;
}

// An event asked for in the past is moved to now: at = 100 with the time at 250 is queued for 250.
// Both forms of schedule end here.
EventId enqueue(State& s, Event e)
{
    e.id = s.nextSequence++;
    e.at = std::max(e.at, s.cycles);
    s.events.add(e);
    return e.id;
}

// Queue entries are plain data, so a closure waits in a table and its event carries the slot
// number. Freed slots are used first; the table grows only when every slot is taken.
uint32_t storeClosure(State& s, std::function<void()> fn)
{
    if (s.freeClosures.empty())
    {
        s.closures.push_back(std::move(fn));
        return static_cast<uint32_t>(s.closures.size() - 1);
    }
    const uint32_t slot = s.freeClosures.back();
    s.freeClosures.pop_back();
    s.closures[slot] = std::move(fn);
    return slot;
}

// Call it once per stored closure: a second call would list the slot as free twice, and two later
// closures would share it. The closure is moved out first, so the slot can be reused while it
// runs.
std::function<void()> takeClosure(State& s, uint32_t slot)
{
    std::function<void()> fn = std::move(s.closures[slot]);
    // A moved-from std::function has an unspecified content; null makes the slot definitely empty.
    s.closures[slot] = nullptr;
    s.freeClosures.push_back(slot);
    return fn;
}

// The latest target takes over the name, whereas schedule leaves a name with its first holder.
void addEventTarget(State& s, EventTarget* target)
{
    EventTarget*& known = s.eventTargets[target->eventTargetName()];
    if (known != target)
    {
        known = target;
        s.checkedTargets.clear(); // a name may have changed hands
    }
}

Region* attachRegion(State& s, uint32_t base, uint32_t size, Peripheral* model)
{
    // Rounded up to whole words: a size of 10 bytes gives 3 words, a block of 12 bytes.
    const uint32_t words = (size + 3u) / 4u;
    auto r = std::make_unique<Region>();
    r->base = base;
    r->size = words * 4u;
    r->model = model;
    // Zeroed, and at least one word long, so that even an empty block has a mirror address to be
    // found by in byHost.
    r->storage = std::make_unique<uint32_t[]>(words == 0 ? 1 : words);
    r->mirror = r->storage.get();
    s.byDevice[base] = r.get();
    s.byHost[reinterpret_cast<uintptr_t>(r->mirror)] = r.get();
    s.regions.push_back(std::move(r));
    return s.regions.back().get();
}

// The candidate is the last block that starts at or below the address, one step back from
// upper_bound; its size then decides. With a block of 0x400 bytes at 0x40020000, address
// 0x40020410 is 0x410 into it and gives null.
Region* regionOfDevice(uint32_t address)
{
    State& s = state();
    auto it = s.byDevice.upper_bound(address);
    if (it == s.byDevice.begin())
    {
        return nullptr;
    }
    --it;
    Region* r = it->second;
    return address - r->base < r->size ? r : nullptr;
}

} // namespace detail

// ---- Time -----------------------------------------------------------------------------------------

uint64_t now()
{
    return detail::state().cycles;
}
uint32_t coreClockHz()
{
    return detail::state().hz;
}

// Closes the running segment at the old rate before the new one applies; otherwise cycles already
// spent would be converted at the new clock. 16000 cycles at 16 MHz stay 1 ms whatever follows.
// Zero is ignored because the time conversions divide by hz.
void setCoreClockHz(uint32_t hz)
{
    detail::State& s = detail::state();
    if (hz == 0 || hz == s.hz)
    {
        return;
    }
    s.segmentPs += static_cast<unsigned __int128>(s.cycles - s.segmentCycle) * 1000000000000ull / s.hz;
    s.segmentCycle = s.cycles;
    s.hz = hz;
}

// Rounded down: 1.999 ms reads as 1.
uint64_t nowMs()
{
    detail::State& s = detail::state();
    unsigned __int128 ps =
        s.segmentPs + static_cast<unsigned __int128>(s.cycles - s.segmentCycle) * 1000000000000ull / s.hz;
    return static_cast<uint64_t>(ps / 1000000000ull);
}

uint64_t nowNs()
{
    detail::State& s = detail::state();
    unsigned __int128 ps =
        s.segmentPs + static_cast<unsigned __int128>(s.cycles - s.segmentCycle) * 1000000000000ull / s.hz;
    return static_cast<uint64_t>(ps / 1000ull);
}

// Rounded up, so that a wait is not shorter than asked: 100 ns at 168 MHz are 16.8 cycles and give
// 17. The count holds for the clock at the time of the call.
uint64_t cyclesFromNs(uint64_t ns)
{
    const unsigned __int128 n = static_cast<unsigned __int128>(ns) * coreClockHz();
    return static_cast<uint64_t>((n + 999999999u) / 1000000000u);
}

// ---- Events ---------------------------------------------------------------------------------------

EventId schedule(uint64_t atCycle, std::function<void()> fn)
{
    detail::State& s = detail::state();
    detail::Event e;
    e.at = atCycle;
    // The target stays unset: a null target is how runDueEvents and cancel recognise a closure
    // event.
    e.closure = detail::storeClosure(s, std::move(fn));
    return detail::enqueue(s, e);
}

EventId schedule(uint64_t atCycle, EventTarget* target, uint32_t tag, uint64_t arg)
{
    detail::State& s = detail::state();
    auto& checked = s.checkedTargets;
    // Targets that passed the name check before skip the map lookup.
    if (std::find(checked.begin(), checked.end(), target) == checked.end())
    {
        // emplace keeps an existing entry, so a second target of the same name is reported and
        // stays out of the checked list. Its event is queued all the same.
        auto known = s.eventTargets.emplace(target->eventTargetName(), target);
        if (known.first->second != target)
        {
            diag("events", "two event targets are named %s", target->eventTargetName());
        }
        else
        {
            checked.push_back(target);
        }
    }
    detail::Event e;
    e.at = atCycle;
    e.target = target;
    e.tag = tag;
    e.arg = arg;
    return detail::enqueue(s, e);
}

void cancel(EventId id)
{
    detail::State& s = detail::state();
    detail::Event removed;
    // Id 0 stands for no event. A removed closure event must also give its slot back; the closure
    // returned is simply destroyed.
    if (id != 0 && s.events.remove(id, &removed) && removed.target == nullptr)
    {
        detail::takeClosure(s, removed.closure);
    }
}

// All four values must match. The walk covers the whole queue and keeps the first match; 0 means
// none.
EventId queuedEvent(uint64_t atCycle, EventTarget* target, uint32_t tag, uint64_t arg)
{
    EventId found = 0;
    detail::state().events.forEach(
        [&](const detail::Event& e)
        {
            if (found == 0 && e.at == atCycle && e.target == target && e.tag == tag && e.arg == arg)
            {
                found = e.id;
            }
        });
    return found;
}

// ---- Register bus -----------------------------------------------------------------------------------

uint32_t Peripheral::busRead(uint32_t offset, unsigned size, uint32_t& stored)
{
    // The model is asked for the whole word and the lanes are cut out afterwards: a halfword at
    // offset 6 reads the word at 4 and shifts it by 16. Any side effect of the read therefore
    // concerns the full word.
    const uint32_t v = read(offset & ~3u, stored);
    const unsigned shift = (offset & 3u) * 8u;
    return size >= 4 ? v : (v >> shift) & ((1u << (size * 8u)) - 1u);
}

void Peripheral::busWrite(uint32_t offset, unsigned size, uint32_t value, uint32_t& stored)
{
    if (size >= 4)
    {
        write(offset & ~3u, value, stored);
        return;
    }
    // A narrow store is merged into the stored word: byte 0xAB at offset 5 over 0x11223344 writes
    // 0x1122AB44 at offset 4. The other lanes are written back as stored, so a model where written
    // ones act overrides this, as RegisterBlock does.
    const unsigned shift = (offset & 3u) * 8u;
    const uint32_t mask = ((1u << (size * 8u)) - 1u) << shift;
    write(offset & ~3u, (stored & ~mask) | ((value << shift) & mask), stored);
}

void attach(uint32_t base, uint32_t size, Peripheral* model)
{
    if (detail::Region* r = detail::regionOfDevice(base))
    {
        // Only the model is filled in; the mirror and its values stay, so pointers handed out by
        // mirrorWord remain good.
        if (r->model == nullptr && r->base == base)
        {
            // A scratch block handed out earlier (a register used before its model existed).
            r->model = model;
            return;
        }
        // Reported but still attached: from its base on, the new block hides the older one in
        // lookups.
        diag("bus", "attach at 0x%08" PRIX32 " overlaps the block at 0x%08" PRIX32, base, r->base);
    }
    detail::attachRegion(detail::state(), base, size, model);
}

uint32_t* mirrorWord(uint32_t deviceAddress)
{
    detail::Region* r = detail::regionOfDevice(deviceAddress);
    if (r == nullptr)
    {
        diag("bus", "no register block at 0x%08" PRIX32, deviceAddress);
        return nullptr;
    }
    return r->mirror + (deviceAddress - r->base) / 4u;
}

// ---- Memory ----------------------------------------------------------------------------------------

uint8_t* busMemory(uint32_t address, uint32_t length, const char* who, bool write)
{
    // 64-bit bounds, so that a range at the top of the address space does not wrap: 0xFFFFFFF0 +
    // 0x20 ends at 0x100000010.
    const uint64_t lo = address;
    const uint64_t hi = lo + length;
    using chip::kCcm;
    using chip::kFlash;
    using chip::kSdram;
    // Comes first, so a write to flash is refused even where a resolver would serve the address.
    // Low addresses up to flash's size count as flash too; address 0 itself is left to the checks
    // below.
    if (write && (kFlash.contains(lo, length) || (address != 0 && hi <= kFlash.size)))
    {
        diag(who, "write to flash at 0x%08" PRIX32 " + %" PRIu32, address, length);
        return nullptr;
    }
    const auto& resolver = detail::state().memoryResolver;
    if (kSdram.contains(lo, length))
    {
        if (resolver)
        {
            return resolver(address, length); // an emulated core's own SDRAM
        }
        if (detail::hostMemory == nullptr || !detail::hostMemory->sdramMapped())
        {
            diag(who, "SDRAM at 0x%08" PRIX32 " is not mapped on this host", address);
            return nullptr;
        }
        return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
    }
    // A range that starts below SDRAM and ends inside it would span two memories. One that ends
    // exactly at the base passes.
    if (lo < kSdram.base && hi > kSdram.base)
    {
        diag(who, "bus range 0x%08" PRIX32 " + %" PRIu32 " runs into SDRAM", address, length);
        return nullptr;
    }
    if (kCcm.contains(lo))
    {
        diag(who, "bus address 0x%08" PRIX32 " is core-coupled memory, which only the core reaches", address);
        return nullptr;
    }
    if (resolver)
    {
        uint8_t* p = resolver(address, length);
        if (p == nullptr)
        {
            diag(who, "bus address 0x%08" PRIX32 " + %" PRIu32 " is not memory", address, length);
        }
        return p;
    }
    // Without a resolver the address is used as a host pointer, so the host's map must confirm it.
    // An empty range is checked as one byte.
    if (address == 0 || detail::hostMemory == nullptr ||
        !detail::hostMemory->readable(lo, hi == lo ? lo + 1 : hi))
    {
        diag(who, "bus address 0x%08" PRIX32 " + %" PRIu32 " is not memory", address, length);
        return nullptr;
    }
    if (write && !detail::hostMemory->writable(lo, hi == lo ? lo + 1 : hi))
    {
        diag(who, "write to read-only memory at 0x%08" PRIX32 " + %" PRIu32 " (or to the host's own)",
             address, length);
        return nullptr;
    }
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
}

// ---- Diagnostics and traces --------------------------------------------------------------------------

void diag(const char* model, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string msg = vformat(fmt, ap);
    va_end(ap);
    detail::State& s = detail::state();
    // Kept without the time stamp, which only the emitted line carries; trace lines are kept with
    // theirs.
    s.diagnostics.push_back(std::string(model) + ": " + msg);
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "[%12.3f us] diag ", detail::nowUs());
    emitLine(prefix + s.diagnostics.back());
}

size_t diagCount()
{
    return detail::state().diagnostics.size();
}
const std::vector<std::string>& diagnostics()
{
    return detail::state().diagnostics;
}

void enableTrace(Trace channel, bool on)
{
    detail::state().traceChannels[static_cast<int>(channel)] = on;
}
bool traceOn(Trace channel)
{
    return detail::state().traceChannels[static_cast<int>(channel)];
}

void trace(Trace channel, const char* fmt, ...)
{
    // A channel that is off costs no formatting and records nothing.
    if (!traceOn(channel))
    {
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    const std::string msg = vformat(fmt, ap);
    va_end(ap);
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "[%12.3f us] %s: ", detail::nowUs(), traceName(channel));
    detail::State& s = detail::state();
    s.traceLines.push_back(prefix + msg);
    emitLine(s.traceLines.back());
}

void setTraceFile(std::FILE* f)
{
    detail::state().traceFile = f;
}
const std::vector<std::string>& traceLines()
{
    return detail::state().traceLines;
}

// ---- Execution observer ------------------------------------------------------------------------------

void setExecutionObserver(ExecutionObserver* observer)
{
    // One observer at a time: a new one replaces the last, and null ends the observation.
    detail::state().observer = observer;
}

void noteExceptionEntered(int exceptionNumber)
{
    if (ExecutionObserver* o = detail::state().observer)
    {
        o->exceptionEntered(exceptionNumber);
    }
}

void noteExceptionLeft(int exceptionNumber)
{
    if (ExecutionObserver* o = detail::state().observer)
    {
        o->exceptionLeft(exceptionNumber);
    }
}

void noteContextRuns(const char* name)
{
    if (ExecutionObserver* o = detail::state().observer)
    {
        o->contextRuns(name);
    }
}

// ---- Fault knobs ------------------------------------------------------------------------------------

namespace
{
// Observers get the name alone and ask faultOn or faultValue for the new state, which is stored
// before they are called. An observer must not register another one from here, as that changes the
// list being walked.
void notifyFaultObservers(const std::string& name)
{
    for (const auto& observer : detail::state().faultObservers)
    {
        observer(name);
    }
}
} // namespace

void setFault(const std::string& knob)
{
    // Split at the first '=': "a=b=c" sets a to "b=c". Without one the knob is on with an empty
    // value, and substr with npos below yields the whole text as its name.
    const auto eq = knob.find('=');
    if (eq == std::string::npos)
    {
        detail::state().faults[knob] = "";
    }
    else
    {
        detail::state().faults[knob.substr(0, eq)] = knob.substr(eq + 1);
    }
    notifyFaultObservers(knob.substr(0, eq));
}

void clearFault(const std::string& name)
{
    // Clearing a knob that is not set notifies nobody.
    if (detail::state().faults.erase(name) != 0)
    {
        notifyFaultObservers(name);
    }
}

void onFaultChange(std::function<void(const std::string& name)> observer)
{
    detail::state().faultObservers.push_back(std::move(observer));
}

bool faultOn(const std::string& name)
{
    return detail::state().faults.count(name) != 0;
}

long faultValue(const std::string& name, long fallback)
{
    auto& f = detail::state().faults;
    auto it = f.find(name);
    if (it == f.end() || it->second.empty())
    {
        return fallback;
    }
    char* end = nullptr;
    // Base 0 takes the prefix into account: "0x10" is 16 and "010" is 8. Text left after the
    // number, as in "12ms", gives the fallback.
    const long v = std::strtol(it->second.c_str(), &end, 0);
    return (end != nullptr && *end == '\0') ? v : fallback;
}

// ---- Run control ------------------------------------------------------------------------------------

void onRunEnd(std::function<void()> hook)
{
    detail::state().endHooks.push_back(std::move(hook));
}

void endRun(int status)
{
    detail::State& s = detail::state();
    if (!s.ending)
    {
        // Set before the hooks run: a hook that ends the run itself, or faults, goes straight on
        // to the flushes and the exit instead of starting the hooks again.
        s.ending = true;
        for (auto& hook : s.endHooks)
        {
            hook();
        }
    }
    // _exit does not flush stdio, so buffered output would be lost without these calls.
    std::fflush(stdout);
    std::fflush(stderr);
    if (s.traceFile != nullptr)
    {
        std::fflush(s.traceFile);
    }
    // A build with gcc's --coverage writes its counters at exit, which _exit skips.
    if (__gcov_dump != nullptr)
    {
        __gcov_dump();
    }
    // The status set by failRunOnEnd replaces only a 0: after failRunOnEnd(4), endRun(0) exits
    // with 4 and endRun(3) with 3.
    _exit(status == 0 ? s.failStatus : status);
}

void failRunOnEnd(int status)
{
    detail::state().failStatus = status;
}

bool runEnding()
{
    return detail::state().ending;
}

void firmwareFault(const char* what)
{
    char where[96];
    std::snprintf(where, sizeof where, "firmware fault at %.3f us (cycle %" PRIu64 "): ", detail::nowUs(),
                  now());
    detail::State& s = detail::state();
    // The first fault's message is kept; one raised later, say by an end hook, is printed only. It
    // is stored before endRun, so the hooks can read it.
    if (s.faultMessage.empty())
    {
        s.faultMessage = where + std::string(what);
    }
    std::fprintf(stderr, "vboard: %s%s\n", where, what);
    endRun(3);
}

const std::string& firmwareFaultMessage()
{
    return detail::state().faultMessage;
}
} // namespace vboard
