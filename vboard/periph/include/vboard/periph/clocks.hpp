// Models of the reset and clock control (RCC), the power controller (PWR) and the flash interface
// (FLASH) of the STM32F429: oscillator and PLL ready bits with their start-up times, the SYSCLK
// switch, the bus and timer clocks, the PLLSAI and the LTDC pixel clock, the peripheral clock gates,
// the regulator scale with over-drive and the flash wait states. Every change of the clock tree sets
// the virtual core's clock (HCLK) and tells the observers; an operating point the chip does not
// allow (too few wait states, 180 MHz without over-drive, an APB bus above its limit) is a
// diagnostic. Trace::Rcc shows each oscillator and PLL getting ready, the over-drive, every SYSCLK
// switch, every change of the bus clocks and of the LTDC pixel clock (one line each, when it takes
// effect). Host code; runs inside the virtual core's delivery points.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "vboard/chip.hpp"
#include "vboard/core.hpp"
#include "vboard/rcc.hpp"
#include "vboard/regblock.hpp"
#include "vboard/state.hpp"

namespace vboard
{
class Pwr;
class Flash;

class Rcc : public RegisterBlock, public EventTarget, public Saveable
{
public:
    static constexpr uint32_t kBase = chip::kRccBase;
    static constexpr uint32_t kSize = 0x400u;
    // The board's crystal and the chip's internal oscillator.
    static constexpr uint32_t kHseHz = 25000000u;
    static constexpr uint32_t kHsiHz = 16000000u;
    // Start-up and lock times, ns.
    uint64_t hseStartupNs = 1000000;
    uint64_t pllLockNs = 100000;

    Rcc();
    void link(Pwr* pwr, Flash* flash);
    // Power-on state: HSI drives everything at 16 MHz, every gate closed.
    void reset();

    const char* eventTargetName() const override { return "RCC"; }
    void onEvent(uint32_t tag, uint64_t arg) override;
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;
    // Queues the oscillator and PLL start-ups a restored RCC had in progress.
    void resumeEvents();

    uint32_t reg(uint32_t offset) const { return value(offset); }
    bool clockOn(PeriphClock clock) const;
    // Gate bit `bit` of the enable register at `offset` (AHB1ENR 0x30 ... APB2ENR 0x44).
    bool gateOn(uint32_t offset, uint32_t bit) const { return (reg(offset) & bit) != 0u; }

    uint32_t sysclkHz() const;
    uint32_t hclkHz() const;
    uint32_t pclk1Hz() const;
    uint32_t pclk2Hz() const;
    uint32_t apb1TimerHz() const;
    uint32_t ltdcPixelHz() const;

    // Called after every change of a bus clock or gate.
    void onChange(std::function<void()> fn) { observers_.push_back(std::move(fn)); }
    // Re-evaluates the operating point (PWR and FLASH call this when they change).
    void checkOperatingPoint();

protected:
    void unmappedWrite(uint32_t offset, uint32_t word) override;

private:
    // The start-ups that end with an event; the event's tag and its index in starts_.
    enum Start : uint32_t
    {
        kHse,
        kMainPll,
        kPllSai,
        kStartCount
    };
    void writeCr(uint32_t old);
    void startUp(Start which, uint64_t at);
    void stopStart(Start which);
    void written();
    void setReady(uint32_t readyBit, bool on);
    void trySwitch();
    void changed();
    // Traces the clocks that differ from the last ones traced; baseline() takes them silently.
    void traceClocks();
    void baseline();
    uint32_t pllInputHz() const;
    uint64_t vcoHz(uint32_t cfgOffset) const;
    bool sourceReady(uint32_t sw) const;

    Pwr* pwr_ = nullptr;
    Flash* flash_ = nullptr;
    ModelEvent starts_[kStartCount];
    std::vector<std::function<void()>> observers_;
    std::set<std::string> violations_;
    struct Clocks
    {
        uint32_t sws, sysclk, hclk, pclk1, pclk2, pixel;
    };
    Clocks traced_ = {};
};

class Pwr : public RegisterBlock, public EventTarget, public Saveable
{
public:
    static constexpr uint32_t kBase = chip::kPwrBase;
    static constexpr uint32_t kSize = 0x400u;
    uint64_t overdriveReadyNs = 50000;

    explicit Pwr(Rcc& rcc);
    void reset();
    bool accessAllowed(uint32_t offset, bool write, uint32_t word) override;
    const char* eventTargetName() const override { return "PWR"; }
    void onEvent(uint32_t tag, uint64_t arg) override;
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;
    void resumeEvents();

    // Regulator scale in effect: 1, 2 or 3 (scale 3 while the main PLL is off).
    int voltageScale() const;
    bool overdriveActive() const { return (value(0x04) & kOdswrdy) != 0u; }

    static constexpr uint32_t kOdrdy = 1u << 16;
    static constexpr uint32_t kOdswrdy = 1u << 17;

private:
    void writeCr(uint32_t old);
    void scheduleReady(uint32_t tag);

    Rcc& rcc_;
    ModelEvent event_; // tag 0: ODRDY, 1: ODSWRDY
};

class Flash : public RegisterBlock, public Saveable
{
public:
    static constexpr uint32_t kBase = chip::kFlashIfBase;
    static constexpr uint32_t kSize = 0x400u;

    explicit Flash(Rcc& rcc);
    void reset() { resetRegisters(); }
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;

    uint32_t waitStates() const { return acr() & 0xFu; }
    uint32_t acr() const { return value(0x00); }

protected:
    void unmappedWrite(uint32_t offset, uint32_t word) override;

private:
    Rcc& rcc_;
};
} // namespace vboard
