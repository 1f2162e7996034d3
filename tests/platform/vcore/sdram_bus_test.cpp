// The shared SDRAM bus of the emulated board: what each access costs with the board's timings (open
// rows, CAS latency, beats, the write FIFO, refreshes), how the masters share the bus, and that each
// machine has a bus of its own that it saves and restores.
#include <gtest/gtest.h>

#include <vector>

#include "vboard/machine.hpp"
#include "vboard/sdram_bus.hpp"

namespace
{
using vboard::sdram::access;
using vboard::sdram::bus;
using vboard::sdram::Master;

constexpr uint32_t kRow = 512;               // bytes of one row of one internal bank
constexpr uint32_t kBank = 4u * 1024 * 1024; // bytes of one internal bank
constexpr uint32_t kBase = 0xD0000000u;

// A fresh bus with the board's timings in HCLK cycles: SDCLK = HCLK / 2, CAS 3, read pipe 1, TRCD 2,
// TRP 2, TWR 3, TRC 5, no refresh unless a case asks for it.
void freshBus(uint64_t refreshPeriod = 0)
{
    bus() = vboard::sdram::Bus{};
    bus().enabled = true;
    bus().timing.refreshPeriod = refreshPeriod;
}

struct Step
{
    uint32_t address;
    bool write;
    uint64_t busCycles; // from the bus being free to the access being done
};

struct Case
{
    const char* name;
    std::vector<Step> steps;
};

class CoreAccess : public ::testing::TestWithParam<Case>
{
};

// Each step starts when the bus is free again, so its bus time is exactly what the access costs.
TEST_P(CoreAccess, CostsItsRowAndBeats)
{
    freshBus();
    uint64_t t = 1000;
    for (const Step& s : GetParam().steps)
    {
        access(Master::Cpu, s.address, 4, s.write, t);
        EXPECT_EQ(bus().freeAt - t, s.busCycles) << GetParam().name << " at 0x" << std::hex << s.address;
        t = bus().freeAt;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sdram, CoreAccess,
    ::testing::Values(
        // Activate 4 + CAS 6 + read pipe 1 + 2 beats of 2 cycles; then an open row: no activate.
        Case{"read_opens_then_hits", {{kBase, false, 15}, {kBase + 4, false, 11}}},
        // Another row of the same bank: precharge 4 + activate 4 before the read.
        Case{"row_miss", {{kBase, false, 15}, {kBase + kRow, false, 19}}},
        // Another bank keeps the first bank's row open.
        Case{"banks_keep_their_rows",
             {{kBase, false, 15}, {kBase + kBank, false, 15}, {kBase + 8, false, 11}}},
        // Writes: no CAS latency; leaving a written row waits for write recovery 6.
        Case{"write_recovery", {{kBase, true, 8}, {kBase + 4, true, 4}, {kBase + kRow, true, 18}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Sdram, TheWriteFifoHoldsTheCoreOnlyWhenFull)
{
    freshBus();
    const uint64_t t = 1000;
    for (unsigned i = 0; i < vboard::sdram::Bus::kFifoWords; ++i)
    {
        EXPECT_EQ(access(Master::Cpu, kBase + 4 * i, 4, true, t), t) << "write " << i;
    }
    // The 17th waits until the first has left the FIFO: activate 4 + 2 beats.
    EXPECT_EQ(access(Master::Cpu, kBase + 64, 4, true, t), t + 8);
    // A read waits for every posted write before it.
    const uint64_t drained = bus().freeAt;
    EXPECT_EQ(access(Master::Cpu, kBase + 68, 4, false, t), drained + 11);
}

TEST(Sdram, RefreshesCloseTheRowsAndHoldTheBus)
{
    freshBus(2812); // (1386 + 20) SDRAM clocks
    access(Master::Cpu, kBase, 4, false, 100);
    // Well after a refresh that fell on an idle bus: the row must be activated again, nothing more.
    const uint64_t idle = 2812 * 3 + 500;
    access(Master::Cpu, kBase + 4, 4, false, idle);
    EXPECT_EQ(bus().freeAt - idle, 15u);
    EXPECT_EQ(bus().stats.refreshes, 3u);
    // A refresh due while the bus is busy holds it for precharge 4 + row cycle 10 after the access.
    const uint64_t due = 2812 * 4;
    access(Master::Cpu, kBase + 8, 4, false, due - 5);
    const uint64_t busyEnd = bus().freeAt;
    access(Master::Cpu, kBase + 12, 4, false, busyEnd);
    EXPECT_EQ(bus().freeAt - busyEnd, 14u + 15u);
}

TEST(Sdram, MastersShareTheBusLineByLine)
{
    freshBus();
    // A DMA2D line of 2400 bytes written from cycle 1000: 5 rows opened, 1200 beats.
    const uint64_t end = access(Master::Dma2d, kBase, 2400, true, 1000);
    EXPECT_EQ(end, 1000u + 4 + 4 * (4 + 6 + 4) + 1200 * 2);
    // The LTDC's line asked for meanwhile follows it.
    const uint64_t ltdcEnd = access(Master::Ltdc, kBase + kBank, 2400, false, 1500);
    EXPECT_GT(ltdcEnd, end);
    // A core read inside the DMA2D's line waits for one burst, and the line grows by the read's time.
    freshBus();
    const uint64_t lineEnd = access(Master::Dma2d, kBase, 2400, true, 1000);
    const uint64_t done = access(Master::Cpu, kBase + kBank, 4, false, 1100);
    EXPECT_EQ(done, 1100u + 8 + 15);
    EXPECT_EQ(vboard::sdram::takeStolen(Master::Dma2d), 15u);
    EXPECT_EQ(vboard::sdram::takeStolen(Master::Dma2d), 0u) << "the stolen time is handed over once";
    EXPECT_EQ(bus().heldTo[static_cast<unsigned>(Master::Dma2d)], lineEnd + 15);
}

// Accesses of every kind after a point: what each returns, the stolen time, the counters. Whatever
// of the bus's state a restore lost shows here (open rows, the FIFO, the next refresh, reservations).
std::vector<uint64_t> continueAccesses(uint64_t from)
{
    std::vector<uint64_t> r;
    for (unsigned i = 0; i < vboard::sdram::Bus::kFifoWords + 2; ++i)
    {
        r.push_back(access(Master::Cpu, kBase + 4 * i, 4, true, from));
    }
    r.push_back(access(Master::Cpu, kBase + kRow + 4, 4, false, from + 10));
    r.push_back(access(Master::Ltdc, kBase + 2 * kBank, 1600, false, from + 20));
    r.push_back(access(Master::Cpu, kBase + kBank + 8, 4, false, from + 40));
    r.push_back(vboard::sdram::takeStolen(Master::Dma2d));
    r.push_back(vboard::sdram::takeStolen(Master::Ltdc));
    r.push_back(access(Master::Cpu, kBase + 3 * kBank, 4, false, from + 2812 * 2));
    r.push_back(bus().stats.rowMisses);
    r.push_back(bus().stats.refreshes);
    r.push_back(bus().stats.fifoStalls);
    return r;
}

TEST(Sdram, EachMachineHasItsOwnBusAndSavesIt)
{
    vboard::Machine a;
    vboard::Machine b;
    {
        vboard::Machine::Use use(a);
        freshBus(2812);
        access(Master::Dma2d, kBase, 2400, true, 1000);
        access(Master::Cpu, kBase + kBank, 4, false, 1100); // inside the DMA2D's line: steals from it
        for (uint32_t i = 0; i < 20; ++i) // across rows: the FIFO is full and wrapped at the save
        {
            access(Master::Cpu, kBase + kRow * i, 4, true, 1200);
        }
    }
    vboard::StateWriter w;
    {
        vboard::Machine::Use use(b);
        EXPECT_FALSE(bus().enabled) << "a machine's bus starts switched off, whatever another did";
        EXPECT_EQ(bus().stats.rowMisses, 0u);
        EXPECT_EQ(bus().freeAt, 0u);
    }
    a.save(w);
    vboard::Machine copy;
    vboard::StateReader r(w.data());
    copy.restore(r);

    std::vector<uint64_t> original, restored;
    {
        vboard::Machine::Use use(a);
        original = continueAccesses(1300);
    }
    {
        vboard::Machine::Use use(copy);
        EXPECT_TRUE(bus().enabled);
        restored = continueAccesses(1300);
    }
    EXPECT_EQ(restored, original);
}
} // namespace
