/*
 * Works out when SDRAM accesses from several bus masters finish on one shared bus; it counts
 * cycles and moves no data. configure turns the FMC registers into a Timing, then access places a
 * request behind or inside other masters' lines and serve charges it refreshes, row changes and
 * data beats. Open rows, held lines, queued write ends and the refresh schedule persist in the Bus
 * between calls, so a result depends on the calls before it. Cycles the core takes out of another
 * master's line add up until takeStolen collects them.
 */
#include "vboard/sdram_bus.hpp"

#include <algorithm>

#include "core_internal.hpp"
#include "vboard/chip.hpp"
#include "vboard/core.hpp"

namespace vboard::sdram
{
namespace
{
// FMC register offsets.
constexpr uint32_t kSdcr1 = 0x140, kSdcr2 = 0x144, kSdtr1 = 0x148, kSdtr2 = 0x14C, kSdrtr = 0x154;
// A core access inside another master's line waits for that master's current burst.
constexpr uint32_t kBurstBeats = 4;

// A register without a mirror word reads as 0, from which configure still builds a usable timing:
// sdclk 2, 8 column bits, 11 row bits, a 1-byte bus and no refresh.
uint32_t fmcRegister(uint32_t offset)
{
    const uint32_t* cell = mirrorWord(chip::kFmcBase + offset);
    return cell != nullptr ? *cell : 0u;
}

uint32_t field(uint32_t v, unsigned pos, uint32_t mask)
{
    return (v >> pos) & mask;
}

unsigned index(Master m)
{
    return static_cast<unsigned>(m);
}

// Passes the refreshes due by cycle t: each closes every row and holds the bus for a precharge and
// a row cycle. Returns the cycle the bus is free again at t or after.
uint64_t refreshUpTo(Bus& b, uint64_t t)
{
    const Timing& tm = b.timing;
    if (tm.refreshPeriod == 0)
    {
        return t;
    }
    if (b.nextRefresh == 0)
    {
        // Zero means not scheduled yet. The first refresh falls on the next multiple of the period
        // after t: period 1000 and t 2500 give 3000.
        b.nextRefresh = (t / tm.refreshPeriod + 1) * tm.refreshPeriod;
    }
    while (b.nextRefresh <= t)
    {
        // A refresh due while the bus is busy waits for the access on it.
        const uint64_t done = std::max(b.nextRefresh, std::min(b.busyUntil, t)) + tm.rp + tm.rc;
        ++b.stats.refreshes;
        std::fill(std::begin(b.openRow), std::end(b.openRow), Bus::kNoRow);
        b.nextRefresh += tm.refreshPeriod;
        // With the bus idle and rp + rc = 20, a refresh due at 3000 moves t from 3005 to 3020 but
        // costs nothing at t 3500. A later t can make another refresh due, so the loop tests
        // again.
        t = std::max(t, done);
    }
    return t;
}

// Opens the row of address in its bank if another is open: write recovery, precharge, activate.
uint32_t openRow(Bus& b, uint32_t address, bool write)
{
    const Timing& tm = b.timing;
    const uint32_t offset = address - chip::kSdram.base;
    // Byte and column bits lie below the row, and the bank above it: 8 column bits on a 2-byte bus
    // shift by 9, and 12 row bits then put the bank at bit 21.
    const uint32_t rowShift = tm.columnBits + (tm.busBytes == 4 ? 2 : tm.busBytes == 2 ? 1 : 0);
    const uint32_t bank = (offset >> (rowShift + tm.rowBits)) & (Bus::kBanks - 1);
    const uint32_t row = (offset >> rowShift) & ((1u << tm.rowBits) - 1);
    uint32_t cost = 0;
    if (b.openRow[bank] != row)
    {
        cost = (b.openRow[bank] == Bus::kNoRow ? 0u : tm.rp + (b.lastWrite[bank] ? tm.wr : 0u)) + tm.rcd;
        b.openRow[bank] = row;
        ++b.stats.rowMisses;
    }
    // Set on row hits too, because the write recovery is charged later, when another row replaces
    // this one.
    b.lastWrite[bank] = write;
    return cost;
}

// Serves bytes from t on, row by row, with the refreshes that fall inside; the end cycle.
uint64_t serve(Bus& b, uint32_t address, uint32_t bytes, bool write, uint64_t t)
{
    const Timing& tm = b.timing;
    const uint32_t rowBytes = (1u << tm.columnBits) * tm.busBytes;
    while (bytes > 0)
    {
        // Must come before openRow: a refresh closes the rows, so this piece then pays for its
        // activate again.
        t = refreshUpTo(b, t);
        const uint32_t inRow = std::min(bytes, rowBytes - (address - chip::kSdram.base) % rowBytes);
        // A misaligned start adds its leading bytes before rounding up: 4 bytes at an odd address
        // on a 2-byte bus take (4 + 1 + 1) / 2 = 3 beats.
        const uint32_t beats = (inRow + (address % tm.busBytes) + tm.busBytes - 1) / tm.busBytes;
        t += openRow(b, address, write) + beats * tm.sdclk + (write ? 0u : tm.cas + tm.readPipe);
        address += inRow;
        bytes -= inRow;
    }
    b.busyUntil = std::max(b.busyUntil, t);
    return t;
}
} // namespace

Bus& bus()
{
    return detail::state().sdramBus;
}

namespace
{
constexpr uint32_t kBusVersion = 1;
} // namespace

void save(const Bus& b, StateWriter& w)
{
    w.beginSection("sdram-bus", kBusVersion);
    w.boolean(b.enabled);
    const Timing& t = b.timing;
    // The file holds bare values without names, so restore must read them in exactly this order; a
    // change here needs a new kBusVersion.
    for (uint32_t v :
         {t.sdclk, t.busBytes, t.columnBits, t.rowBits, t.cas, t.readPipe, t.rcd, t.rp, t.wr, t.rc})
    {
        w.u32(v);
    }
    w.u64(t.refreshPeriod);
    for (unsigned i = 0; i < Bus::kBanks; ++i)
    {
        w.u32(b.openRow[i]);
        w.boolean(b.lastWrite[i]);
    }
    w.u64(b.freeAt);
    w.u64(b.busyUntil);
    for (uint64_t v : b.fifoDone)
    {
        w.u64(v);
    }
    w.u32(b.fifoHead);
    w.u64(b.nextRefresh);
    for (unsigned m = 0; m < kMasters; ++m)
    {
        w.u64(b.heldFrom[m]);
        w.u64(b.heldTo[m]);
        w.u64(b.stolen[m]);
        w.u64(b.stats.bytes[m]);
        w.u64(b.stats.busyCycles[m]);
    }
    w.u64(b.stats.rowMisses);
    w.u64(b.stats.refreshes);
    w.u64(b.stats.fifoStalls);
    w.endSection();
}

void restore(Bus& b, StateReader& r)
{
    r.beginSection("sdram-bus", kBusVersion, kBusVersion);
    Bus n;
    n.enabled = r.boolean();
    Timing& t = n.timing;
    for (uint32_t* v :
         {&t.sdclk, &t.busBytes, &t.columnBits, &t.rowBits, &t.cas, &t.readPipe, &t.rcd, &t.rp, &t.wr, &t.rc})
    {
        *v = r.u32();
    }
    t.refreshPeriod = r.u64();
    // What configure() can produce: the address mapping divides by these.
    if (t.sdclk == 0 || (t.busBytes != 1 && t.busBytes != 2 && t.busBytes != 4) || t.columnBits < 8 ||
        t.columnBits > 11 || t.rowBits < 11 || t.rowBits > 14)
    {
        r.fail("an SDRAM timing the FMC cannot be programmed to");
    }
    for (unsigned i = 0; i < Bus::kBanks; ++i)
    {
        n.openRow[i] = r.u32();
        n.lastWrite[i] = r.boolean();
    }
    n.freeAt = r.u64();
    n.busyUntil = r.u64();
    for (uint64_t& v : n.fifoDone)
    {
        v = r.u64();
    }
    n.fifoHead = r.u32();
    // fifoHead indexes fifoDone directly in access, so a value outside the ring must not get in.
    if (n.fifoHead >= Bus::kFifoWords)
    {
        r.fail("a write FIFO position past its end");
    }
    n.nextRefresh = r.u64();
    for (unsigned m = 0; m < kMasters; ++m)
    {
        n.heldFrom[m] = r.u64();
        n.heldTo[m] = r.u64();
        n.stolen[m] = r.u64();
        n.stats.bytes[m] = r.u64();
        n.stats.busyCycles[m] = r.u64();
    }
    n.stats.rowMisses = r.u64();
    n.stats.refreshes = r.u64();
    n.stats.fifoStalls = r.u64();
    r.endSection();
    // Assigned only after every check, since fail throws: a rejected state leaves b as it was.
    b = n;
}

void enable()
{
    bus().enabled = true;
    configure();
}

bool enabled()
{
    return bus().enabled;
}

void configure()
{
    Bus& b = bus();
    // Bank 2's geometry and CAS latency; SDCLK, read pipe and the row cycle/precharge are common
    // and live in bank 1's registers.
    const uint32_t cr1 = fmcRegister(kSdcr1), cr2 = fmcRegister(kSdcr2);
    const uint32_t tr1 = fmcRegister(kSdtr1), tr2 = fmcRegister(kSdtr2);
    Timing t;
    // Divider values 0 and 1 both become 2, so sdclk is never zero and the latencies scaled by it
    // below stay nonzero.
    t.sdclk = std::max<uint32_t>(2, field(cr1, 10, 3));
    t.columnBits = 8 + field(cr2, 0, 3);
    t.rowBits = 11 + field(cr2, 2, 3);
    t.busBytes = 1u << std::min<uint32_t>(2, field(cr2, 4, 3));
    // Latencies are kept in the same cycles as atCycle, not in SDCLK periods: CAS 3 at sdclk 2 is
    // stored as 6. readPipe is not scaled.
    t.cas = std::max<uint32_t>(1, field(cr2, 7, 3)) * t.sdclk;
    t.readPipe = field(cr1, 13, 3);
    t.rc = (field(tr1, 12, 0xF) + 1) * t.sdclk;
    t.rp = (field(tr1, 20, 0xF) + 1) * t.sdclk;
    t.wr = (field(tr2, 16, 0xF) + 1) * t.sdclk;
    t.rcd = (field(tr2, 24, 0xF) + 1) * t.sdclk;
    const uint32_t count = field(fmcRegister(kSdrtr), 1, 0x1FFF);
    // A count of 0 turns refresh off; a count of 100 at sdclk 2 gives a period of 240 cycles.
    t.refreshPeriod = count == 0 ? 0 : static_cast<uint64_t>(count + 20) * t.sdclk;
    b.timing = t;
    b.nextRefresh = 0;
}

// Returns when the master may go on: the end of the transfer, except for a core write, which is
// posted and returns once the FIFO takes it.
uint64_t access(Master master, uint32_t address, uint32_t bytes, bool write, uint64_t atCycle)
{
    Bus& b = bus();
    const unsigned m = index(master);
    b.stats.bytes[m] += bytes;
    if (master != Master::Cpu)
    {
        // Lines of the DMA2D and the LTDC follow each other.
        uint64_t start = atCycle;
        for (unsigned o = 1; o < kMasters; ++o)
        {
            if (o != m && b.heldTo[o] > start && b.heldFrom[o] <= start)
            {
                start = b.heldTo[o];
            }
        }
        // freeAt is moved only by core accesses, while busyUntil in serve covers every master.
        start = std::max(start, b.freeAt);
        const uint64_t end = serve(b, address, bytes, write, start);
        b.heldFrom[m] = start;
        b.heldTo[m] = end;
        b.stats.busyCycles[m] += end - start;
        return end;
    }
    uint64_t issue = atCycle;
    if (write)
    {
        // A full FIFO holds the core until its oldest write has gone out.
        const uint64_t oldest = b.fifoDone[b.fifoHead];
        if (oldest > issue)
        {
            ++b.stats.fifoStalls;
            issue = oldest;
        }
    }
    uint64_t start = std::max(issue, b.freeAt);
    Master inside = Master::Cpu;
    for (unsigned o = 1; o < kMasters; ++o)
    {
        if (b.heldFrom[o] <= start && start < b.heldTo[o])
        {
            inside = static_cast<Master>(o);
            start += kBurstBeats * b.timing.sdclk;
        }
    }
    const uint64_t end = serve(b, address, bytes, write, start);
    if (inside != Master::Cpu)
    {
        // The other master's line takes as much longer as this access used the bus.
        const unsigned o = index(inside);
        // The master was already told its old end. A line held from 100 to 200 that loses 12
        // cycles now ends at 212, and the 12 wait in stolen for takeStolen.
        b.heldTo[o] += end - start;
        b.stolen[o] += end - start;
    }
    b.freeAt = end;
    b.stats.busyCycles[m] += end - start;
    if (write)
    {
        b.fifoDone[b.fifoHead] = end;
        b.fifoHead = (b.fifoHead + 1) % Bus::kFifoWords;
        return issue;
    }
    return end;
}

// Reading clears the count, so each stolen cycle is handed over once.
uint64_t takeStolen(Master master)
{
    Bus& b = bus();
    const uint64_t s = b.stolen[index(master)];
    b.stolen[index(master)] = 0;
    return s;
}

// Charges one cycle per byte, plus the flash latency for each 16-byte line touched: 4 bytes at
// address 14 touch two lines, so latency 5 gives 4 + 2 * 5 = 14.
uint64_t otherMemoryCycles(uint32_t address, uint32_t bytes)
{
    uint64_t cycles = bytes;
    if (chip::kFlash.contains(address) || address < chip::kFlash.size)
    {
        const uint32_t* acr = mirrorWord(chip::kFlashIfBase);
        const uint32_t latency = acr != nullptr ? (*acr & 0xFu) : 0u;
        const uint32_t lines = bytes == 0 ? 0 : (address + bytes - 1) / 16 - address / 16 + 1;
        cycles += static_cast<uint64_t>(lines) * latency;
    }
    return cycles;
}

// Runs the spans one after another, each starting where the previous one ended; only spans in
// SDRAM compete for the bus.
uint64_t masterLine(Master master, uint64_t atCycle, const Span* spans, unsigned count)
{
    uint64_t t = atCycle;
    for (unsigned i = 0; i < count; ++i)
    {
        const Span& s = spans[i];
        if (s.bytes == 0)
        {
            continue;
        }
        t = chip::kSdram.contains(s.address, s.bytes) ? access(master, s.address, s.bytes, s.write, t)
                                                      : t + otherMemoryCycles(s.address, s.bytes);
    }
    return t;
}
} // namespace vboard::sdram
