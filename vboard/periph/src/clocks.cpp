// RCC, PWR and FLASH models.
#include "vboard/periph/clocks.hpp"

#include <cinttypes>

namespace vboard
{
namespace
{
// RCC register offsets.
constexpr uint32_t CR = 0x00, PLLCFGR = 0x04, CFGR = 0x08, AHB1RSTR = 0x10, APB2RSTR = 0x24, AHB1ENR = 0x30,
                   AHB3ENR = 0x38, APB1ENR = 0x40, APB2ENR = 0x44, CSR = 0x74, PLLI2SCFGR = 0x84,
                   PLLSAICFGR = 0x88, DCKCFGR = 0x8C;
// RCC_CR bits.
constexpr uint32_t HSION = 1u << 0, HSIRDY = 1u << 1, HSITRIM = 0x1Fu << 3, HSEON = 1u << 16,
                   HSERDY = 1u << 17, HSEBYP = 1u << 18, CSSON = 1u << 19, PLLON = 1u << 24,
                   PLLRDY = 1u << 25, PLLI2SON = 1u << 26, PLLI2SRDY = 1u << 27, PLLSAION = 1u << 28,
                   PLLSAIRDY = 1u << 29;
constexpr uint32_t kCrWritable = HSION | HSITRIM | HSEON | HSEBYP | CSSON | PLLON | PLLI2SON | PLLSAION;
constexpr uint32_t kPllSrcHse = 1u << 22;

constexpr uint32_t MHz(uint32_t hz)
{
    return hz / 1000000u;
}

uint32_t ahbShift(uint32_t hpre)
{
    static const uint8_t table[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
    return table[hpre & 0xFu];
}

uint32_t apbShift(uint32_t ppre)
{
    static const uint8_t table[8] = {0, 0, 0, 0, 1, 2, 3, 4};
    return table[ppre & 0x7u];
}

} // namespace

// ---- RCC -----------------------------------------------------------------------------------------------

Rcc::Rcc()
{
    reset();
}

void Rcc::link(Pwr* pwr, Flash* flash)
{
    pwr_ = pwr;
    flash_ = flash;
}

void Rcc::reset()
{
    cancel(hseEvent_);
    cancel(pllEvent_);
    cancel(pllsaiEvent_);
    for (auto& r : regs_)
    {
        r = 0;
    }
    regs_[CR / 4] = HSION | HSIRDY | (16u << 3);
    regs_[PLLCFGR / 4] = 0x24003010u;
    regs_[AHB1ENR / 4] = 1u << 20; // CCM data RAM
    regs_[CSR / 4] = 0x0E000000u;  // reset flags: power-on, pin, brown-out
    regs_[PLLI2SCFGR / 4] = 0x20003000u;
    regs_[PLLSAICFGR / 4] = 0x24003000u;
    violations_.clear();
    baseline();
    changed();
}

void Rcc::baseline()
{
    traced_ = Clocks{(reg(CFGR) >> 2) & 3u, sysclkHz(), hclkHz(), pclk1Hz(), pclk2Hz(), ltdcPixelHz()};
}

void Rcc::traceClocks()
{
    if (!traceOn(Trace::Rcc))
    {
        baseline();
        return;
    }
    static const char* const sources[4] = {"HSI", "HSE", "main PLL", "?"};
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
    return false;
}

uint32_t Rcc::pllInputHz() const
{
    const uint32_t cfg = reg(PLLCFGR);
    const uint32_t m = cfg & 0x3Fu;
    const uint32_t cr = reg(CR);
    const bool hse = (cfg & kPllSrcHse) != 0u;
    const bool oscReady = hse ? (cr & HSERDY) != 0u : (cr & HSIRDY) != 0u;
    if (m < 2u || !oscReady)
    {
        return 0;
    }
    return (hse ? kHseHz : kHsiHz) / m;
}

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
        const uint32_t p = (((cfg >> 16) & 3u) + 1u) * 2u;
        return static_cast<uint32_t>(vco / p);
    }
    default:
        return 0;
    }
}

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

uint32_t Rcc::ltdcPixelHz() const
{
    if ((reg(CR) & PLLSAIRDY) == 0u)
    {
        return 0;
    }
    const uint32_t cfg = reg(PLLSAICFGR);
    const uint64_t vco = vcoHz(PLLSAICFGR);
    const uint32_t r = (cfg >> 28) & 7u;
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

void Rcc::trySwitch()
{
    const uint32_t cfgr = reg(CFGR);
    const uint32_t sw = cfgr & 3u;
    // The switch completes only once the new source is ready; until then SYSCLK stays where it is.
    if (sw != ((cfgr >> 2) & 3u) && sourceReady(sw))
    {
        regs_[CFGR / 4] = (cfgr & ~(3u << 2)) | (sw << 2);
    }
}

void Rcc::setReady(uint32_t readyBit, bool on)
{
    if (on)
    {
        regs_[CR / 4] |= readyBit;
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
        regs_[CR / 4] &= ~readyBit;
    }
    trySwitch();
    changed();
}

void Rcc::changed()
{
    const uint32_t hclk = hclkHz();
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

void Rcc::checkOperatingPoint()
{
    if (pwr_ == nullptr || flash_ == nullptr)
    {
        return;
    }
    const uint32_t hclk = hclkHz();
    const bool od = pwr_->overdriveActive();
    const int scale = pwr_->voltageScale();
    const uint32_t maxHclk = scale == 1   ? (od ? 180000000u : 168000000u)
                             : scale == 2 ? (od ? 168000000u : 144000000u)
                                          : 120000000u;
    const uint32_t neededWs = hclk == 0u ? 0u : (hclk - 1u) / 30000000u; // 2.7 to 3.6 V supply
    std::set<std::string> now;
    char msg[160];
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
    violations_ = now;
}

uint32_t Rcc::read(uint32_t offset, uint32_t stored)
{
    (void)stored;
    return offset < kSize ? regs_[offset / 4] : 0u;
}

void Rcc::write(uint32_t offset, uint32_t value, uint32_t& stored)
{
    if (offset >= 0x90u)
    {
        diag("RCC", "write 0x%08" PRIX32 " to unimplemented offset 0x%03" PRIX32, value, offset);
        return;
    }
    const uint32_t old = regs_[offset / 4];
    switch (offset)
    {
    case CR:
    {
        uint32_t next = (old & ~kCrWritable) | (value & kCrWritable);
        const uint32_t sws = (reg(CFGR) >> 2) & 3u;
        const bool pllOnHse = (reg(PLLCFGR) & kPllSrcHse) != 0u;
        const bool pllInUse = sws == 2u;
        if ((old & HSEON) != 0u && ((next ^ old) & HSEBYP) != 0u)
        {
            diag("RCC", "HSEBYP changed while the HSE is on: ignored");
            next = (next & ~HSEBYP) | (old & HSEBYP);
        }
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
        regs_[CR / 4] = next;
        const uint32_t rose = next & ~old;
        const uint32_t fell = old & ~next;
        if ((rose & HSION) != 0u)
        {
            regs_[CR / 4] |= HSIRDY;
        }
        if ((fell & HSION) != 0u)
        {
            regs_[CR / 4] &= ~HSIRDY;
        }
        if ((rose & HSEON) != 0u)
        {
            hseEvent_ = schedule(now() + cyclesFromNs(hseStartupNs), [this] { setReady(HSERDY, true); });
        }
        if ((fell & HSEON) != 0u)
        {
            cancel(hseEvent_);
            regs_[CR / 4] &= ~HSERDY;
        }
        auto lockPll = [this](uint32_t readyBit, const char* name, uint32_t cfgOffset, bool main)
        {
            const uint32_t cfg = reg(cfgOffset);
            const uint32_t m = reg(PLLCFGR) & 0x3Fu;
            const uint32_t n = (cfg >> 6) & 0x1FFu;
            const uint32_t src = (reg(PLLCFGR) & kPllSrcHse) != 0u ? kHseHz : kHsiHz;
            const uint64_t in = m >= 2u ? src / m : 0u;
            const uint64_t vco = in * n;
            if (m < 2u || in < 950000u || in > 2100000u)
            {
                diag("RCC", "%s input %" PRIu64 " Hz (PLLM %" PRIu32 ") is outside 0.95 to 2.1 MHz", name, in,
                     m);
            }
            if (n < 50u || n > 432u || vco < 100000000u || vco > 432000000u)
            {
                diag("RCC", "%s VCO %" PRIu64 " Hz (N %" PRIu32 ") is outside 100 to 432 MHz", name, vco, n);
            }
            if (main && vco / ((((cfg >> 16) & 3u) + 1u) * 2u) > 180000000u)
            {
                diag("RCC", "main PLL P output above 180 MHz");
            }
            return schedule(now() + cyclesFromNs(pllLockNs),
                            [this, readyBit, name]
                            {
                                const uint32_t cr = reg(CR);
                                const bool hse = (reg(PLLCFGR) & kPllSrcHse) != 0u;
                                if ((hse && (cr & HSERDY) == 0u) || (!hse && (cr & HSIRDY) == 0u))
                                {
                                    diag("RCC", "%s cannot lock: its input oscillator is not running", name);
                                    return;
                                }
                                setReady(readyBit, true);
                            });
        };
        if ((rose & PLLON) != 0u)
        {
            pllEvent_ = lockPll(PLLRDY, "main PLL", PLLCFGR, true);
        }
        if ((fell & PLLON) != 0u)
        {
            cancel(pllEvent_);
            regs_[CR / 4] &= ~PLLRDY;
        }
        if ((rose & PLLSAION) != 0u)
        {
            pllsaiEvent_ = lockPll(PLLSAIRDY, "PLLSAI", PLLSAICFGR, false);
        }
        if ((fell & PLLSAION) != 0u)
        {
            cancel(pllsaiEvent_);
            regs_[CR / 4] &= ~PLLSAIRDY;
        }
        if ((rose & PLLI2SON) != 0u)
        {
            regs_[CR / 4] |= PLLI2SRDY;
        }
        if ((fell & PLLI2SON) != 0u)
        {
            regs_[CR / 4] &= ~PLLI2SRDY;
        }
        break;
    }
    case PLLCFGR:
        if ((old & 0x0F437FFFu) != (value & 0x0F437FFFu) && (reg(CR) & PLLON) != 0u)
        {
            diag("RCC", "PLLCFGR written while the main PLL is on: ignored");
            return;
        }
        regs_[PLLCFGR / 4] = (value & 0x0F437FFFu) | (1u << 29);
        break;
    case PLLSAICFGR:
        if ((old & 0x7F007FC0u) != (value & 0x7F007FC0u) && (reg(CR) & PLLSAION) != 0u)
        {
            diag("RCC", "PLLSAICFGR written while the PLLSAI is on: ignored");
            return;
        }
        regs_[PLLSAICFGR / 4] = value & 0x7F007FC0u;
        break;
    case CFGR:
        if ((value & 3u) == 3u)
        {
            diag("RCC", "SW = 3 is not a SYSCLK source on this chip");
        }
        regs_[CFGR / 4] = (value & ~(3u << 2)) | (old & (3u << 2));
        break;
    default:
        if (offset >= AHB1RSTR && offset <= APB2RSTR && value != 0u)
        {
            diag("RCC", "peripheral reset through offset 0x%02" PRIX32 " is not modelled", offset);
        }
        regs_[offset / 4] = value;
        break;
    }
    stored = regs_[offset / 4];
    trySwitch();
    changed();
}

// ---- PWR -----------------------------------------------------------------------------------------------

namespace
{
constexpr uint32_t VOS = 3u << 14, ODEN = 1u << 16, ODSWEN = 1u << 17;
} // namespace

void Pwr::reset()
{
    cancel(event_);
    cr_ = VOS; // scale 1
    csr_ = 0;
}

int Pwr::voltageScale() const
{
    if ((rcc_.reg(CR) & PLLRDY) == 0u)
    {
        return 3;
    }
    switch ((cr_ >> 14) & 3u)
    {
    case 3:
        return 1;
    case 2:
        return 2;
    default:
        return 3;
    }
}

uint32_t Pwr::read(uint32_t offset, uint32_t stored)
{
    (void)stored;
    if (!rcc_.clockOn(PeriphClock::PWR))
    {
        return 0;
    }
    if (offset == 0x00u)
    {
        return cr_;
    }
    if (offset == 0x04u)
    {
        // VOSRDY follows the main PLL: the scale is applied once it runs.
        return csr_ | ((rcc_.reg(CR) & PLLRDY) != 0u ? (1u << 14) : 0u);
    }
    return 0;
}

void Pwr::write(uint32_t offset, uint32_t value, uint32_t& stored)
{
    if (!rcc_.clockOn(PeriphClock::PWR))
    {
        diag("PWR", "write 0x%08" PRIX32 " at offset 0x%02" PRIX32 " while its clock is off: ignored", value,
             offset);
        return;
    }
    if (offset == 0x04u)
    {
        csr_ = (csr_ & ~0x300u) | (value & 0x300u);
        stored = csr_;
        return;
    }
    if (offset != 0x00u)
    {
        return;
    }
    uint32_t next = value & 0x000FEFFFu;
    if (((next ^ cr_) & VOS) != 0u && (rcc_.reg(CR) & PLLON) != 0u)
    {
        diag("PWR", "VOS changed while the main PLL is on: ignored");
        next = (next & ~VOS) | (cr_ & VOS);
    }
    const uint32_t rose = next & ~cr_;
    const uint32_t fell = cr_ & ~next;
    if ((rose & ODSWEN) != 0u)
    {
        if ((csr_ & kOdrdy) == 0u || (next & ODEN) == 0u)
        {
            diag("PWR", "ODSWEN set before the over-drive is ready (ODRDY): ignored");
            next &= ~ODSWEN;
        }
        else if (((rcc_.reg(CFGR) >> 2) & 3u) == 2u)
        {
            diag("PWR", "over-drive switch while SYSCLK runs from the PLL");
        }
    }
    cr_ = next;
    stored = cr_;
    if ((fell & ODEN) != 0u)
    {
        cancel(event_);
        csr_ &= ~(kOdrdy | kOdswrdy);
        cr_ &= ~ODSWEN;
    }
    else if ((fell & ODSWEN) != 0u)
    {
        csr_ &= ~kOdswrdy;
    }
    if ((rose & ODEN) != 0u)
    {
        if ((rcc_.reg(CR) & PLLON) == 0u)
        {
            diag("PWR", "over-drive enabled with the main PLL off");
        }
        event_ = schedule(now() + cyclesFromNs(overdriveReadyNs),
                          [this]
                          {
                              csr_ |= kOdrdy;
                              trace(Trace::Rcc, "PWR over-drive ready");
                              rcc_.checkOperatingPoint();
                          });
    }
    if ((cr_ & ODSWEN) != 0u && (rose & ODSWEN) != 0u)
    {
        event_ =
            schedule(now() + cyclesFromNs(overdriveReadyNs),
                     [this]
                     {
                         csr_ |= kOdswrdy;
                         trace(Trace::Rcc, "PWR over-drive switched on: the regulator runs in over-drive");
                         rcc_.checkOperatingPoint();
                     });
    }
    rcc_.checkOperatingPoint();
}

// ---- FLASH ---------------------------------------------------------------------------------------------

void Flash::reset()
{
    for (auto& r : regs_)
    {
        r = 0;
    }
    regs_[0x10 / 4] = 0x80000000u; // CR: locked
    regs_[0x14 / 4] = 0x0FFFAAEDu; // OPTCR
    regs_[0x18 / 4] = 0x0FFF0000u; // OPTCR1
}

uint32_t Flash::read(uint32_t offset, uint32_t stored)
{
    (void)stored;
    return offset < sizeof regs_ ? regs_[offset / 4] : 0u;
}

void Flash::write(uint32_t offset, uint32_t value, uint32_t& stored)
{
    if (offset == 0x00u)
    {
        regs_[0] = value & 0x1F0Fu;
        stored = regs_[0];
        rcc_.checkOperatingPoint();
        return;
    }
    // Programming and option bytes are not part of this board's firmware.
    diag("FLASH", "write 0x%08" PRIX32 " at offset 0x%02" PRIX32 ": flash programming is not modelled", value,
         offset);
}
} // namespace vboard
