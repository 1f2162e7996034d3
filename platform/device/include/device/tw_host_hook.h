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
} // namespace twhook
