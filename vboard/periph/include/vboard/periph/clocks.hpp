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

#include "vboard/core.hpp"
#include "vboard/rcc.hpp"

namespace vboard
{
class Pwr;
class Flash;

class Rcc : public Peripheral
{
public:
    static constexpr uint32_t kBase = 0x40023800u;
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

    uint32_t read(uint32_t offset, uint32_t stored) override;
    void write(uint32_t offset, uint32_t value, uint32_t& stored) override;

    uint32_t reg(uint32_t offset) const { return regs_[offset / 4u]; }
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

private:
    void setReady(uint32_t readyBit, bool on);
    void trySwitch();
    void changed();
    // Traces the clocks that differ from the last ones traced; baseline() takes them silently.
    void traceClocks();
    void baseline();
    uint32_t pllInputHz() const;
    uint64_t vcoHz(uint32_t cfgOffset) const;
    bool sourceReady(uint32_t sw) const;

    uint32_t regs_[kSize / 4u] = {};
    Pwr* pwr_ = nullptr;
    Flash* flash_ = nullptr;
    EventId hseEvent_ = 0;
    EventId pllEvent_ = 0;
    EventId pllsaiEvent_ = 0;
    std::vector<std::function<void()>> observers_;
    std::set<std::string> violations_;
    struct Clocks
    {
        uint32_t sws, sysclk, hclk, pclk1, pclk2, pixel;
    };
    Clocks traced_ = {};
};

class Pwr : public Peripheral
{
public:
    static constexpr uint32_t kBase = 0x40007000u;
    static constexpr uint32_t kSize = 0x400u;
    uint64_t overdriveReadyNs = 50000;

    explicit Pwr(Rcc& rcc) : rcc_(rcc) { reset(); }
    void reset();
    uint32_t read(uint32_t offset, uint32_t stored) override;
    void write(uint32_t offset, uint32_t value, uint32_t& stored) override;

    // Regulator scale in effect: 1, 2 or 3 (scale 3 while the main PLL is off).
    int voltageScale() const;
    bool overdriveActive() const { return (csr_ & kOdswrdy) != 0u; }

    static constexpr uint32_t kOdrdy = 1u << 16;
    static constexpr uint32_t kOdswrdy = 1u << 17;

private:
    Rcc& rcc_;
    uint32_t cr_ = 0;
    uint32_t csr_ = 0;
    EventId event_ = 0;
};

class Flash : public Peripheral
{
public:
    static constexpr uint32_t kBase = 0x40023C00u;
    static constexpr uint32_t kSize = 0x400u;

    explicit Flash(Rcc& rcc) : rcc_(rcc) { reset(); }
    void reset();
    uint32_t read(uint32_t offset, uint32_t stored) override;
    void write(uint32_t offset, uint32_t value, uint32_t& stored) override;

    uint32_t waitStates() const { return regs_[0] & 0xFu; }
    uint32_t acr() const { return regs_[0]; }

private:
    Rcc& rcc_;
    uint32_t regs_[7] = {}; // ACR, KEYR, OPTKEYR, SR, CR, OPTCR, OPTCR1
};
} // namespace vboard
