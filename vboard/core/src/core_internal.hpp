// Internal state of the virtual core, shared by its units. One instance per process, created on
// first use (before main: static constructors of the firmware may already touch registers).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/irqn.h"
#include "device/tw_host_hook.h"
#include "vboard/core.hpp"

namespace vboard::detail
{
constexpr int kExceptionCount = 16 + TW_DEVICE_IRQ_COUNT;
constexpr int kExcNmi = 2;
constexpr int kExcHardFault = 3;
constexpr int kExcPendSV = 14;
constexpr int kExcSysTick = 15;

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
};

struct Event
{
    EventId id;
    std::function<void()> fn;
};

struct State
{
    // Time.
    uint64_t cycles = 0;
    uint32_t hz = 16000000;
    uint64_t segmentCycle = 0;       // cycle at the last clock change
    unsigned __int128 segmentPs = 0; // picoseconds since reset at segmentCycle

    // Events, ordered by (cycle, sequence).
    std::map<std::pair<uint64_t, uint64_t>, Event> events;
    std::unordered_map<EventId, std::pair<uint64_t, uint64_t>> eventKeys;
    uint64_t nextSequence = 1;
    bool runningEvents = false;

    // Register bus.
    std::map<uint32_t, Region*> byDevice; // by base address
    std::map<uintptr_t, Region*> byHost;  // by mirror host address

    // Exceptions.
    Exception exc[kExceptionCount];
    int pendingCount = 0;
    std::vector<int> active; // nesting, innermost last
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

    // Memory of an emulated core (flash, SRAM, CCM) for bus masters; empty on the simulator.
    std::function<uint8_t*(uint32_t, uint32_t)> memoryResolver;
};

State& state();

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

void pend(int exceptionNumber);
void unpend(int exceptionNumber);
int executionPriority();
int groupPriority(int exceptionNumber);
int currentException();

// The System Control Space model (SysTick, NVIC, SCB, FPU) at 0xE000E000.
Peripheral* systemControlSpace();
// Reset state of the exception model; scsMirror is the System Control Space's register mirror.
void initExceptions(uint32_t* scsMirror);
void attachRegion(uint32_t base, uint32_t size, Peripheral* model);
// The data watchpoint and trace unit (its cycle counter) at 0xE0001000.
void attachDwt();

double nowUs();

// ---- What differs between hosts (one unit per kind of host) ---------------------------------------
// SDRAM keeps its real address, because the firmware holds frame-buffer addresses as 32-bit numbers.
constexpr uint32_t kSdramBase = 0xD0000000u;
constexpr uint32_t kSdramSize = 16u * 1024u * 1024u;
// Gives SDRAM its address on this host, once (sdramMapped); false when the host cannot. The host unit
// asks before any static constructor of the firmware runs.
bool mapSdram();
bool sdramMapped();
// Whether host memory [lo, hi) below 4 GiB is readable (static tables of the firmware).
bool hostReadable(uint64_t lo, uint64_t hi);
// Whether host memory [lo, hi) below 4 GiB may be written (not the image's code and constants).
bool hostWritable(uint64_t lo, uint64_t hi);
} // namespace vboard::detail
