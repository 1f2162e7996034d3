// Internal state of the virtual core, shared by its units. Each Machine owns one; the units act on
// the current machine's (created on first use when none is current: before main, static
// constructors of the firmware may already touch registers).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <memory>

#include "device/irqn.h"
#include "device/tw_host_hook.h"
#include "vboard/chip.hpp"
#include "vboard/core.hpp"
#include "vboard/sdram_bus.hpp"
#include "vboard/state.hpp"

namespace vboard::detail
{
using chip::kExceptionCount;
using chip::kExcHardFault;
using chip::kExcNmi;
using chip::kExcPendSV;
using chip::kExcSysTick;
static_assert(chip::kDeviceIrqCount == TW_DEVICE_IRQ_COUNT, "the device header and the chip agree");

struct Exception
{
    bool enabled = false;
    bool pending = false;
    bool active = false;
    uint8_t priority = 0; // priority byte (top 4 bits implemented)
    uint64_t taken = 0;
};

struct Region
{
    uint32_t base = 0;
    uint32_t size = 0;
    Peripheral* model = nullptr; // null: a scratch block for an address no model serves
    uint32_t* mirror = nullptr;
    std::unique_ptr<uint32_t[]> storage; // owns mirror
};

// An event is either data (target, tag, arg: saveable) or a front-end's closure, held in a slot of
// the queue's own (closure). Plain data either way: queueing one allocates nothing.
struct Event
{
    uint64_t at = 0;
    EventId id = 0; // also its place among the events of the same cycle
    EventTarget* target = nullptr;
    uint64_t arg = 0;
    uint32_t tag = 0;
    uint32_t closure = 0;
};

// The pending events, ordered by (cycle, id). A handful are pending at any time (one a model and
// the front-end's heartbeat), so a sorted array beats a tree: the earliest sits at the end, taking
// it is a pop, queueing one moves the few that lie after it.
class EventQueue
{
public:
    bool empty() const { return events_.empty(); }
    size_t size() const { return events_.size(); }
    const Event& earliest() const { return events_.back(); }
    // Removes and returns the earliest event.
    Event take()
    {
        const Event e = events_.back();
        events_.pop_back();
        return e;
    }
    void add(const Event& e)
    {
        auto it = events_.end();
        while (it != events_.begin() && before(*(it - 1), e))
        {
            --it;
        }
        events_.insert(it, e);
    }
    // Takes the event out; false when none has that id.
    bool remove(EventId id, Event* removed = nullptr)
    {
        for (auto it = events_.begin(); it != events_.end(); ++it)
        {
            if (it->id == id)
            {
                if (removed != nullptr)
                {
                    *removed = *it;
                }
                events_.erase(it);
                return true;
            }
        }
        return false;
    }
    void clear() { events_.clear(); }
    // Calls f(event) for every pending event, earliest first.
    template <typename F>
    void forEach(F f) const
    {
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
        {
            f(*it);
        }
    }

private:
    static bool before(const Event& a, const Event& b) { return a.at != b.at ? a.at < b.at : a.id < b.id; }
    std::vector<Event> events_; // latest first
};

// The core's own models (System Control Space, DWT), owned by the state.
class CoreModel : public Peripheral, public Saveable
{
};

struct State
{
    // Time.
    uint64_t cycles = 0;
    uint32_t hz = 16000000;
    uint64_t segmentCycle = 0;       // cycle at the last clock change
    unsigned __int128 segmentPs = 0; // picoseconds since reset at segmentCycle

    // Events, ordered by (cycle, sequence); the closures of the queued ones by slot (0: none).
    EventQueue events;
    std::vector<std::function<void()>> closures = std::vector<std::function<void()>>(1);
    std::vector<uint32_t> freeClosures;
    uint64_t nextSequence = 1;
    bool runningEvents = false;

    // Register bus.
    std::vector<std::unique_ptr<Region>> regions;
    std::map<uint32_t, Region*> byDevice; // by base address
    std::map<uintptr_t, Region*> byHost;  // by mirror host address

    // Exceptions.
    Exception exc[kExceptionCount];
    int pendingCount = 0;
    uint64_t pendingBits[(kExceptionCount + 63) / 64] = {}; // exception e pending: bit e
    std::vector<int> active;                                // nesting, innermost last
    uint32_t primask = 0;
    uint32_t basepri = 0;
    uint32_t prigroup = 0;
    const twhook::Handler* vectors = nullptr;
    unsigned vectorCount = 0;
    void (*threadModeReturnHook)() = nullptr;

    // Diagnostics, traces, faults, run end.
    std::vector<std::string> diagnostics;
    bool traceChannels[kTraceChannelCount] = {};
    std::FILE* traceFile = nullptr;
    std::vector<std::string> traceLines;
    std::string faultMessage; // the firmware fault that ends the run
    std::map<std::string, std::string> faults;
    std::vector<std::function<void(const std::string&)>> faultObservers;
    std::vector<std::function<void()>> endHooks;
    ExecutionObserver* observer = nullptr;
    bool ending = false;
    int failStatus = 0; // failRunOnEnd

    // Memory of an emulated core (flash, SRAM, CCM, SDRAM) for bus masters; empty on the simulator.
    std::function<uint8_t*(uint32_t, uint32_t)> memoryResolver;
    // The FMC's SDRAM as a shared bus with its timing (switched on by the emulator only).
    sdram::Bus sdramBus;

    // Event targets by name, for restoring a saved queue (changed through addEventTarget only), and
    // the targets already found there under their name (what schedule checks first).
    std::map<std::string, EventTarget*> eventTargets;
    std::vector<const EventTarget*> checkedTargets;

    // The core's own register blocks; plain serves the scratch blocks (what is stored reads back).
    std::unique_ptr<CoreModel> scs;
    std::unique_ptr<CoreModel> dwt;
    Peripheral plain;
};

// The current machine's state (the hot path: one load and a test).
extern State* currentState;
State& defaultState();
inline State& state()
{
    State* s = currentState;
    return s != nullptr ? *s : defaultState();
}

// Makes target known by its name for restoring a saved queue (the last one named so wins).
void addEventTarget(State& s, EventTarget* target);
// Queues an event for its cycle (not before now) with the next sequence number, which it returns.
EventId enqueue(State& s, Event e);
// Puts a closure into a free slot of the queue's (the slot's number).
uint32_t storeClosure(State& s, std::function<void()> fn);
// Takes a queued closure out of its slot (the slot is free again).
std::function<void()> takeClosure(State& s, uint32_t slot);

// Runs every event that is due (not re-entrant: an event that touches a register does not run
// further events or interrupts from inside itself).
void runDueEvents();
// Takes every exception that may preempt now, most urgent first, and calls the thread-mode return
// hook after returning to thread mode.
void deliver();
// A delivery point with its cost.
void deliveryPoint(uint32_t cost);

// Bookkeeping of an exception entry and return, shared by both ways of taking one.
void markEntered(int exceptionNumber);
void markReturned(int exceptionNumber);
int selectTakeable();
Region* regionOfDevice(uint32_t address);

// An access of size bytes at offset into a block, as the model behind it sees it.
inline uint32_t busReadRegion(Region& r, uint32_t offset, unsigned size)
{
    Peripheral* m = r.model != nullptr ? r.model : &state().plain;
    return m->busRead(offset, size, r.mirror[offset / 4u]);
}
inline void busWriteRegion(Region& r, uint32_t offset, unsigned size, uint32_t value)
{
    Peripheral* m = r.model != nullptr ? r.model : &state().plain;
    m->busWrite(offset, size, value, r.mirror[offset / 4u]);
}

void pend(int exceptionNumber);
void unpend(int exceptionNumber);
int executionPriority();
int groupPriority(int exceptionNumber);
int currentException();

// The System Control Space model (SysTick, NVIC, SCB, FPU) at 0xE000E000, and the data watchpoint
// and trace unit (its cycle counter) at 0xE0001000.
std::unique_ptr<CoreModel> makeSystemControlSpace();
std::unique_ptr<CoreModel> makeDwt();
// Reset state of the exception model; scsMirror is the System Control Space's register mirror.
void initExceptions(State& s, uint32_t* scsMirror);
Region* attachRegion(State& s, uint32_t base, uint32_t size, Peripheral* model);

double nowUs();

// ---- Write watches ---------------------------------------------------------------------------------
// Serves a write fault at address when it falls into a held SDRAM page (the page is writable again
// when this returns true); false for any other fault.
bool writeWatchFault(const void* address);
// Makes sure the process's one fault handler is installed (it serves write watches first).
void installWriteFaultHandler();

// ---- What the host offers the bus masters ----------------------------------------------------------
// Registered by the host seam of the simulator (its fixed SDRAM mapping, the firmware's static
// tables in host memory); none on the emulator, whose core serves all memory (memoryResolver).
struct HostMemory
{
    bool (*sdramMapped)();
    bool (*readable)(uint64_t lo, uint64_t hi);
    bool (*writable)(uint64_t lo, uint64_t hi);
};
extern const HostMemory* hostMemory;

// ---- What differs between hosts (one unit per kind of host, in the host seam) -------------------
// SDRAM keeps its real address, because the firmware holds frame-buffer addresses as 32-bit numbers.
constexpr uint32_t kSdramBase = chip::kSdram.base;
constexpr uint32_t kSdramSize = chip::kSdram.size;
// Gives SDRAM its address on this host, once (sdramMapped); false when the host cannot. The host unit
// asks before any static constructor of the firmware runs.
bool mapSdram();
bool sdramMapped();
// Whether host memory [lo, hi) below 4 GiB is readable (static tables of the firmware).
bool hostReadable(uint64_t lo, uint64_t hi);
// Whether host memory [lo, hi) below 4 GiB may be written (not the image's code and constants).
bool hostWritable(uint64_t lo, uint64_t hi);
} // namespace vboard::detail
