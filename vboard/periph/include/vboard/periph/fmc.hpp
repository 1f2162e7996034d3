// Model of the FMC's SDRAM controller and the board's SDRAM on bank 2 (16 MiB at 0xD0000000: 8
// column bits, 13 row bits, 4 internal banks, 16-bit bus). Tracks the power-up sequence the SDRAM
// needs (clock enable, at least 100 us of clock, precharge all, at least two auto-refresh cycles,
// load mode register matching the controller's CAS latency) and the refresh timer; BUSY is set for
// the duration of each command. The SDRAM is ready for bus masters once the mode register is loaded
// and a refresh count is programmed. Steps out of order are diagnostics. Trace::Fmc shows each
// command the controller accepts and each new refresh count. A refresh count that does not visit
// every row of SDCR2's geometry within the SDRAM's 64 ms retention time is a diagnostic (the
// board's count of 1386 at 90 MHz reaches the 8192 rows in 128 ms). Host code.
#pragma once

#include <cstdint>

#include "vboard/chip.hpp"
#include "vboard/core.hpp"
#include "vboard/regblock.hpp"
#include "vboard/state.hpp"

namespace vboard
{
class Rcc;

class Fmc : public RegisterBlock, public EventTarget, public Saveable
{
public:
    static constexpr uint32_t kBase = chip::kFmcBase;
    static constexpr uint32_t kSize = 0x1000u;
    static constexpr uint64_t kPowerUpClockNs = 100000; // stable clock before the first command
    static constexpr uint64_t kRetentionNs = 64000000;  // every row refreshed within this time

    explicit Fmc(Rcc& rcc);
    void reset();

    bool accessAllowed(uint32_t offset, bool write, uint32_t word) override;
    const char* eventTargetName() const override { return "FMC"; }
    void onEvent(uint32_t tag, uint64_t arg) override;
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;
    // Queues the end of the command a restored controller was busy with.
    void resumeEvents();

    bool sdramReady() const;
    // ---- Backdoor -------------------------------------------------------------------------------
    bool clockEnabled() const { return clockEnabled_; }
    bool precharged() const { return precharged_; }
    uint32_t autoRefreshes() const { return autoRefreshes_; }
    bool modeLoaded() const { return modeLoaded_; }
    uint32_t modeRegister() const { return modeRegister_; }
    uint32_t refreshCount() const;
    uint32_t sdclkHz() const;
    // Interval between refresh requests, ns: (COUNT + 20) SDRAM clock periods.
    uint64_t refreshIntervalNs() const;

protected:
    void unmappedWrite(uint32_t offset, uint32_t word) override;

private:
    bool clockOn() const;
    void command(uint32_t value, uint32_t old);
    void checkRefreshRate() const;

    Rcc& rcc_;
    uint32_t modes2_ = 0; // SDSR.MODES2: 0 normal, 1 self-refresh, 2 power-down
    bool busy_ = false;
    ModelEvent busyEnd_;
    bool clockEnabled_ = false, precharged_ = false, modeLoaded_ = false;
    uint32_t autoRefreshes_ = 0;
    uint32_t modeRegister_ = 0;
    uint64_t clockEnableCycle_ = 0;
};
} // namespace vboard
