// What an instruction-set core needs of the virtual core (the emulated Cortex-M4F of tarnwick-emu):
// the same time line, event queue, register bus and exception model that the host contexts of
// tarnwick-sim use, with the taking of an exception left to the caller. Whether and which exception
// is taken is decided here for both executables; the emulator only builds and unwinds the stacked
// frames. Host code; single-threaded.
#pragma once

#include <cstdint>
#include <functional>

#include "vboard/core.hpp"

namespace vboard::cpu
{
// ---- Time -----------------------------------------------------------------------------------------
// Cycles the core has executed; no event runs (the caller runs them at its delivery points).
void advance(uint64_t cycles);
// The cycle counter itself, for a core that counts every translated block (the hot path).
uint64_t& cycles();
// Cycle of the earliest scheduled event, or UINT64_MAX when none is scheduled.
uint64_t nextEventCycle();
// Runs every event that is due now.
void runDueEvents();

// ---- Register bus -----------------------------------------------------------------------------------
// A register access by the core of size 1, 2 or 4 bytes: its cost, the events that are due, then
// the model with the access's size and byte offset. False when no model serves the address (the
// caller reports the bus fault). cost: cycles of the access, by default the virtual core's flat
// figure; a core that models its buses passes what the peripheral's bus takes.
bool busRead(uint32_t address, unsigned size, uint32_t& value, uint32_t cost = kRegisterAccessCycles);
bool busWrite(uint32_t address, unsigned size, uint32_t value, uint32_t cost = kRegisterAccessCycles);

// ---- Exceptions ---------------------------------------------------------------------------------
// The core's masks as its last instruction left them.
void setMasks(uint32_t primask, uint32_t basepri);
// The exception (number IRQn + 16) that would be taken now, or -1.
int takeable();
// Sets an exception pending (SVCall from an SVC instruction); whether it may preempt what runs now.
void pend(int exception);
bool canPreempt(int exception);
// Bookkeeping of an exception entry (pending -> active, counted, traced) and of its return.
void entered(int exception);
void returned(int exception);
// Innermost active exception, 0 in thread mode; number of active exceptions.
int activeException();
unsigned activeCount();

// ---- Memory seen by the bus masters -----------------------------------------------------------------
// Serves the ranges that are not SDRAM (flash, SRAM, CCM of the emulated core) instead of host
// addresses; returns nullptr when the range is not memory. SDRAM stays the fixed host mapping.
using MemoryResolver = std::function<uint8_t*(uint32_t address, uint32_t length)>;
void setMemoryResolver(MemoryResolver resolver);
} // namespace vboard::cpu
