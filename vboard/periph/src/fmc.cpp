// FMC SDRAM controller model.
#include "vboard/periph/fmc.hpp"

#include <cinttypes>

#include "vboard/periph/clocks.hpp"

namespace vboard
{
namespace
{
constexpr uint32_t SDCR1 = 0x140, SDCR2 = 0x144, SDTR1 = 0x148, SDTR2 = 0x14C, SDCMR = 0x150, SDRTR = 0x154,
                   SDSR = 0x158;
// The board's SDRAM part.
constexpr uint32_t kColumnBits = 8, kRowBits = 13, kBanks = 4, kBusBits = 16;

uint32_t field(uint32_t v, unsigned pos, uint32_t mask)
{
    return (v >> pos) & mask;
}
} // namespace

Fmc::Fmc(Rcc& rcc) : rcc_(rcc)
{
    reset();
}

void Fmc::reset()
{
    cancel(busyEvent_);
    busyEvent_ = 0;
    sdcr_[0] = sdcr_[1] = 0x000002D0u;
    sdtr_[0] = sdtr_[1] = 0x0FFFFFFFu;
    sdcmr_ = sdrtr_ = 0;
    modes2_ = 0;
    busy_ = false;
    clockEnabled_ = precharged_ = modeLoaded_ = false;
    autoRefreshes_ = 0;
    modeRegister_ = 0;
    clockEnableCycle_ = 0;
}

bool Fmc::clockOn() const
{
    return rcc_.clockOn(PeriphClock::FMC);
}

uint32_t Fmc::sdclkHz() const
{
    // SDCLK is configured in SDCR1 for both banks: 2 or 3 HCLK periods.
    const uint32_t sdclk = field(sdcr_[0], 10, 3);
    return sdclk >= 2u ? rcc_.hclkHz() / sdclk : 0u;
}

uint64_t Fmc::refreshIntervalNs() const
{
    const uint32_t hz = sdclkHz();
    return hz == 0u ? 0u : (static_cast<uint64_t>(refreshCount()) + 20u) * 1000000000ull / hz;
}

// An SDRAM row loses its charge unless it is refreshed within 64 ms; auto-refresh visits one row per
// request, so every row of the geometry in SDCR2 must be reached in that time.
void Fmc::checkRefreshRate() const
{
    const uint32_t hz = sdclkHz();
    if (hz == 0u || refreshCount() == 0u)
    {
        return;
    }
    const uint64_t rows = 1ull << (11u + field(sdcr_[1], 2, 3));
    const uint64_t allRowsNs = refreshIntervalNs() * rows;
    if (allRowsNs > kRetentionNs)
    {
        const uint64_t maxCount = kRetentionNs * hz / (rows * 1000000000ull) - 20u;
        diag("FMC",
             "refresh count %" PRIu32 " refreshes the %" PRIu64 " rows in %" PRIu64
             " us, more than the SDRAM's "
             "64 ms retention; a count of at most %" PRIu64 " at this SDRAM clock keeps every row",
             refreshCount(), rows, allRowsNs / 1000u, maxCount);
    }
}

bool Fmc::sdramReady() const
{
    return clockOn() && sdclkHz() != 0u && clockEnabled_ && modeLoaded_ && refreshCount() != 0u &&
           modes2_ == 0u;
}

uint32_t Fmc::read(uint32_t offset, uint32_t stored)
{
    (void)stored;
    if (!clockOn())
    {
        return 0;
    }
    switch (offset)
    {
    case SDCR1:
        return sdcr_[0];
    case SDCR2:
        return sdcr_[1];
    case SDTR1:
        return sdtr_[0];
    case SDTR2:
        return sdtr_[1];
    case SDCMR:
        return sdcmr_;
    case SDRTR:
        return sdrtr_;
    case SDSR:
        return (modes2_ << 3) | (busy_ ? (1u << 5) : 0u);
    default:
        return 0;
    }
}

void Fmc::write(uint32_t offset, uint32_t value, uint32_t& stored)
{
    if (!clockOn())
    {
        diag("FMC", "write 0x%08" PRIX32 " at offset 0x%03" PRIX32 " while its clock is off: ignored", value,
             offset);
        return;
    }
    stored = value;
    switch (offset)
    {
    case SDCR1:
    case SDCR2:
        sdcr_[(offset - SDCR1) / 4] = value & 0x7FFFu;
        return;
    case SDTR1:
    case SDTR2:
        sdtr_[(offset - SDTR1) / 4] = value & 0x0FFFFFFFu;
        return;
    case SDCMR:
        command(value & 0x003FFFFFu);
        return;
    case SDRTR:
    {
        const uint32_t count = field(value, 1, 0x1FFF);
        if (count != 0u && count < 41u)
        {
            diag("FMC", "refresh count %" PRIu32 " is below the controller's minimum of 41", count);
        }
        const uint32_t was = refreshCount();
        sdrtr_ = value & 0x7FFEu; // CRE (bit 0) only clears the refresh error flag
        if (refreshCount() != was)
        {
            trace(Trace::Fmc, "SDRAM refresh count %" PRIu32 ": a refresh request every %" PRIu64 " ns",
                  refreshCount(), refreshIntervalNs());
            checkRefreshRate();
        }
        return;
    }
    case SDSR:
        return;
    default:
        diag("FMC", "write 0x%08" PRIX32 " at offset 0x%03" PRIX32 ": only the SDRAM controller is modelled",
             value, offset);
        return;
    }
}

void Fmc::command(uint32_t value)
{
    if (busy_)
    {
        diag("FMC", "SDRAM command 0x%06" PRIX32 " while the controller is busy: ignored", value);
        return;
    }
    sdcmr_ = value;
    const uint32_t mode = field(value, 0, 7);
    const bool bank2 = (value & (1u << 3)) != 0u;
    const bool bank1 = (value & (1u << 4)) != 0u;
    const uint32_t refreshes = field(value, 5, 0xF) + 1u;
    const uint32_t mrd = field(value, 9, 0x1FFF);
    if (bank1)
    {
        diag("FMC", "SDRAM command %" PRIu32 " for bank 1, where the board has no SDRAM", mode);
    }
    if (traceOn(Trace::Fmc))
    {
        static const char* const names[8] = {"normal mode",  "clock enable",       "precharge all",
                                             "auto-refresh", "load mode register", "self-refresh",
                                             "power-down",   "reserved mode 7"};
        const char* const banks = bank1 && bank2 ? "banks 1 and 2"
                                  : bank2        ? "bank 2"
                                  : bank1        ? "bank 1"
                                                 : "no bank";
        if (mode == 3u)
        {
            trace(Trace::Fmc, "SDRAM %s x%" PRIu32 ", %s", names[mode], refreshes, banks);
        }
        else if (mode == 4u)
        {
            trace(Trace::Fmc, "SDRAM %s 0x%03" PRIX32 ", %s", names[mode], mrd, banks);
        }
        else
        {
            trace(Trace::Fmc, "SDRAM %s, %s", names[mode], banks);
        }
    }
    const uint32_t sdclkPeriod = field(sdcr_[0], 10, 3);
    uint32_t sdclkCycles = 1;
    if (bank2)
    {
        switch (mode)
        {
        case 1: // clock configuration enable
            if (sdclkPeriod < 2u)
            {
                diag("FMC", "clock enable command with the SDRAM clock disabled in SDCR1");
            }
            clockEnabled_ = true;
            clockEnableCycle_ = now();
            break;
        case 2: // precharge all
        {
            if (!clockEnabled_)
            {
                diag("FMC", "precharge-all before the clock enable command");
            }
            else
            {
                const uint64_t ns = (now() - clockEnableCycle_) * 1000000000ull / coreClockHz();
                if (ns < kPowerUpClockNs)
                {
                    diag("FMC", "precharge-all %" PRIu64 " us after the clock enable; the SDRAM needs 100 us",
                         ns / 1000u);
                }
            }
            precharged_ = true;
            sdclkCycles = field(sdtr_[0], 20, 0xF) + 1u;
            break;
        }
        case 3: // auto-refresh
            if (!precharged_)
            {
                diag("FMC", "auto-refresh before precharge-all");
            }
            autoRefreshes_ += refreshes;
            sdclkCycles = refreshes * (field(sdtr_[0], 12, 0xF) + 1u);
            break;
        case 4: // load mode register
        {
            if (autoRefreshes_ < 2u)
            {
                diag("FMC", "load mode register after %" PRIu32 " auto-refresh cycles; the SDRAM needs 2",
                     autoRefreshes_);
            }
            const uint32_t cas = field(mrd, 4, 7);
            const uint32_t controllerCas = field(sdcr_[1], 7, 3);
            if (cas != controllerCas)
            {
                diag("FMC", "mode register CAS latency %" PRIu32 " differs from SDCR2's %" PRIu32, cas,
                     controllerCas);
            }
            if (field(mrd, 7, 3) != 0u || field(mrd, 0, 7) > 3u)
            {
                diag("FMC", "mode register 0x%03" PRIX32 ": reserved operating mode or burst length", mrd);
            }
            const uint32_t cols = 8u + field(sdcr_[1], 0, 3);
            const uint32_t rows = 11u + field(sdcr_[1], 2, 3);
            const uint32_t width = 8u << field(sdcr_[1], 4, 3);
            const uint32_t banks = (sdcr_[1] & (1u << 6)) != 0u ? 4u : 2u;
            if (cols != kColumnBits || rows != kRowBits || width != kBusBits || banks != kBanks)
            {
                diag("FMC",
                     "SDCR2 describes %" PRIu32 " column bits, %" PRIu32 " row bits, %" PRIu32
                     "-bit, %" PRIu32 " banks; the board's SDRAM has 8, 13, 16-bit, 4",
                     cols, rows, width, banks);
            }
            modeRegister_ = mrd;
            modeLoaded_ = true;
            sdclkCycles = field(sdtr_[1], 0, 0xF) + 1u;
            break;
        }
        case 5:
            modes2_ = 1;
            break;
        case 6:
            modes2_ = 2;
            break;
        case 0:
            modes2_ = 0;
            break;
        default:
            diag("FMC", "SDRAM command mode %" PRIu32 " is reserved", mode);
            break;
        }
    }
    else if (!bank1)
    {
        diag("FMC", "SDRAM command without a target bank");
    }
    busy_ = true;
    const uint64_t cycles = static_cast<uint64_t>(sdclkCycles) * (sdclkPeriod >= 2u ? sdclkPeriod : 2u);
    busyEvent_ = schedule(now() + cycles,
                          [this]
                          {
                              busy_ = false;
                              busyEvent_ = 0;
                          });
}
} // namespace vboard
