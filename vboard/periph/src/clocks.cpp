// RCC, PWR and FLASH models.
#include "vboard/periph/clocks.hpp"

#include <cinttypes>

namespace vboard
{
namespace
{
// RCC register offsets.
constexpr uint32_t CR = 0x00, PLLCFGR = 0x04, CFGR = 0x08, CIR = 0x0C, AHB1RSTR = 0x10, AHB2RSTR = 0x14,
                   AHB3RSTR = 0x18, APB1RSTR = 0x20, APB2RSTR = 0x24, AHB1ENR = 0x30, AHB2ENR = 0x34,
                   AHB3ENR = 0x38, APB1ENR = 0x40, APB2ENR = 0x44, AHB1LPENR = 0x50, AHB2LPENR = 0x54,
                   AHB3LPENR = 0x58, APB1LPENR = 0x60, APB2LPENR = 0x64, BDCR = 0x70, CSR = 0x74,
                   SSCGR = 0x80, PLLI2SCFGR = 0x84, PLLSAICFGR = 0x88, DCKCFGR = 0x8C;
// These masks give the bits a write can change in a register. The PLLCFGR mask covers M (bits 0 to
// 5), N (6 to 14), P (16 and 17), the source bit 22 and Q (24 to 27).
constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr uint32_t kPllCfgWritable = 0x0F437FFFu;
// The PLLSAI has no M or source field of its own, so bits 0 to 5 and 22 are left out; it shares
// those of PLLCFGR.
constexpr uint32_t kPllSaiCfgWritable = 0x7F007FC0u;
// RCC_CR bits.
constexpr uint32_t HSION = 1u << 0, HSIRDY = 1u << 1, HSITRIM = 0x1Fu << 3, HSEON = 1u << 16,
                   HSERDY = 1u << 17, HSEBYP = 1u << 18, CSSON = 1u << 19, PLLON = 1u << 24,
                   PLLRDY = 1u << 25, PLLI2SON = 1u << 26, PLLI2SRDY = 1u << 27, PLLSAION = 1u << 28,
                   PLLSAIRDY = 1u << 29;
// The ready flags are left out: the model sets and clears them itself as the oscillators start and
// stop.
constexpr uint32_t kCrWritable = HSION | HSITRIM | HSEON | HSEBYP | CSSON | PLLON | PLLI2SON | PLLSAION;
constexpr uint32_t kPllSrcHse = 1u << 22;

// Rounds down and serves only the messages, so 168500000 Hz prints as 168 MHz even though the
// comparison that led to the message used the exact rate.
constexpr uint32_t MHz(uint32_t hz)
{
    return hz / 1000000u;
}

// Turns the HPRE code into a right shift. Codes below 8 do not divide; 8 gives 1 (divide by 2), 11
// gives 4 (by 16) and 12 gives 6 (by 64), because the chip has no divide by 32. Callers may pass
// CFGR merely shifted down, as the higher bits are masked off here.
uint32_t ahbShift(uint32_t hpre)
{
    static const uint8_t table[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
    return table[hpre & 0xFu];
}

// The same for an APB prescaler code: below 4 no division, 4 divides by 2, 5 by 4, 7 by 16.
uint32_t apbShift(uint32_t ppre)
{
    static const uint8_t table[8] = {0, 0, 0, 0, 1, 2, 3, 4};
    return table[ppre & 0x7u];
}

} // namespace

// ---- RCC -----------------------------------------------------------------------------------------------

// The reset values are the model's power-on state (HSI on and ready, the CCM data RAM's clock on, the
// power-on, pin and brown-out reset flags); the low-power enables are not modelled and read 0.
Rcc::Rcc()
    : RegisterBlock(kSize, {{CR, "CR", HSION | HSIRDY | (16u << 3), kCrWritable, Access::ReadWrite},
                            {PLLCFGR, "PLLCFGR", 0x24003010u, kPllCfgWritable, Access::ReadWrite},
                            {CFGR, "CFGR", 0, ~(3u << 2), Access::ReadWrite}, // SWS follows the switch
                            {CIR, "CIR", 0, kAll, Access::ReadWrite},
                            {AHB1RSTR, "AHB1RSTR", 0, kAll, Access::ReadWrite},
                            {AHB2RSTR, "AHB2RSTR", 0, kAll, Access::ReadWrite},
                            {AHB3RSTR, "AHB3RSTR", 0, kAll, Access::ReadWrite},
                            {APB1RSTR, "APB1RSTR", 0, kAll, Access::ReadWrite},
                            {APB2RSTR, "APB2RSTR", 0, kAll, Access::ReadWrite},
                            {AHB1ENR, "AHB1ENR", 1u << 20, kAll, Access::ReadWrite},
                            {AHB2ENR, "AHB2ENR", 0, kAll, Access::ReadWrite},
                            {AHB3ENR, "AHB3ENR", 0, kAll, Access::ReadWrite},
                            {APB1ENR, "APB1ENR", 0, kAll, Access::ReadWrite},
                            {APB2ENR, "APB2ENR", 0, kAll, Access::ReadWrite},
                            {AHB1LPENR, "AHB1LPENR", 0, kAll, Access::ReadWrite},
                            {AHB2LPENR, "AHB2LPENR", 0, kAll, Access::ReadWrite},
                            {AHB3LPENR, "AHB3LPENR", 0, kAll, Access::ReadWrite},
                            {APB1LPENR, "APB1LPENR", 0, kAll, Access::ReadWrite},
                            {APB2LPENR, "APB2LPENR", 0, kAll, Access::ReadWrite},
                            {BDCR, "BDCR", 0, kAll, Access::ReadWrite},
                            {CSR, "CSR", 0x0E000000u, kAll, Access::ReadWrite},
                            {SSCGR, "SSCGR", 0, kAll, Access::ReadWrite},
                            {PLLI2SCFGR, "PLLI2SCFGR", 0x20003000u, kAll, Access::ReadWrite},
                            {PLLSAICFGR, "PLLSAICFGR", 0x24003000u, kPllSaiCfgWritable, Access::ReadWrite},
                            {DCKCFGR, "DCKCFGR", 0, kAll, Access::ReadWrite}})
{
    // One handler serves every declared register; the loop skips the holes in the address map. The
    // offset is captured by value because the loop variable is gone when the handler runs.
    for (uint32_t offset = 0; offset < 0x90u; offset += 4u)
    {
        if (!declared(offset))
        {
            continue;
        }
        onWrite(offset,
                [this, offset](uint32_t old, uint32_t word)
                {
                    switch (offset)
                    {
                    case CR:
                        writeCr(old);
                        break;
                    case PLLCFGR:
                        // Only a real change of a writable bit counts, so firmware may write the
                        // same configuration again while the PLL runs. A refused write puts the
                        // old word back and returns before written(), since no clock has changed.
                        if ((old & kPllCfgWritable) != (word & kPllCfgWritable) && (reg(CR) & PLLON) != 0u)
                        {
                            diag("RCC", "PLLCFGR written while the main PLL is on: ignored");
                            set(PLLCFGR, old);
                            return;
                        }
                        break;
                    case PLLSAICFGR:
                        // The PLLSAI follows the same rule, tied to its own enable bit: it can be
                        // reconfigured while the main PLL is running.
                        if ((old & kPllSaiCfgWritable) != (word & kPllSaiCfgWritable) &&
                            (reg(CR) & PLLSAION) != 0u)
                        {
                            diag("RCC", "PLLSAICFGR written while the PLLSAI is on: ignored");
                            set(PLLSAICFGR, old);
                            return;
                        }
                        break;
                    case CFGR:
                        // The value stays in SW, but sourceReady() refuses source 3, so SWS and
                        // SYSCLK stay as they were.
                        if ((word & 3u) == 3u)
                        {
                            diag("RCC", "SW = 3 is not a SYSCLK source on this chip");
                        }
                        break;
                    default:
                        // Writing 0, which releases the resets, passes without a message; only a
                        // word that asks for a reset is reported.
                        if (offset >= AHB1RSTR && offset <= APB2RSTR && word != 0u)
                        {
                            diag("RCC", "peripheral reset through offset 0x%02" PRIX32 " is not modelled",
                                 offset);
                        }
                        break;
                    }
                    written();
                });
    }
    reset();
}

// Pwr and Flash take the Rcc in their constructors, so they can be made known here only
// afterwards. Until both pointers are set, checkOperatingPoint() checks nothing.
void Rcc::link(Pwr* pwr, Flash* flash)
{
    pwr_ = pwr;
    flash_ = flash;
}

// Pending start-ups are cancelled first, or an oscillator started before the reset would become
// ready in the fresh registers. Forgetting the violations lets one that still holds be reported
// anew, and taking the baseline before changed() keeps the reset itself out of the clock trace.
// The start-up times hseStartupNs and pllLockNs are left alone.
void Rcc::reset()
{
    for (ModelEvent& e : starts_)
    {
        e.cancel();
    }
    resetRegisters();
    violations_.clear();
    baseline();
    changed();
}

// Writes to undeclared offsets below 0x90 pass silently; only those past the last register are
// reported.
void Rcc::unmappedWrite(uint32_t offset, uint32_t word)
{
    if (offset >= 0x90u)
    {
        diag("RCC", "write 0x%08" PRIX32 " to unimplemented offset 0x%03" PRIX32, word, offset);
    }
}

// The switch is tried first so that changed() traces and announces the rates that hold after it.
void Rcc::written()
{
    trySwitch();
    changed();
}

// The time is an absolute core cycle, not a delay. The start's number is both its place in starts_
// and its event tag, which is how onEvent() finds the entry again.
void Rcc::startUp(Start which, uint64_t at)
{
    starts_[which].schedule(at, this, which);
}

void Rcc::stopStart(Start which)
{
    starts_[which].cancel();
}

// Ends a start-up wait. The HSE simply becomes ready; a PLL first has to find its input oscillator
// running.
void Rcc::onEvent(uint32_t tag, uint64_t)
{
    starts_[tag].fired();
    if (tag == kHse)
    {
        setReady(HSERDY, true);
        return;
    }
    const char* const name = tag == kMainPll ? "main PLL" : "PLLSAI";
    const uint32_t cr = reg(CR);
    // Both PLLs take their input from the source chosen in PLLCFGR, so this test holds for the
    // PLLSAI too.
    const bool hse = (reg(PLLCFGR) & kPllSrcHse) != 0u;
    // The oscillator is checked when the lock time is over, not when the PLL was switched on.
    // HSEON and PLLON set in one write therefore work only if the HSE is ready before the lock
    // time ends. After a failure nothing is scheduled again: the PLL stays unready until its
    // enable bit is cleared and set once more.
    if ((hse && (cr & HSERDY) == 0u) || (!hse && (cr & HSIRDY) == 0u))
    {
        diag("RCC", "%s cannot lock: its input oscillator is not running", name);
        return;
    }
    setReady(tag == kMainPll ? PLLRDY : PLLSAIRDY, true);
}

// Remembers the present source and rates as the state the next traceClocks() compares with.
void Rcc::baseline()
{
    traced_ = Clocks{(reg(CFGR) >> 2) & 3u, sysclkHz(), hclkHz(), pclk1Hz(), pclk2Hz(), ltdcPixelHz()};
}

void Rcc::traceClocks()
{
    // The baseline is kept current with tracing off too; otherwise switching it on would report
    // changes from long before.
    if (!traceOn(Trace::Rcc))
    {
        baseline();
        return;
    }
    static const char* const sources[4] = {"HSI", "HSE", "main PLL", "?"};
    // This must be a copy: baseline() overwrites traced_ on the next line.
    const Clocks was = traced_;
    baseline();
    const Clocks& is = traced_;
    if (is.sws != was.sws)
    {
        trace(Trace::Rcc, "system clock switched from %s to %s", sources[was.sws], sources[is.sws]);
    }
    if (is.sysclk != was.sysclk || is.hclk != was.hclk || is.pclk1 != was.pclk1 || is.pclk2 != was.pclk2)
    {
        trace(Trace::Rcc,
              "SYSCLK %" PRIu32 " Hz, HCLK %" PRIu32 " Hz, PCLK1 %" PRIu32 " Hz, PCLK2 %" PRIu32 " Hz",
              is.sysclk, is.hclk, is.pclk1, is.pclk2);
    }
    if (is.pixel != was.pixel)
    {
        if (is.pixel != 0u)
        {
            trace(Trace::Rcc, "LTDC pixel clock %" PRIu32 " Hz", is.pixel);
        }
        else
        {
            trace(Trace::Rcc, "LTDC pixel clock stopped");
        }
    }
}

// N sits in bits 6 to 14 of both PLL configuration registers, so one function serves both. With an
// input of 1 MHz and N = 360 the VCO runs at 360 MHz; with no valid input the result is 0.
uint64_t Rcc::vcoHz(uint32_t cfgOffset) const
{
    return static_cast<uint64_t>(pllInputHz()) * ((reg(cfgOffset) >> 6) & 0x1FFu);
}

bool Rcc::clockOn(PeriphClock clock) const
{
    switch (clock)
    {
    case PeriphClock::LTDC:
        return gateOn(APB2ENR, 1u << 26);
    case PeriphClock::DMA2D:
        return gateOn(AHB1ENR, 1u << 23);
    case PeriphClock::FMC:
        return gateOn(AHB3ENR, 1u << 0);
    case PeriphClock::TIM4:
        return gateOn(APB1ENR, 1u << 2);
    case PeriphClock::TIM7:
        return gateOn(APB1ENR, 1u << 5);
    case PeriphClock::I2C2:
        return gateOn(APB1ENR, 1u << 22);
    case PeriphClock::PWR:
        return gateOn(APB1ENR, 1u << 28);
    case PeriphClock::SYSCFG:
        return gateOn(APB2ENR, 1u << 14);
    }
    // Reached only by a value outside the enumeration, which counts as off.
    return false;
}

// Input rate after the divider M, common to the main PLL and the PLLSAI. It is 0 while the chosen
// oscillator is not ready, and every rate derived from it then becomes 0 as well.
uint32_t Rcc::pllInputHz() const
{
    const uint32_t cfg = reg(PLLCFGR);
    const uint32_t m = cfg & 0x3Fu;
    const uint32_t cr = reg(CR);
    const bool hse = (cfg & kPllSrcHse) != 0u;
    const bool oscReady = hse ? (cr & HSERDY) != 0u : (cr & HSIRDY) != 0u;
    // Refusing M below 2 also keeps the division below from dividing by zero.
    if (m < 2u || !oscReady)
    {
        return 0;
    }
    return (hse ? kHseHz : kHsiHz) / m;
}

// Goes by SWS, the source in effect, not by SW, the one requested. The result is 0 when that
// source is not ready, so callers must cope with a stopped clock.
uint32_t Rcc::sysclkHz() const
{
    const uint32_t cr = reg(CR);
    switch ((reg(CFGR) >> 2) & 3u)
    {
    case 0:
        return (cr & HSIRDY) != 0u ? kHsiHz : 0u;
    case 1:
        return (cr & HSERDY) != 0u ? kHseHz : 0u;
    case 2:
    {
        if ((cr & PLLRDY) == 0u)
        {
            return 0;
        }
        const uint32_t cfg = reg(PLLCFGR);
        const uint64_t vco = vcoHz(PLLCFGR);
        // The codes 0 to 3 stand for division by 2, 4, 6 and 8: a VCO of 360 MHz with code 0 gives
        // 180 MHz.
        const uint32_t p = (((cfg >> 16) & 3u) + 1u) * 2u;
        return static_cast<uint32_t>(vco / p);
    }
    default:
        return 0;
    }
}

// HCLK and the two APB clocks are shifts of one another: SYSCLK 180 MHz with HPRE 0 and PPRE1 5
// gives HCLK 180 MHz and PCLK1 45 MHz. A SYSCLK of 0 carries through as 0.
uint32_t Rcc::hclkHz() const
{
    return sysclkHz() >> ahbShift(reg(CFGR) >> 4);
}
uint32_t Rcc::pclk1Hz() const
{
    return hclkHz() >> apbShift(reg(CFGR) >> 10);
}
uint32_t Rcc::pclk2Hz() const
{
    return hclkHz() >> apbShift(reg(CFGR) >> 13);
}

// With HCLK at 180 MHz and an APB1 divider of 4, PCLK1 is 45 MHz and the timers get 90 MHz, or 180
// MHz with bit 24 of DCKCFGR set. With a divider of 8 that bit gives 4 x 22.5 = 90 MHz.
uint32_t Rcc::apb1TimerHz() const
{
    const uint32_t shift = apbShift(reg(CFGR) >> 10);
    if ((reg(DCKCFGR) & (1u << 24)) != 0u)
    {
        // TIMPRE: timers at HCLK while the APB divider is at most 4, else at 4 x PCLK.
        return shift <= 2u ? hclkHz() : pclk1Hz() * 4u;
    }
    return shift == 0u ? pclk1Hz() : pclk1Hz() * 2u;
}

// Divides the PLLSAI's VCO by R and then by 2, 4, 8 or 16. For example, 192 MHz with R = 4 and
// divider code 1 gives 192 / 4 / 4 = 12 MHz.
uint32_t Rcc::ltdcPixelHz() const
{
    if ((reg(CR) & PLLSAIRDY) == 0u)
    {
        return 0;
    }
    const uint32_t cfg = reg(PLLSAICFGR);
    const uint64_t vco = vcoHz(PLLSAICFGR);
    const uint32_t r = (cfg >> 28) & 7u;
    // R values 0 and 1 give no clock, which also rules out a division by zero.
    if (r < 2u)
    {
        return 0;
    }
    const uint32_t divr = 2u << ((reg(DCKCFGR) >> 16) & 3u);
    return static_cast<uint32_t>(vco / r / divr);
}

bool Rcc::sourceReady(uint32_t sw) const
{
    const uint32_t cr = reg(CR);
    switch (sw)
    {
    case 0:
        return (cr & HSIRDY) != 0u;
    case 1:
        return (cr & HSERDY) != 0u;
    case 2:
        return (cr & PLLRDY) != 0u;
    default:
        return false;
    }
}

// Runs after each accepted register write and each ready flag. If SW = 2 is written before the PLL
// has locked, SWS stays at 0; the lock later calls this again through setReady(), and SWS then
// becomes 2.
void Rcc::trySwitch()
{
    const uint32_t cfgr = reg(CFGR);
    const uint32_t sw = cfgr & 3u;
    // The switch completes only once the new source is ready; until then SYSCLK stays where it is.
    if (sw != ((cfgr >> 2) & 3u) && sourceReady(sw))
    {
        set(CFGR, (cfgr & ~(3u << 2)) | (sw << 2));
    }
}

// Besides setting the flag, this completes a clock switch that was waiting for it and passes the
// new rates on.
void Rcc::setReady(uint32_t readyBit, bool on)
{
    if (on)
    {
        setBits(CR, readyBit);
        if (readyBit == HSERDY)
        {
            trace(Trace::Rcc, "HSE ready, %" PRIu32 " Hz", kHseHz);
        }
        else if (readyBit == PLLRDY || readyBit == PLLSAIRDY)
        {
            trace(Trace::Rcc, "%s locked, input %" PRIu32 " Hz, VCO %" PRIu64 " Hz",
                  readyBit == PLLRDY ? "main PLL" : "PLLSAI", pllInputHz(),
                  vcoHz(readyBit == PLLRDY ? PLLCFGR : PLLSAICFGR));
        }
    }
    else
    {
        clearBits(CR, readyBit);
    }
    trySwitch();
    changed();
}

// Common end of everything that may alter a rate. The core clock is set before the observers run,
// so that they convert times with the new rate; the operating point is checked last.
void Rcc::changed()
{
    const uint32_t hclk = hclkHz();
    // With HCLK stopped the last core rate stays in force, as a rate of 0 could not convert times
    // to cycles.
    if (hclk != 0u)
    {
        setCoreClockHz(hclk);
    }
    traceClocks();
    for (auto& fn : observers_)
    {
        fn();
    }
    checkOperatingPoint();
}

// Compares the clocks with what the voltage scale, over-drive and flash latency allow. It runs
// after clock changes and is also called by Pwr and Flash, since their registers move the limits.
// A violation is reported when it begins, not again at each later check while it lasts.
void Rcc::checkOperatingPoint()
{
    if (pwr_ == nullptr || flash_ == nullptr)
    {
        return;
    }
    const uint32_t hclk = hclkHz();
    const bool od = pwr_->overdriveActive();
    const int scale = pwr_->voltageScale();
    // The limit depends on the scale and on over-drive: scale 1 allows 168 MHz, or 180 with
    // over-drive. While the main PLL is not locked voltageScale() answers 3, so 120 MHz applies
    // whatever VOS holds.
    const uint32_t maxHclk = scale == 1   ? (od ? 180000000u : 168000000u)
                             : scale == 2 ? (od ? 168000000u : 144000000u)
                                          : 120000000u;
    // One wait state for each full 30 MHz step; subtracting 1 leaves an exact multiple in the
    // lower step. 30 MHz needs 0, 30000001 Hz needs 1 and 180 MHz needs 5.
    const uint32_t neededWs = hclk == 0u ? 0u : (hclk - 1u) / 30000000u; // 2.7 to 3.6 V supply
    // Within this function the name hides the now() that returns the current cycle.
    std::set<std::string> now;
    char msg[160];
    // Reads msg by reference, so the text must be formatted before each call. The key, not the
    // text, identifies the violation: a changed rate that is still too high gives no second
    // message.
    auto report = [&](const char* key)
    {
        now.insert(key);
        if (violations_.count(key) == 0)
        {
            diag("RCC", "%s", msg);
        }
    };
    if (hclk > maxHclk)
    {
        std::snprintf(msg, sizeof msg,
                      "HCLK %" PRIu32 " MHz is above the %" PRIu32 " MHz of voltage scale %d%s", MHz(hclk),
                      MHz(maxHclk), scale, od ? " with over-drive" : " without over-drive");
        report("hclk");
    }
    if (flash_->waitStates() < neededWs)
    {
        std::snprintf(msg, sizeof msg,
                      "FLASH latency %" PRIu32 " wait states is too few for HCLK %" PRIu32
                      " MHz (needs %" PRIu32 ")",
                      flash_->waitStates(), MHz(hclk), neededWs);
        report("flash");
    }
    if (pclk1Hz() > (od ? 45000000u : 42000000u))
    {
        std::snprintf(msg, sizeof msg, "PCLK1 %" PRIu32 " MHz is above the APB1 limit", MHz(pclk1Hz()));
        report("pclk1");
    }
    if (pclk2Hz() > (od ? 90000000u : 84000000u))
    {
        std::snprintf(msg, sizeof msg, "PCLK2 %" PRIu32 " MHz is above the APB2 limit", MHz(pclk2Hz()));
        report("pclk2");
    }
    // Keys that no longer hold drop out here, so a violation that ends and comes back is reported
    // again.
    violations_ = now;
}

// Works in two stages: forbidden changes are first taken back out of the new word, then the
// remaining edges start or stop the oscillators. A refused switch-off thus leaves no falling edge,
// and its ready flag stays set.
void Rcc::writeCr(uint32_t old)
{
    uint32_t next = reg(CR);
    const uint32_t sws = (reg(CFGR) >> 2) & 3u;
    const bool pllOnHse = (reg(PLLCFGR) & kPllSrcHse) != 0u;
    const bool pllInUse = sws == 2u;
    if ((old & HSEON) != 0u && ((next ^ old) & HSEBYP) != 0u)
    {
        diag("RCC", "HSEBYP changed while the HSE is on: ignored");
        next = (next & ~HSEBYP) | (old & HSEBYP);
    }
    // The HSE is in use either directly as SYSCLK or as the input of the main PLL that drives
    // SYSCLK. The HSI test below mirrors this.
    if ((next & HSEON) == 0u && (old & HSEON) != 0u && (sws == 1u || (pllInUse && pllOnHse)))
    {
        diag("RCC", "HSE switched off while it drives SYSCLK: ignored");
        next |= HSEON;
    }
    if ((next & HSION) == 0u && (old & HSION) != 0u && (sws == 0u || (pllInUse && !pllOnHse)))
    {
        diag("RCC", "HSI switched off while it drives SYSCLK: ignored");
        next |= HSION;
    }
    if ((next & PLLON) == 0u && (old & PLLON) != 0u && pllInUse)
    {
        diag("RCC", "main PLL switched off while it drives SYSCLK: ignored");
        next |= PLLON;
    }
    set(CR, next);
    // The edges come from the corrected word, so setting a bit that is already set does not
    // restart its start-up time.
    const uint32_t rose = next & ~old;
    const uint32_t fell = old & ~next;
    // The HSI and, further down, the PLLI2S become ready at once; the HSE and the other two PLLs
    // go through a timed event.
    if ((rose & HSION) != 0u)
    {
        setBits(CR, HSIRDY);
    }
    if ((fell & HSION) != 0u)
    {
        clearBits(CR, HSIRDY);
    }
    if ((rose & HSEON) != 0u)
    {
        startUp(kHse, now() + cyclesFromNs(hseStartupNs));
    }
    if ((fell & HSEON) != 0u)
    {
        // Without the cancel, an HSE switched off during its start-up would still report ready
        // later. The PLLs below do the same.
        stopStart(kHse);
        clearBits(CR, HSERDY);
    }
    // Checks the PLL's settings and starts its lock time. A value out of range is reported but
    // does not stop the lock, so the firmware carries on with the rates it asked for.
    auto lockPll = [this](Start which, const char* name, uint32_t cfgOffset, bool main)
    {
        const uint32_t cfg = reg(cfgOffset);
        // M and the source come from PLLCFGR even for the PLLSAI; only N is read from the PLL's
        // own register.
        const uint32_t m = reg(PLLCFGR) & 0x3Fu;
        const uint32_t n = (cfg >> 6) & 0x1FFu;
        const uint32_t src = (reg(PLLCFGR) & kPllSrcHse) != 0u ? kHseHz : kHsiHz;
        // An invalid M gives an input of 0 instead of a division by zero, and the test below then
        // reports it.
        const uint64_t in = m >= 2u ? src / m : 0u;
        const uint64_t vco = in * n;
        if (m < 2u || in < 950000u || in > 2100000u)
        {
            diag("RCC", "%s input %" PRIu64 " Hz (PLLM %" PRIu32 ") is outside 0.95 to 2.1 MHz", name, in, m);
        }
        if (n < 50u || n > 432u || vco < 100000000u || vco > 432000000u)
        {
            diag("RCC", "%s VCO %" PRIu64 " Hz (N %" PRIu32 ") is outside 100 to 432 MHz", name, vco, n);
        }
        // For the main PLL only: bits 16 and 17 are its P divider.
        if (main && vco / ((((cfg >> 16) & 3u) + 1u) * 2u) > 180000000u)
        {
            diag("RCC", "main PLL P output above 180 MHz");
        }
        startUp(which, now() + cyclesFromNs(pllLockNs));
    };
    if ((rose & PLLON) != 0u)
    {
        lockPll(kMainPll, "main PLL", PLLCFGR, true);
    }
    if ((fell & PLLON) != 0u)
    {
        stopStart(kMainPll);
        clearBits(CR, PLLRDY);
    }
    if ((rose & PLLSAION) != 0u)
    {
        lockPll(kPllSai, "PLLSAI", PLLSAICFGR, false);
    }
    if ((fell & PLLSAION) != 0u)
    {
        stopStart(kPllSai);
        clearBits(CR, PLLSAIRDY);
    }
    if ((rose & PLLI2SON) != 0u)
    {
        setBits(CR, PLLI2SRDY);
    }
    if ((fell & PLLI2SON) != 0u)
    {
        clearBits(CR, PLLI2SRDY);
    }
}

// The order of the fields is the format: restore() must read them in the same sequence. The set of
// violations is preceded by its size because its length varies.
void Rcc::save(StateWriter& w) const
{
    w.beginSection("RCC", 1);
    saveRegisters(w);
    w.u64(hseStartupNs);
    w.u64(pllLockNs);
    for (const ModelEvent& e : starts_)
    {
        e.save(w);
    }
    w.u32(static_cast<uint32_t>(violations_.size()));
    for (const std::string& v : violations_)
    {
        w.str(v);
    }
    for (uint32_t v :
         {traced_.sws, traced_.sysclk, traced_.hclk, traced_.pclk1, traced_.pclk2, traced_.pixel})
    {
        w.u32(v);
    }
    w.endSection();
}

// Fills in the state without calling changed(), so no observer runs and no clock change is traced.
// The restored violations keep a condition that was already reported from being reported again.
void Rcc::restore(StateReader& r)
{
    r.beginSection("RCC", 1);
    restoreRegisters(r);
    hseStartupNs = r.u64();
    pllLockNs = r.u64();
    for (ModelEvent& e : starts_)
    {
        e.restore(r);
        // onEvent() uses the tag as an index into starts_, so a value beyond the table is rejected
        // here.
        if (e.tag() >= kStartCount)
        {
            r.fail("an unknown start-up");
        }
    }
    violations_.clear();
    const uint32_t n = r.u32();
    for (uint32_t i = 0; i < n; ++i)
    {
        violations_.insert(r.str(64));
    }
    for (uint32_t* v :
         {&traced_.sws, &traced_.sysclk, &traced_.hclk, &traced_.pclk1, &traced_.pclk2, &traced_.pixel})
    {
        *v = r.u32();
    }
    r.endSection();
}

// A separate step from restore(): it queues the start-ups that were still pending in the saved
// state.
void Rcc::resumeEvents()
{
    for (ModelEvent& e : starts_)
    {
        e.resume(this);
    }
}

// ---- PWR -----------------------------------------------------------------------------------------------

namespace
{
constexpr uint32_t VOS = 3u << 14, ODEN = 1u << 16, ODSWEN = 1u << 17;
} // namespace

Pwr::Pwr(Rcc& rcc)
    : RegisterBlock(kSize, {{0x00, "CR", VOS, 0x000FEFFFu, Access::ReadWrite}, // scale 1
                            {0x04, "CSR", 0, 0x300u, Access::ReadWrite}}),
      rcc_(rcc)
{
    onWrite(0x00, [this](uint32_t old, uint32_t) { writeCr(old); });
    // VOSRDY follows the main PLL: the scale is applied once it runs.
    onRead(0x04, [this](uint32_t csr) { return csr | ((rcc_.reg(CR) & PLLRDY) != 0u ? (1u << 14) : 0u); });
    reset();
}

// A pending over-drive event would otherwise set its ready flag in the fresh registers.
void Pwr::reset()
{
    event_.cancel();
    resetRegisters();
}

// VOS 3 means scale 1 and 2 means scale 2; 1 and 0 both mean scale 3. Until the main PLL has
// locked, the answer is 3 whatever VOS says.
int Pwr::voltageScale() const
{
    if ((rcc_.reg(CR) & PLLRDY) == 0u)
    {
        return 3;
    }
    switch ((value(0x00) >> 14) & 3u)
    {
    case 3:
        return 1;
    case 2:
        return 2;
    default:
        return 3;
    }
}

// Access to these registers depends on the PWR clock enable in the RCC.
bool Pwr::accessAllowed(uint32_t offset, bool write, uint32_t word)
{
    return clockGate(rcc_.clockOn(PeriphClock::PWR), write, "PWR", offset, word);
}

// As in the RCC, refused changes are taken out before the word is stored, and the edges then start
// or end the over-drive steps.
void Pwr::writeCr(uint32_t old)
{
    uint32_t next = value(0x00);
    if (((next ^ old) & VOS) != 0u && (rcc_.reg(CR) & PLLON) != 0u)
    {
        diag("PWR", "VOS changed while the main PLL is on: ignored");
        next = (next & ~VOS) | (old & VOS);
    }
    const uint32_t rose = next & ~old;
    const uint32_t fell = old & ~next;
    if ((rose & ODSWEN) != 0u)
    {
        // The switch needs ODRDY already set and ODEN still set in the same word, so ODEN and
        // ODSWEN cannot be raised together in one write.
        if ((value(0x04) & kOdrdy) == 0u || (next & ODEN) == 0u)
        {
            diag("PWR", "ODSWEN set before the over-drive is ready (ODRDY): ignored");
            next &= ~ODSWEN;
        }
        else if (((rcc_.reg(CFGR) >> 2) & 3u) == 2u)
        {
            // This is only reported: the switch still goes ahead.
            diag("PWR", "over-drive switch while SYSCLK runs from the PLL");
        }
    }
    set(0x00, next);
    // Dropping ODEN ends over-drive altogether: the pending event, both ready flags and the switch
    // bit go. Dropping ODSWEN alone leaves ODRDY set, so the switch can be made again without a
    // new wait for it.
    if ((fell & ODEN) != 0u)
    {
        event_.cancel();
        clearBits(0x04, kOdrdy | kOdswrdy);
        clearBits(0x00, ODSWEN);
    }
    else if ((fell & ODSWEN) != 0u)
    {
        clearBits(0x04, kOdswrdy);
    }
    if ((rose & ODEN) != 0u)
    {
        if ((rcc_.reg(CR) & PLLON) == 0u)
        {
            diag("PWR", "over-drive enabled with the main PLL off");
        }
        scheduleReady(0);
    }
    // The edge was computed before a refusal could clear ODSWEN, so the stored bit has to be
    // tested as well.
    if ((value(0x00) & ODSWEN) != 0u && (rose & ODSWEN) != 0u)
    {
        scheduleReady(1);
    }
    // Both the voltage scale and over-drive move the frequency limits, so they are checked again
    // after each write.
    rcc_.checkOperatingPoint();
}

// Tag 0: the over-drive is ready (ODRDY); 1: the regulator has switched to it (ODSWRDY).
void Pwr::scheduleReady(uint32_t tag)
{
    // One event is enough for both steps: ODSWEN is accepted only once ODRDY is set, when the
    // first wait is over, and clearing ODEN cancels whatever is pending.
    event_.schedule(now() + cyclesFromNs(overdriveReadyNs), this, tag);
}

void Pwr::onEvent(uint32_t tag, uint64_t)
{
    event_.fired();
    if (tag == 0)
    {
        setBits(0x04, kOdrdy);
        trace(Trace::Rcc, "PWR over-drive ready");
    }
    else
    {
        setBits(0x04, kOdswrdy);
        trace(Trace::Rcc, "PWR over-drive switched on: the regulator runs in over-drive");
    }
    // The limits may have risen with this step, which can end a violation noted earlier.
    rcc_.checkOperatingPoint();
}

void Pwr::save(StateWriter& w) const
{
    w.beginSection("PWR", 1);
    saveRegisters(w);
    w.u64(overdriveReadyNs);
    event_.save(w);
    w.endSection();
}

void Pwr::restore(StateReader& r)
{
    r.beginSection("PWR", 1);
    restoreRegisters(r);
    overdriveReadyNs = r.u64();
    event_.restore(r);
    r.endSection();
}

void Pwr::resumeEvents()
{
    event_.resume(this);
}

// ---- FLASH ---------------------------------------------------------------------------------------------

// Programming and option bytes are not part of this board's firmware: their registers keep their
// reset values and a write to them is reported.
Flash::Flash(Rcc& rcc)
    : RegisterBlock(kSize, {{0x00, "ACR", 0, 0x1F0Fu, Access::ReadWrite},
                            {0x04, "KEYR", 0, 0, Access::WriteOnly},
                            {0x08, "OPTKEYR", 0, 0, Access::WriteOnly},
                            {0x0C, "SR", 0, 0, Access::ReadOnly},
                            {0x10, "CR", 0x80000000u, 0, Access::ReadOnly}, // locked
                            {0x14, "OPTCR", 0x0FFFAAEDu, 0, Access::ReadOnly},
                            {0x18, "OPTCR1", 0x0FFF0000u, 0, Access::ReadOnly}}),
      rcc_(rcc)
{
    // The latency is judged against the present HCLK at each write, so wait states must be raised
    // before the clock and lowered after it.
    onWrite(0x00, [this](uint32_t, uint32_t) { rcc_.checkOperatingPoint(); });
    // Every register except ACR goes to the same report, which also covers the unlock key
    // registers.
    for (uint32_t offset : {0x04u, 0x08u, 0x0Cu, 0x10u, 0x14u, 0x18u})
    {
        onWrite(offset, [this, offset](uint32_t, uint32_t word) { unmappedWrite(offset, word); });
    }
    reset();
}

void Flash::unmappedWrite(uint32_t offset, uint32_t word)
{
    diag("FLASH", "write 0x%08" PRIX32 " at offset 0x%02" PRIX32 ": flash programming is not modelled", word,
         offset);
}

// The registers are the whole state: this model has no timed events, so nothing needs resuming
// after a restore.
void Flash::save(StateWriter& w) const
{
    w.beginSection("FLASH", 1);
    saveRegisters(w);
    w.endSection();
}

void Flash::restore(StateReader& r)
{
    r.beginSection("FLASH", 1);
    restoreRegisters(r);
    r.endSection();
}
} // namespace vboard
