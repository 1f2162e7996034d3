// The virtual core as an object, in one process: machines that are created, reset and destroyed,
// several side by side, a saved machine restored into a fresh one, and bus accesses with their size
// and byte lanes. The core is driven as an instruction-set core drives it (cpu.hpp), so no firmware
// is needed.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "vboard/cpu.hpp"
#include "vboard/machine.hpp"

namespace
{
using vboard::Machine;

constexpr uint32_t kTickerBase = 0x40000000u;
constexpr uint32_t kSysTickCtrl = 0xE000E010u, kSysTickLoad = 0xE000E014u, kSysTickVal = 0xE000E018u;
constexpr uint32_t kIser0 = 0xE000E100u, kIspr0 = 0xE000E200u, kIpr0 = 0xE000E400u, kIcsr = 0xE000ED04u;
constexpr uint32_t kDwtCtrl = 0xE0001000u, kDwtCyccnt = 0xE0001004u;
constexpr int kTickerIrq = 6;

// A model that keeps an event of its own going: a write to offset 0 sets the period and starts it;
// every third event raises its interrupt line. What it saw goes to the log.
class Ticker : public vboard::Peripheral, public vboard::EventTarget, public vboard::Saveable
{
public:
    explicit Ticker(std::vector<std::string>& log) : log_(log) {}

    const char* eventTargetName() const override { return "TICKER"; }
    void onEvent(uint32_t tag, uint64_t arg) override
    {
        log_.push_back("tick " + std::to_string(tag) + " arg " + std::to_string(arg) + " at " +
                       std::to_string(vboard::now()));
        if (++count_ % 3 == 0)
        {
            vboard::raiseIrq(kTickerIrq);
        }
        vboard::schedule(vboard::now() + period_, this, count_, arg * 3 + 1);
    }

    void write(uint32_t offset, uint32_t value, uint32_t& stored) override
    {
        stored = value;
        if (offset == 0)
        {
            period_ = value;
            vboard::schedule(vboard::now() + period_, this, count_, 1);
        }
    }

    void save(vboard::StateWriter& w) const override
    {
        w.beginSection("TICKER", 1);
        w.u32(period_);
        w.u32(count_);
        w.endSection();
    }
    void restore(vboard::StateReader& r) override
    {
        r.beginSection("TICKER", 1);
        period_ = r.u32();
        count_ = r.u32();
        r.endSection();
    }

private:
    std::vector<std::string>& log_;
    uint32_t period_ = 0;
    uint32_t count_ = 0;
};

uint32_t readReg(uint32_t address)
{
    uint32_t v = 0;
    EXPECT_TRUE(vboard::cpu::busRead(address, 4, v)) << std::hex << address;
    return v;
}

void writeReg(uint32_t address, uint32_t value)
{
    EXPECT_TRUE(vboard::cpu::busWrite(address, 4, value)) << std::hex << address;
}

// One board of the test: a machine with a ticker attached and what both have logged.
struct Board
{
    Machine machine;
    std::vector<std::string> log;
    Ticker ticker{log};

    Board()
    {
        Machine::Use use(machine);
        vboard::attach(kTickerBase, 0x400, &ticker);
        machine.addEventTarget(&ticker);
    }

    // The firmware's part: SysTick every 1000 cycles with its interrupt, the ticker's line enabled,
    // the cycle counter on, a fault knob set.
    void start()
    {
        Machine::Use use(machine);
        writeReg(kSysTickLoad, 999);
        writeReg(kSysTickVal, 0);
        writeReg(kSysTickCtrl, 7);
        writeReg(kIpr0 + 4, 0x00400000u); // IRQ 6 at priority 0x40
        writeReg(kIser0, 1u << kTickerIrq);
        writeReg(kDwtCtrl, 1);
        writeReg(kTickerBase + 4, 0xCAFEu);
        writeReg(kTickerBase, 700);
        vboard::setFault("i2c-nack");
    }

    // Time runs to `cycle`, events run when due and every takeable exception is entered and left.
    void runTo(uint64_t cycle)
    {
        Machine::Use use(machine);
        while (vboard::now() < cycle)
        {
            const uint64_t next = std::min<uint64_t>(vboard::cpu::nextEventCycle(), cycle);
            vboard::cpu::advance(next - vboard::now());
            vboard::cpu::runDueEvents();
            vboard::cpu::setMasks(0, 0);
            for (int e = vboard::cpu::takeable(); e >= 0; e = vboard::cpu::takeable())
            {
                log.push_back("exception " + std::to_string(e) + " at " + std::to_string(vboard::now()));
                vboard::cpu::entered(e);
                vboard::cpu::advance(12);
                vboard::cpu::returned(e);
            }
        }
    }

    // What the firmware could read now (the reads themselves take time, as on the bus).
    std::vector<std::string> registers()
    {
        Machine::Use use(machine);
        std::vector<std::string> r;
        for (uint32_t a :
             {kSysTickCtrl, kSysTickLoad, kSysTickVal, kIcsr, kIspr0, kDwtCyccnt, kTickerBase + 4})
        {
            r.push_back(std::to_string(readReg(a)));
        }
        r.push_back(std::to_string(vboard::now()));
        r.push_back(std::to_string(vboard::exceptionsTaken(15)));
        r.push_back(vboard::faultOn("i2c-nack") ? "nack" : "-");
        return r;
    }

    std::vector<uint8_t> save() const
    {
        vboard::StateWriter w;
        machine.save(w);
        ticker.save(w);
        return w.take();
    }
    void restore(const std::vector<uint8_t>& data)
    {
        vboard::StateReader r(data);
        machine.restore(r);
        ticker.restore(r);
    }
};

std::vector<std::string> tail(const std::vector<std::string>& v, size_t from)
{
    return std::vector<std::string>(v.begin() + static_cast<long>(from), v.end());
}

TEST(SavedMachine, ContinuesExactlyLikeTheOriginal)
{
    Board original;
    original.start();
    original.runTo(52'345); // mid-period for SysTick (1000) and the ticker (700)
    const std::vector<uint8_t> saved = original.save();
    const size_t mark = original.log.size();

    Board copy;
    copy.restore(saved);
    EXPECT_EQ(copy.registers(), original.registers());

    original.runTo(131'000);
    copy.runTo(131'000);
    EXPECT_FALSE(copy.log.empty());
    EXPECT_EQ(copy.log, tail(original.log, mark));
    EXPECT_EQ(copy.registers(), original.registers());
}

struct BadState
{
    const char* name;
    void (*spoil)(std::vector<uint8_t>& data, Board& fresh);
    const char* message; // part of the error
};

class RestoreRejects : public ::testing::TestWithParam<BadState>
{
};

TEST_P(RestoreRejects, WhatItCannotLoad)
{
    Board original;
    original.start();
    original.runTo(10'000);
    std::vector<uint8_t> data = original.save();
    Board fresh;
    GetParam().spoil(data, fresh);
    try
    {
        fresh.restore(data);
        FAIL() << "restored";
    }
    catch (const vboard::StateError& e)
    {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Machine, RestoreRejects,
    ::testing::Values(BadState{"truncated", [](std::vector<uint8_t>& d, Board&) { d.resize(d.size() / 2); },
                               "ends early"},
                      BadState{"unknown_event_target",
                               [](std::vector<uint8_t>&, Board& b)
                               {
                                   b.machine.reset(); // forgets the ticker
                               },
                               "event for TICKER"},
                      BadState{"not_a_core_section",
                               [](std::vector<uint8_t>& d, Board&)
                               {
                                   vboard::StateWriter w;
                                   w.beginSection("cpu", 1);
                                   w.endSection();
                                   d = w.take();
                               },
                               "expected section core"}),
    [](const ::testing::TestParamInfo<BadState>& i) { return std::string(i.param.name); });

TEST(Machine, ResetReturnsToPowerOn)
{
    Board b;
    b.start();
    b.runTo(20'000);
    b.machine.reset();
    Machine::Use use(b.machine);
    EXPECT_EQ(vboard::now(), 0u);
    EXPECT_EQ(vboard::cpu::nextEventCycle(), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(readReg(kSysTickCtrl), 0u);
    EXPECT_EQ(readReg(0xE000ED14u), 0x200u); // CCR.STKALIGN, the core's own reset value
    EXPECT_EQ(vboard::exceptionsTaken(15), 0u);
    EXPECT_FALSE(vboard::faultOn("i2c-nack"));
    uint32_t v = 0;
    EXPECT_FALSE(vboard::cpu::busRead(kTickerBase, 4, v)) << "a model of before the reset is attached";
}

TEST(Machine, SeveralSideBySideShareNothing)
{
    Board alone;
    alone.start();
    alone.runTo(90'000);

    Board a;
    Board b;
    a.start();
    b.start();
    for (uint64_t t = 1'000; t <= 90'000; t += 1'000)
    {
        a.runTo(t);
        b.runTo(t - 500); // the other one lags behind
    }
    b.runTo(90'000);
    EXPECT_EQ(a.log, alone.log);
    EXPECT_EQ(b.log, alone.log);
    const std::vector<std::string> expected = alone.registers(); // reading costs time: once each
    EXPECT_EQ(a.registers(), expected);
    EXPECT_EQ(b.registers(), expected);
}

TEST(Machine, DestroyedCurrentMachineGivesWayToTheDefault)
{
    Machine& before = Machine::current();
    {
        Machine m;
        Machine::Use use(m);
        EXPECT_EQ(&Machine::current(), &m);
        vboard::cpu::advance(123);
        EXPECT_EQ(vboard::now(), 123u);
    }
    EXPECT_EQ(&Machine::current(), &before);
}

// ---- Bus accesses with their size and byte lanes -----------------------------------------------------

// Records the accesses as they reach it.
class Lanes : public vboard::Peripheral
{
public:
    std::vector<std::string> seen;
    uint32_t busRead(uint32_t offset, unsigned size, uint32_t& stored) override
    {
        seen.push_back("r" + std::to_string(size) + "@" + std::to_string(offset));
        return Peripheral::busRead(offset, size, stored);
    }
    void busWrite(uint32_t offset, unsigned size, uint32_t value, uint32_t& stored) override
    {
        seen.push_back("w" + std::to_string(size) + "@" + std::to_string(offset) + "=" +
                       std::to_string(value));
        Peripheral::busWrite(offset, size, value, stored);
    }
};

struct LaneCase
{
    const char* name;
    uint32_t offset;
    unsigned size;
    uint32_t value;
    uint32_t wordAfter;  // the register after a word 0x11223344 and this store
    uint32_t narrowRead; // the same access read back
};

class NarrowStore : public ::testing::TestWithParam<LaneCase>
{
};

TEST_P(NarrowStore, ChangesOnlyItsLanesAndReachesTheModelWithItsSize)
{
    const LaneCase c = GetParam();
    Machine m;
    Machine::Use use(m);
    Lanes model;
    vboard::attach(kTickerBase, 0x10, &model);
    writeReg(kTickerBase + 4, 0x11223344u);
    ASSERT_TRUE(vboard::cpu::busWrite(kTickerBase + 4 + c.offset, c.size, c.value));
    uint32_t narrow = 0;
    ASSERT_TRUE(vboard::cpu::busRead(kTickerBase + 4 + c.offset, c.size, narrow));
    EXPECT_EQ(readReg(kTickerBase + 4), c.wordAfter);
    EXPECT_EQ(narrow, c.narrowRead);
    const std::string at = std::to_string(4 + c.offset);
    ASSERT_GE(model.seen.size(), 3u);
    EXPECT_EQ(model.seen[1], "w" + std::to_string(c.size) + "@" + at + "=" + std::to_string(c.value));
    EXPECT_EQ(model.seen[2], "r" + std::to_string(c.size) + "@" + at);
}

INSTANTIATE_TEST_SUITE_P(Bus, NarrowStore,
                         ::testing::Values(LaneCase{"byte0", 0, 1, 0xAA, 0x112233AAu, 0xAA},
                                           LaneCase{"byte3", 3, 1, 0xAA, 0xAA223344u, 0xAA},
                                           LaneCase{"low_half", 0, 2, 0xBEEF, 0x1122BEEFu, 0xBEEF},
                                           LaneCase{"high_half", 2, 2, 0xBEEF, 0xBEEF3344u, 0xBEEF},
                                           LaneCase{"word", 0, 4, 0xCAFEF00Du, 0xCAFEF00Du, 0xCAFEF00Du}),
                         [](const ::testing::TestParamInfo<LaneCase>& i)
                         { return std::string(i.param.name); });

TEST(Bus, NarrowStoreToTheSystemControlSpaceTakesTheOtherBytesAsZero)
{
    // Its state lives in the model, not in a mirror: a byte store to one priority field of a word
    // clears the word's other fields (the firmware writes these registers as whole words).
    Machine m;
    Machine::Use use(m);
    writeReg(kIpr0, 0x30201000u);
    ASSERT_TRUE(vboard::cpu::busWrite(kIpr0 + 1, 1, 0x50));
    EXPECT_EQ(readReg(kIpr0), 0x00005000u);
}
} // namespace
