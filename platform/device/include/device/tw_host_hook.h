// The one narrow seam between platform code and the virtual board (host substrate only).
// Implemented by vboard/core; nothing else in platform/ knows the virtual board exists.
#pragma once

#include <cstdint>

namespace twhook
{
// Register access by the host address of a register cell (a tw_dev::Reg inside a mirror block).
// Both are delivery points: pending interrupts that may preempt are taken after the access.
uint32_t read(const volatile void* reg);
void write(volatile void* reg, uint32_t value);

// Host address of the mirror that holds the register block at a device address. An address no
// model serves is reported as a diagnostic and answered with a scratch block.
void* periph(uint32_t deviceAddress);

// A delivery point without a register access (kernel calls, explicit barriers).
void deliveryPoint();

// Wait for an interrupt (__WFI, idle task, tick polling): virtual time jumps to the next event,
// which is run, and pending interrupts are taken. Returns after at least one event or interrupt.
void waitForInterrupt();

// ---- Core registers that are not memory-mapped (the CMSIS intrinsics) ----------------------------
// Lowering a mask is a delivery point; raising one is not (nothing can become deliverable).
uint32_t getPrimask();
void setPrimask(uint32_t value);
uint32_t getBasepri();
void setBasepri(uint32_t value);
// Exception number of the running handler (IRQn + 16), 0 in thread mode.
uint32_t getIpsr();

// ---- Vector table -------------------------------------------------------------------------------
// The handlers the core dispatches through, indexed by exception number (IRQn + 16); a null entry
// is a reserved vector. Installed once by the start-up code before any interrupt can be taken.
using Handler = void (*)();
void setVectorTable(const Handler* handlers, unsigned count);

// ---- Execution contexts (kernel host port) ------------------------------------------------------
// A context is the carrier of one kernel task: exactly one context runs at a time, and control
// passes between them only through switchTo, so execution stays sequential and deterministic.
// Context 0 is the reset context (main).
using ContextEntry = void (*)(void* argument);
// A new context that will start in entry(argument) the first time it is switched to.
unsigned createContext(ContextEntry entry, void* argument);
// Hands the core to context `to` and returns when this context is switched to again.
void switchTo(unsigned to);
unsigned currentContext();
// The name of the task a context carries, for the virtual board's waveforms and timelines.
void nameContext(unsigned context, const char* name);
// Called each time the core returns to thread mode after exceptions (the point where the hardware
// would unstack the next task's frame). The kernel port switches contexts here.
void setThreadModeReturnHook(void (*hook)());

// A firmware fault (kernel assertion, unexpected interrupt, fault handler): the run ends with a
// message that names it and the virtual time, exit status 3.
[[noreturn]] void fault(const char* what);
} // namespace twhook
