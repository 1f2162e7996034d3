// Model of the time-base part of an STM32F4 timer (TIM4, a general-purpose timer; TIM7, a basic
// one): an up-counter clocked by the APB1 timer clock through the prescaler, counting 0..ARR and
// raising the update flag (and, with UIE, the interrupt) at each overflow. The prescaler is loaded
// at update events (UG or overflow), ARR directly or at the update with ARPE. ARR = 0 blocks the
// counter, as on the chip. Counting modes other than edge-aligned up and slave modes are reported
// as not modelled. Host code.
#pragma once

#include <cstdint>

#include "vboard/core.hpp"
#include "vboard/rcc.hpp"
#include "vboard/regblock.hpp"
#include "vboard/state.hpp"

namespace vboard
{
class Rcc;

class Timer : public RegisterBlock, public EventTarget, public Saveable
{
public:
    static constexpr uint32_t kSize = 0x400u;

    Timer(const char* name, uint32_t base, int irqn, PeriphClock clock, bool basic, Rcc& rcc);
    void reset();

    bool accessAllowed(uint32_t offset, bool write, uint32_t word) override;
    const char* eventTargetName() const override { return name_; }
    void onEvent(uint32_t tag, uint64_t arg) override;
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;
    // Queues the overflow event a restored timer had pending.
    void resumeEvents();

    uint32_t base() const { return base_; }
    // ---- Backdoor -------------------------------------------------------------------------------
    uint32_t counter();
    uint64_t updates() const { return updates_; } // update events since reset
    bool running() const;
    // Counter clock in Hz: timer clock / (PSC + 1), 0 while the timer's clock is off.
    uint64_t countClockHz() const;

private:
    void settle();     // brings cnt_ up to now
    void reschedule(); // the next overflow event
    void clockChanged();
    void updateEvent(bool fromOverflow);
    uint64_t cyclesForTicks(uint64_t ticks) const;

    const char* name_;
    uint32_t base_;
    int irqn_;
    PeriphClock clock_;
    Rcc& rcc_;

    void scheduleOverflow(uint64_t at);

    uint32_t activeArr_ = 0xFFFF; // auto-reload in effect (ARR, or its preload at the update with ARPE)
    uint32_t activePsc_ = 0;      // prescaler in effect (loaded at update events)
    uint32_t cnt_ = 0;
    uint64_t anchor_ = 0; // cycle at which cnt_ was exact
    uint64_t coreHz_ = 0; // rates the anchor was taken at
    uint64_t timerHz_ = 0;
    ModelEvent overflow_;
    uint64_t updates_ = 0;
};
} // namespace vboard
