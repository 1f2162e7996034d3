// The FMC's SDRAM as a shared bus: one arbiter for every master that reaches it (the core, the
// DMA2D, the LTDC's line fetches), the timings as the FMC registers program them, open rows per
// internal bank, 16-bit beats, the write FIFO that posts the core's stores, and the refreshes that
// steal the bus at the programmed rate. Only the emulated board switches it on: tarnwick-sim's
// computation takes no time, and its DMA2D and LTDC keep their own fixed estimates.
//
// Arbitration: the core's accesses are short and go first in their turn; a DMA2D or LTDC line is
// a reservation of the bus from its start to its end, served one line after another between those
// two masters. A core access that falls inside another master's reservation waits for that
// master's current burst and then lengthens the reservation by its own time (round-robin at the
// bus matrix), which the master learns through stolen().
//
// All state is plain fields of Bus, owned by the machine (vboard::Machine) and saved with it; the
// functions below act on the current machine's bus.
#pragma once

#include <cstdint>

#include "vboard/state.hpp"

namespace vboard::sdram
{
enum class Master : uint8_t
{
    Cpu,
    Dma2d,
    Ltdc,
};
constexpr unsigned kMasters = 3;

// The programmed timing, in HCLK cycles.
struct Timing
{
    uint32_t sdclk = 2;    // HCLK cycles per SDRAM clock
    uint32_t busBytes = 2; // 16-bit bus
    uint32_t columnBits = 8, rowBits = 13;
    uint32_t cas = 6, readPipe = 1; // CAS latency; the read pipe delay
    uint32_t rcd = 4, rp = 4, wr = 6, rc = 10;
    uint64_t refreshPeriod = 0; // 0: no refresh programmed
};

struct Stats
{
    uint64_t bytes[kMasters] = {};
    uint64_t busyCycles[kMasters] = {}; // cycles each master held the bus
    uint64_t rowMisses = 0, refreshes = 0, fifoStalls = 0;
};

struct Bus
{
    static constexpr unsigned kBanks = 4;
    static constexpr unsigned kFifoWords = 16;
    static constexpr uint32_t kNoRow = 0xFFFFFFFFu;
    bool enabled = false;
    Timing timing;
    uint32_t openRow[kBanks] = {kNoRow, kNoRow, kNoRow, kNoRow};
    bool lastWrite[kBanks] = {};
    uint64_t freeAt = 0;                // the core's accesses are done on the bus
    uint64_t busyUntil = 0;             // the last access of any master is done
    uint64_t fifoDone[kFifoWords] = {}; // when each of the last posted writes leaves the FIFO
    uint32_t fifoHead = 0;
    uint64_t nextRefresh = 0;
    uint64_t heldFrom[kMasters] = {}, heldTo[kMasters] = {}; // line reservations
    uint64_t stolen[kMasters] = {}; // cycles core accesses added to a master's reservation
    Stats stats;
};

// The arbiter of the current machine's board (one SDRAM controller).
Bus& bus();

// The bus's complete state as one section of the machine's saved state.
void save(const Bus& b, StateWriter& w);
void restore(Bus& b, StateReader& r);

// Switches the timing on (the emulator) and takes the FMC's registers as programmed now: call it
// again after each write to them.
void enable();
bool enabled();
void configure();

// One access by a master at atCycle: the cycle the master may go on. A core store returns when the
// write FIFO took it; a core load when the data is there; a DMA2D or LTDC line when its last beat
// is done.
uint64_t access(Master master, uint32_t address, uint32_t bytes, bool write, uint64_t atCycle);

// Cycles core accesses have added to the master's reservations since the last call.
uint64_t takeStolen(Master master);

// A bus master's read or write of bytes outside SDRAM: one AHB cycle a byte, and in flash the wait
// states FLASH_ACR programs for each 128-bit line (other masters reach flash without the ART caches).
uint64_t otherMemoryCycles(uint32_t address, uint32_t bytes);

// One line of a DMA2D or LTDC transfer: its streams one after another from atCycle on, in SDRAM
// through the arbiter and elsewhere as otherMemoryCycles says; the cycle the last one is done.
struct Span
{
    uint32_t address = 0, bytes = 0;
    bool write = false;
};
uint64_t masterLine(Master master, uint64_t atCycle, const Span* spans, unsigned count);
} // namespace vboard::sdram
