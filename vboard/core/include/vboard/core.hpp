// The virtual core and the services every peripheral model uses: virtual time in core cycles, one
// time-ordered event queue, interrupt lines into the NVIC model, the register bus, diagnostics,
// traces and fault knobs. Host code only; single-threaded by construction (exactly one context of
// the firmware runs at a time, and models run inside it at delivery points).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vboard
{
// ---- Virtual time -------------------------------------------------------------------------------
// Core cycles since reset. Advances by a small fixed cost at each register access and kernel call,
// and jumps to the next event whenever the core waits.
uint64_t now();
// The core clock the RCC model has configured (16 MHz HSI after reset).
uint32_t coreClockHz();
void setCoreClockHz(uint32_t hz);
// Virtual milliseconds since reset at the current core clock history (exact, integer).
uint64_t nowMs();
// Virtual nanoseconds since reset (exact up to rounding down; for waveforms and timelines).
uint64_t nowNs();
// Cycles that correspond to a duration at the current core clock.
uint64_t cyclesFromNs(uint64_t ns);
// Fixed costs of the delivery points: a register access, and a kernel call or barrier (cycles).
constexpr uint32_t kRegisterAccessCycles = 4;
constexpr uint32_t kDeliveryPointCycles = 8;

// ---- Events -------------------------------------------------------------------------------------
// Runs fn when virtual time reaches atCycle. Events at the same cycle run in the order scheduled.
using EventId = uint64_t;
EventId schedule(uint64_t atCycle, std::function<void()> fn);
// An event as data, which a snapshot can save: the target (found again by its name when a saved
// queue is restored), a tag the target defines and one argument. Models schedule these; closures
// are for front-ends, whose events are not part of the board's state.
class EventTarget
{
public:
    virtual ~EventTarget() = default;
    // Unique within a machine ("I2C2", "GPIOD", "TIM4", ...).
    virtual const char* eventTargetName() const = 0;
    virtual void onEvent(uint32_t tag, uint64_t arg) = 0;
};
EventId schedule(uint64_t atCycle, EventTarget* target, uint32_t tag, uint64_t arg = 0);
void cancel(EventId id); // no effect on an event that already ran or was cancelled
// The id of a queued data event with exactly these fields, or 0 (a model taking back the event a
// restored queue holds for it).
EventId queuedEvent(uint64_t atCycle, EventTarget* target, uint32_t tag, uint64_t arg);

// ---- Interrupt lines (device interrupt numbers, 0..90) -------------------------------------------
void raiseIrq(int irqn); // sets the line pending in the NVIC model
void clearIrq(int irqn); // clears the pending state
// How many times an exception (number IRQn + 16) has been entered since reset.
uint64_t exceptionsTaken(int exceptionNumber);

// ---- Register bus -------------------------------------------------------------------------------
// A model serves a block of device addresses. stored is the cell's raw value in the mirror.
class Peripheral
{
public:
    virtual ~Peripheral() = default;
    // Value the firmware reads at offset (default: the stored value).
    virtual uint32_t read(uint32_t offset, uint32_t stored) { return (void)offset, stored; }
    // A firmware write at offset; the model decides what is stored (default: the value itself).
    virtual void write(uint32_t offset, uint32_t value, uint32_t& stored) { (void)offset, stored = value; }
    // A bus access as it reaches the block: size 1, 2 or 4 bytes at byte offset (naturally aligned),
    // the value in the low bits. A narrow store changes only its byte lanes. The defaults map an
    // access onto the word interface above: a narrow read shifts the word, a narrow store merges its
    // lanes into stored. A model with declared registers overrides both.
    virtual uint32_t busRead(uint32_t offset, unsigned size, uint32_t& stored);
    virtual void busWrite(uint32_t offset, unsigned size, uint32_t value, uint32_t& stored);
};
// Attaches a model to [base, base + size). The mirror is zero-filled, word-aligned host memory that
// lives for the whole run; its address is what twhook::periph(base) returns.
void attach(uint32_t base, uint32_t size, Peripheral* model);
// Host pointer to the mirror cell of a device address (for models that keep state in the mirror).
uint32_t* mirrorWord(uint32_t deviceAddress);

// ---- Memory ------------------------------------------------------------------------------------
// Host pointer for a 32-bit bus address used by a bus master (DMA2D, LTDC scan-out): SDRAM at
// 0xD0000000 (16 MiB, a fixed host mapping) or any other host address below 4 GiB (static tables of
// the non-PIE firmware). Returns nullptr and reports a diagnostic when the range cannot be served
// (the CCM data RAM at 0x10000000 never is: only the core reaches it);
// a range to be written must not be flash (0x08000000, 2 MiB, and its alias at 0) nor, on the host,
// read-only memory (the image's code and constants, which are flash on the board): the chip's AHB
// answers such a write with an error.
uint8_t* busMemory(uint32_t address, uint32_t length, const char* who, bool write = false);

// ---- Write watches (SDRAM as the simulator maps it) ----------------------------------------------
// A bus master that keeps references into memory instead of copies (the LTDC's scanned lines, the
// panel's image) holds the pages they lie in: a held page is read-only, and the first write into it,
// by the firmware or a model, calls beforeWrite of every watcher that holds it before the write
// lands; the page is then writable again and no longer held. Only the simulator's own SDRAM mapping
// can be watched: not an emulated core's memory, nor the browser's.
class WriteWatcher
{
public:
    virtual ~WriteWatcher();
    // [begin, end) (one page) is about to be written: copy what is still needed of it. Runs inside
    // the signal handler of the write: no allocation, no locks, no events. True when the watcher has
    // copied everything it referenced and lets go of all its pages.
    virtual bool beforeWrite(const uint8_t* begin, const uint8_t* end) = 0;
};
// Whether the current machine's SDRAM can be watched.
bool writeWatchAvailable();
struct HostRange
{
    const uint8_t* begin;
    const uint8_t* end;
};
// The watcher holds exactly the SDRAM pages that the ranges touch from now on (ranges outside SDRAM
// are ignored); the pages it held before and holds no longer are let go.
void holdPages(WriteWatcher* watcher, const HostRange* ranges, size_t count);
// Whether the watcher holds every page of [begin, end).
bool holdsPages(const WriteWatcher* watcher, const uint8_t* begin, const uint8_t* end);

// ---- Diagnostics (misuse detected by a model: counted and traced, never fatal) --------------------
void diag(const char* model, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
size_t diagCount();
const std::vector<std::string>& diagnostics();

// ---- Traces ------------------------------------------------------------------------------------
// Rcc, Gpio and Fmc are spelled so that they cannot meet the device header's RCC, GPIOx and FMC
// macros; the line prefixes are the upper-case names.
enum class Trace
{
    I2C,
    LTDC,
    DMA2D,
    IRQ,
    Rcc,  // clock tree: oscillators, PLLs, over-drive, SYSCLK switch, bus and pixel clocks
    Gpio, // pin configuration and output levels
    Fmc   // SDRAM commands and the refresh count
};
constexpr int kTraceChannelCount = 7;
void enableTrace(Trace channel, bool on = true);
bool traceOn(Trace channel);
// One line, prefixed with the virtual time in microseconds and the channel name.
void trace(Trace channel, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void setTraceFile(std::FILE* f); // default stderr
// Every trace line of the run so far (for tests).
const std::vector<std::string>& traceLines();

// ---- Execution observer -------------------------------------------------------------------------
// What the core runs, for waveform and timeline probes: an exception entered or left (exception
// number IRQn + 16) and the thread-mode context that runs (its name as the kernel port gave it; the
// reset context is "main"). Whoever carries out exceptions and context switches reports them here.
struct ExecutionObserver
{
    virtual ~ExecutionObserver() = default;
    virtual void exceptionEntered(int exceptionNumber) = 0;
    virtual void exceptionLeft(int exceptionNumber) = 0;
    virtual void contextRuns(const char* name) = 0;
};
void setExecutionObserver(ExecutionObserver* observer); // nullptr: none
void noteExceptionEntered(int exceptionNumber);
void noteExceptionLeft(int exceptionNumber);
void noteContextRuns(const char* name);

// ---- Fault knobs -------------------------------------------------------------------------------
// Named knobs ("i2c-nack", "i2c-stuck", "i2c-arbitration", "i2c-bus-error", "touch-absent", "gt911",
// "touch-garbage", "dma2d-error=N", "ltdc-underrun"); a knob may carry a value after '='. A knob may
// be switched on and off at any time of a run; models read it when it matters, and a model that
// keeps the fault in its own state follows the switch through an observer.
void setFault(const std::string& knob);
void clearFault(const std::string& name); // name without a value; no effect when it is off
// Called with the knob's name after each setFault and clearFault.
void onFaultChange(std::function<void(const std::string& name)> observer);
bool faultOn(const std::string& name);
long faultValue(const std::string& name, long fallback);

// ---- Run control -------------------------------------------------------------------------------
// Called by a front-end at a delivery point to end the run: outputs are written by the registered
// end hooks, then the process leaves with _exit(status).
void onRunEnd(std::function<void()> hook);
[[noreturn]] void endRun(int status);
// A failure found while the run goes on or ends (an output that could not be written): a run that
// would end with status 0 ends with this status instead.
void failRunOnEnd(int status);
// Whether the run is ending (its end hooks are running).
bool runEnding();
// A firmware fault (fault handler, kernel assertion, unexpected interrupt): message with the virtual
// time on stderr, then endRun(3).
[[noreturn]] void firmwareFault(const char* what);
// The fault's message as printed (without the "vboard: " prefix) while its run ends; empty otherwise.
const std::string& firmwareFaultMessage();
// From now on a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE) ends the process with the line
// "<prefix> (<signal>) at T ms of virtual time (cycle N)" and this status: the simulator reports
// it as a firmware fault (status 3; its firmware is linked in), the emulator as an error of its own.
void reportCrashes(const char* prefix, int status);
} // namespace vboard
