// FMC SDRAM controller model.
#include "vboard/periph/fmc.hpp"

#include <cinttypes>

#include "vboard/periph/clocks.hpp"

namespace vboard
{
namespace
{
// Models the SDRAM half of the FMC as a register block that tracks the memory's power-up sequence.
// Each SDCMR write goes to command(), which updates the sequence flags, reports steps that are out
// of order or disagree with the board's part, then marks the controller busy and schedules an
// event. onEvent() ends the busy period, and SDSR reads show it along with the current power mode.
// The expected order is clock enable, precharge all, at least two auto-refreshes, load mode
// register, then a non-zero refresh count in SDRTR. sdramReady() condenses that state into one
// answer.
constexpr uint32_t SDCR1 = 0x140, SDCR2 = 0x144, SDTR1 = 0x148, SDTR2 = 0x14C, SDCMR = 0x150, SDRTR = 0x154,
                   SDSR = 0x158;
// The board's SDRAM part.
constexpr uint32_t kColumnBits = 8, kRowBits = 13, kBanks = 4, kBusBits = 16;

// The mask applies after the shift, so it is given right-aligned: 0xF for a four-bit field
// wherever the field sits.
uint32_t field(uint32_t v, unsigned pos, uint32_t mask)
{
    return (v >> pos) & mask;
}
} // namespace

Fmc::Fmc(Rcc& rcc)
    : RegisterBlock(kSize, {{SDCR1, "SDCR1", 0x000002D0u, 0x7FFFu, Access::ReadWrite},
                            {SDCR2, "SDCR2", 0x000002D0u, 0x7FFFu, Access::ReadWrite},
                            {SDTR1, "SDTR1", 0x0FFFFFFFu, 0x0FFFFFFFu, Access::ReadWrite},
                            {SDTR2, "SDTR2", 0x0FFFFFFFu, 0x0FFFFFFFu, Access::ReadWrite},
                            {SDCMR, "SDCMR", 0, 0x003FFFFFu, Access::ReadWrite},
                            {SDRTR, "SDRTR", 0, 0x7FFEu, Access::ReadWrite}, // CRE only clears the error flag
                            {SDSR, "SDSR", 0, 0, Access::ReadOnly}}),
      rcc_(rcc)
{
    // The register already holds the new word when the handler runs, so the old one is passed
    // along for command() to put back if it refuses the write.
    onWrite(SDCMR, [this](uint32_t old, uint32_t) { command(this->value(SDCMR), old); });
    onWrite(SDRTR,
            [this](uint32_t old, uint32_t word)
            {
                const uint32_t count = field(word, 1, 0x1FFF);
                // Zero is let through without a message because it means no refresh rate is set;
                // sdramReady() stays false for it. A word of 0x50 gives count 40 and is reported,
                // 0x52 gives 41 and passes.
                if (count != 0u && count < 41u)
                {
                    diag("FMC", "refresh count %" PRIu32 " is below the controller's minimum of 41", count);
                }
                // Writing the same count again produces neither a trace nor a second retention
                // check.
                if (refreshCount() != field(old, 1, 0x1FFF))
                {
                    trace(Trace::Fmc,
                          "SDRAM refresh count %" PRIu32 ": a refresh request every %" PRIu64 " ns",
                          refreshCount(), refreshIntervalNs());
                    checkRefreshRate();
                }
            });
    // SDSR has no stored content and is assembled on each read: the mode in bits 3 and 4, busy in
    // bit 5. Self-refresh while busy reads 0x28.
    onRead(SDSR, [this](uint32_t) { return (modes2_ << 3) | (busy_ ? (1u << 5) : 0u); });
    reset();
}

void Fmc::reset()
{
    // A completion still pending from before the reset must not fire into the cleared state.
    busyEnd_.cancel();
    resetRegisters();
    modes2_ = 0;
    busy_ = false;
    clockEnabled_ = precharged_ = modeLoaded_ = false;
    autoRefreshes_ = 0;
    modeRegister_ = 0;
    clockEnableCycle_ = 0;
}

uint32_t Fmc::refreshCount() const
{
    return (this->value(SDRTR) >> 1) & 0x1FFFu;
}

bool Fmc::accessAllowed(uint32_t offset, bool write, uint32_t word)
{
    return clockGate(clockOn(), write, "FMC", offset, word, 3);
}

void Fmc::unmappedWrite(uint32_t offset, uint32_t word)
{
    diag("FMC", "write 0x%08" PRIX32 " at offset 0x%03" PRIX32 ": only the SDRAM controller is modelled",
         word, offset);
}

bool Fmc::clockOn() const
{
    return rcc_.clockOn(PeriphClock::FMC);
}

uint32_t Fmc::sdclkHz() const
{
    // SDCLK is configured in SDCR1 for both banks: 2 or 3 HCLK periods.
    const uint32_t sdclk = field(this->value(SDCR1), 10, 3);
    // Field values 0 and 1 yield 0 Hz, which callers take as a stopped clock and must test before
    // dividing.
    return sdclk >= 2u ? rcc_.hclkHz() / sdclk : 0u;
}

uint64_t Fmc::refreshIntervalNs() const
{
    const uint32_t hz = sdclkHz();
    // The controller's period is the count plus 20 SDCLK cycles. At 100 MHz a count of 761 gives
    // 781 cycles, or 7810 ns. The cast keeps the multiplication in 64 bits.
    return hz == 0u ? 0u : (static_cast<uint64_t>(refreshCount()) + 20u) * 1000000000ull / hz;
}

// An SDRAM row loses its charge unless it is refreshed within 64 ms; auto-refresh visits one row per
// request, so every row of the geometry in SDCR2 must be reached in that time.
void Fmc::checkRefreshRate() const
{
    const uint32_t hz = sdclkHz();
    // Without a clock or a count there is no rate to judge yet.
    if (hz == 0u || refreshCount() == 0u)
    {
        return;
    }
    const uint64_t rows = 1ull << (11u + field(this->value(SDCR2), 2, 3));
    const uint64_t allRowsNs = refreshIntervalNs() * rows;
    // With 13 row bits there are 8192 rows: at 100 MHz, count 761 covers them in 63.98 ms and
    // passes, while 762 needs 64.06 ms and is reported.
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
    // Precharge and auto-refresh are not conditions here; command() only reports when they are
    // missing or late. Self-refresh and power-down make the memory unavailable until a normal mode
    // command returns modes2_ to 0.
    return clockOn() && sdclkHz() != 0u && clockEnabled_ && modeLoaded_ && refreshCount() != 0u &&
           modes2_ == 0u;
}

void Fmc::command(uint32_t value, uint32_t old)
{
    // A refused command changes no sequence state, and SDCMR goes back to the last accepted word.
    // Software has to wait for the busy bit to clear between commands.
    if (busy_)
    {
        diag("FMC", "SDRAM command 0x%06" PRIX32 " while the controller is busy: ignored", value);
        set(SDCMR, old);
        return;
    }
    const uint32_t mode = field(value, 0, 7);
    const bool bank2 = (value & (1u << 3)) != 0u;
    const bool bank1 = (value & (1u << 4)) != 0u;
    // The field holds the number of refreshes minus one. For example, 0xEB decodes as mode 3 for
    // bank 2 with 8 refreshes.
    const uint32_t refreshes = field(value, 5, 0xF) + 1u;
    const uint32_t mrd = field(value, 9, 0x1FFF);
    // This does not end the command: one aimed at both banks still takes effect on bank 2, and one
    // for bank 1 alone only makes the controller busy.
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
    const uint32_t sdclkPeriod = field(this->value(SDCR1), 10, 3);
    // Commands without a programmed delay occupy one SDCLK cycle.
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
            // Start of the power-up wait that precharge-all measures.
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
            // Set even after a complaint, so one early step does not set off further messages from
            // the steps that follow.
            precharged_ = true;
            // The precharge and row cycle delays come from SDTR1 although the memory is on bank 2,
            // because the controller shares these two fields between banks. Delays are stored
            // minus one.
            sdclkCycles = field(this->value(SDTR1), 20, 0xF) + 1u;
            break;
        }
        case 3: // auto-refresh
            if (!precharged_)
            {
                diag("FMC", "auto-refresh before precharge-all");
            }
            // The count accumulates over commands, so two single refreshes satisfy the mode
            // register check as well as one command with two.
            autoRefreshes_ += refreshes;
            sdclkCycles = refreshes * (field(this->value(SDTR1), 12, 0xF) + 1u);
            break;
        case 4: // load mode register
        {
            if (autoRefreshes_ < 2u)
            {
                diag("FMC", "load mode register after %" PRIu32 " auto-refresh cycles; the SDRAM needs 2",
                     autoRefreshes_);
            }
            // Both sides must agree on the CAS latency, or the controller would sample read data
            // in the wrong cycle. A mode word of 0x230 carries latency 3.
            const uint32_t cas = field(mrd, 4, 7);
            const uint32_t controllerCas = field(this->value(SDCR2), 7, 3);
            if (cas != controllerCas)
            {
                diag("FMC", "mode register CAS latency %" PRIu32 " differs from SDCR2's %" PRIu32, cas,
                     controllerCas);
            }
            if (field(mrd, 7, 3) != 0u || field(mrd, 0, 7) > 3u)
            {
                diag("FMC", "mode register 0x%03" PRIX32 ": reserved operating mode or burst length", mrd);
            }
            // SDCR2 encodes the geometry as offsets from the smallest size. The board's part needs
            // 0x58 in the low seven bits; the reset value 0x2D0 describes 11 row bits and is
            // reported.
            const uint32_t cols = 8u + field(this->value(SDCR2), 0, 3);
            const uint32_t rows = 11u + field(this->value(SDCR2), 2, 3);
            const uint32_t width = 8u << field(this->value(SDCR2), 4, 3);
            const uint32_t banks = (this->value(SDCR2) & (1u << 6)) != 0u ? 4u : 2u;
            if (cols != kColumnBits || rows != kRowBits || width != kBusBits || banks != kBanks)
            {
                diag("FMC",
                     "SDCR2 describes %" PRIu32 " column bits, %" PRIu32 " row bits, %" PRIu32
                     "-bit, %" PRIu32 " banks; the board's SDRAM has 8, 13, 16-bit, 4",
                     cols, rows, width, banks);
            }
            modeRegister_ = mrd;
            modeLoaded_ = true;
            // Unlike the shared delays, this one is taken from the bank's own register, SDTR2.
            sdclkCycles = field(this->value(SDTR2), 0, 0xF) + 1u;
            break;
        }
        case 5:
            // Numbered as SDSR reports it: 1 for self-refresh, 2 for power-down.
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
    // Converts SDCLK cycles to the cycles now() counts: 8 refreshes of 6 SDCLK cycles at period 2
    // last 96. With SDCLK off, a period of 2 is assumed so that busy still ends.
    const uint64_t cycles = static_cast<uint64_t>(sdclkCycles) * (sdclkPeriod >= 2u ? sdclkPeriod : 2u);
    busyEnd_.schedule(now() + cycles, this, 0);
}

void Fmc::onEvent(uint32_t, uint64_t)
{
    busy_ = false;
    busyEnd_.fired();
}

void Fmc::save(StateWriter& w) const
{
    w.beginSection("FMC", 1);
    // Fields carry no tags, so restore() must read them in exactly this order and with the same
    // widths.
    saveRegisters(w);
    w.u32(modes2_);
    w.boolean(busy_);
    busyEnd_.save(w);
    w.boolean(clockEnabled_);
    w.boolean(precharged_);
    w.boolean(modeLoaded_);
    w.u32(autoRefreshes_);
    w.u32(modeRegister_);
    w.u64(clockEnableCycle_);
    w.endSection();
}

void Fmc::restore(StateReader& r)
{
    r.beginSection("FMC", 1);
    restoreRegisters(r);
    modes2_ = r.u32();
    busy_ = r.boolean();
    busyEnd_.restore(r);
    clockEnabled_ = r.boolean();
    precharged_ = r.boolean();
    modeLoaded_ = r.boolean();
    autoRefreshes_ = r.u32();
    modeRegister_ = r.u32();
    clockEnableCycle_ = r.u64();
    r.endSection();
}

void Fmc::resumeEvents()
{
    // The saved state holds no pointer to the event's target, so the restored completion is tied
    // to this object here. Without it, a command in flight when the state was saved would leave
    // busy_ set.
    busyEnd_.resume(this);
}
} // namespace vboard
