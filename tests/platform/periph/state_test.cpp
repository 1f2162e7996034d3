// Saved state of the board's models: a board run to a point is saved and restored into a fresh board;
// from there both take the same accesses at the same virtual times and must read the same values
// and end in the same state, pending events included (a restored model that lost its event would
// miss its overflow, its byte on the bus, its report).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vboard/board.hpp"
#include "vboard/core.hpp"
#include "vboard/periph/clocks.hpp"
#include "vboard/periph/fmc.hpp"
#include "vboard/periph/gpio.hpp"
#include "vboard/periph/gt9xx.hpp"
#include "vboard/periph/i2c.hpp"
#include "vboard/periph/timer.hpp"
#include "vboard/state.hpp"
#include "platform/support/model_state.hpp"

// After the models' headers: the device header defines LTDC, TIM4, ... as macros.
#include "board_setup.hpp"

namespace
{
using model_state::rd;
using model_state::Reads;
using model_state::wr;
using Step = model_state::Step<vboard::Board>;

// RCC register offsets and the gates the scenarios open.
constexpr uint32_t kRccCr = 0x00, kRccPllCfgr = 0x04, kRccCfgr = 0x08, kAhb1Enr = 0x30, kAhb3Enr = 0x38,
                   kApb1Enr = 0x40;

// Every clock the scenarios use, at the 16 MHz of the internal oscillator.
void openGates(vboard::Board& b)
{
    wr(b.rcc(), kAhb1Enr, 0x7FFu | (1u << 20));                             // GPIOA..K, CCM RAM
    wr(b.rcc(), kAhb3Enr, 1u);                                              // FMC
    wr(b.rcc(), kApb1Enr, (1u << 2) | (1u << 5) | (1u << 22) | (1u << 28)); // TIM4, TIM7, I2C2, PWR
}

struct StateCase
{
    const char* name;
    std::function<void(vboard::Board&)> toThePoint; // runs virtual time itself
    std::vector<Step> then;
};

class BoardState : public periph_test::BoardTest, public ::testing::WithParamInterface<StateCase>
{
};

TEST_P(BoardState, RestoredIntoAFreshBoardContinuesAsTheOriginal)
{
    const StateCase& c = GetParam();
    // Both boards exist before either runs: building a board puts the core clock at power-on.
    vboard::Board original;
    vboard::Board restored;
    openGates(original);
    c.toThePoint(original);
    model_state::restoreAndContinue<vboard::Board>(original, restored, c.then, periph_test::runForUs);
}

// Offsets of the models' registers the cases use.
constexpr uint32_t kModer = 0x00, kIdr = 0x10, kOdr = 0x14, kBsrr = 0x18;
constexpr uint32_t kTimCr1 = 0x00, kTimSr = 0x10, kTimCnt = 0x24, kTimPsc = 0x28, kTimArr = 0x2C;
constexpr uint32_t kI2cCr1 = 0x00, kI2cCr2 = 0x04, kI2cDr = 0x10, kI2cSr1 = 0x14, kI2cSr2 = 0x18,
                   kI2cCcr = 0x1C;
constexpr uint32_t kSdcr1 = 0x140, kSdcmr = 0x150, kSdsr = 0x158;
constexpr uint32_t kPwrCr = 0x00, kPwrCsr = 0x04;

INSTANTIATE_TEST_SUITE_P(
    Models, BoardState,
    ::testing::Values(
        // Pins configured, the button held; then a halfword reset and a release.
        StateCase{"Gpio",
                  [](vboard::Board& b)
                  {
                      wr(b.gpio('D'), kModer, 0x55555555u);
                      wr(b.gpio('D'), kBsrr, 0x00F0u);
                      b.setButton(true);
                  },
                  {{0,
                    [](vboard::Board& b, Reads& out)
                    {
                        wr(b.gpio('D'), kBsrr + 2, 0x0030u, 2);
                        out.push_back(rd(b.gpio('D'), kOdr));
                        out.push_back(rd(b.gpio('A'), kIdr));
                        b.setButton(false);
                        out.push_back(rd(b.gpio('A'), kIdr));
                    }}}},
        // A counter with an overflow pending when saved: it must come, and the counts must agree.
        StateCase{"Timers",
                  [](vboard::Board& b)
                  {
                      for (vboard::Timer* t : {&b.tim4(), &b.tim7()})
                      {
                          wr(*t, kTimPsc, 15);  // 1 MHz
                          wr(*t, kTimArr, 999); // 1 ms
                          wr(*t, 0x14, 1);      // UG: load the prescaler
                          wr(*t, kTimSr, 0);
                          wr(*t, kTimCr1, 1);
                      }
                      periph_test::runForUs(2500);
                      wr(b.tim4(), kTimArr, 999); // the count so far settles into the counter
                  },
                  {{300,
                    [](vboard::Board& b, Reads& out)
                    {
                        out.push_back(rd(b.tim4(), kTimCnt));
                        out.push_back(rd(b.tim4(), kTimSr));
                        wr(b.tim4(), kTimSr, 0);
                        wr(b.tim7(), kTimArr, 499);
                    }},
                   {1000,
                    [](vboard::Board& b, Reads& out)
                    {
                        for (vboard::Timer* t : {&b.tim4(), &b.tim7()})
                        {
                            out.push_back(rd(*t, kTimSr));
                            out.push_back(rd(*t, kTimCnt));
                            out.push_back(static_cast<uint32_t>(t->updates()));
                        }
                    }}}},
        // An address byte on the bus when saved; its acknowledge comes after the restore.
        StateCase{"I2c",
                  [](vboard::Board& b)
                  {
                      vboard::I2cMaster& i2c = b.i2c2();
                      wr(i2c, kI2cCr2, 16);
                      wr(i2c, kI2cCcr, 80);
                      wr(i2c, kI2cCr1, 1);
                      wr(i2c, kI2cCr1, 1 | (1u << 8)); // START
                      periph_test::runForUs(20);
                      (void)rd(i2c, kI2cSr1); // SB
                      wr(i2c, kI2cDr, 0xBA);  // the touch chip's write address
                      periph_test::runForUs(30);
                  },
                  {{100,
                    [](vboard::Board& b, Reads& out)
                    {
                        out.push_back(rd(b.i2c2(), kI2cSr1));
                        out.push_back(rd(b.i2c2(), kI2cSr2));
                        out.push_back(static_cast<uint32_t>(b.i2c2().addressBytes()));
                        wr(b.i2c2(), kI2cCr1, 1 | (1u << 9)); // STOP
                    }},
                   {50, [](vboard::Board& b, Reads& out) { out.push_back(rd(b.i2c2(), kI2cSr2)); }}}},
        // The touch chip with a finger down has a report due when saved.
        StateCase{"TouchChip",
                  [](vboard::Board& b)
                  {
                      b.setFinger(120, 340);
                      periph_test::runForUs(3000);
                  },
                  {{30000,
                    [](vboard::Board& b, Reads& out)
                    {
                        out.push_back(b.touch().reportsMade());
                        for (uint16_t a = vboard::Gt9xx::kStatus; a < vboard::Gt9xx::kPoints + 8; ++a)
                        {
                            out.push_back(b.touch().reg(a));
                        }
                        b.clearFinger();
                    }},
                   {30000, [](vboard::Board& b, Reads& out) { out.push_back(b.touch().reportsMade()); }}}},
        // An SDRAM command still busy when saved.
        StateCase{"Fmc",
                  [](vboard::Board& b)
                  {
                      wr(b.fmc(), kSdcr1, 0x2D0u | (2u << 10));
                      wr(b.fmc(), kSdcmr, 0x0Bu | (15u << 5)); // auto-refresh x16, bank 2: 32 us
                  },
                  {{0, [](vboard::Board& b, Reads& out) { out.push_back(rd(b.fmc(), kSdsr)); }},
                   {40,
                    [](vboard::Board& b, Reads& out)
                    {
                        out.push_back(rd(b.fmc(), kSdsr));
                        out.push_back(b.fmc().autoRefreshes());
                    }}}},
        // The crystal starting and the over-drive getting ready when saved.
        StateCase{"ClockTree",
                  [](vboard::Board& b)
                  {
                      wr(b.rcc(), kRccPllCfgr, 0x24000000u | (1u << 22) | (360u << 6) | 25u);
                      wr(b.rcc(), kRccCr, rd(b.rcc(), kRccCr) | (1u << 16)); // HSEON
                      wr(b.pwr(), kPwrCr, rd(b.pwr(), kPwrCr) | (1u << 16)); // ODEN
                      periph_test::runForUs(20);
                  },
                  {{1200,
                    [](vboard::Board& b, Reads& out)
                    {
                        out.push_back(rd(b.rcc(), kRccCr));
                        out.push_back(rd(b.pwr(), kPwrCsr));
                        wr(b.rcc(), kRccCr, rd(b.rcc(), kRccCr) | (1u << 24)); // PLLON
                    }},
                   {300,
                    [](vboard::Board& b, Reads& out)
                    {
                        out.push_back(rd(b.rcc(), kRccCr));
                        wr(b.flash(), 0x00, 5);
                        wr(b.rcc(), kRccCfgr, 2); // SYSCLK from the PLL
                        out.push_back(rd(b.rcc(), kRccCfgr));
                        out.push_back(b.rcc().hclkHz());
                    }}}}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// A section that is not the one expected, or one cut short, is refused by name.
TEST(BoardStateErrors, ARestoreFromForeignOrShortDataFails)
{
    vboard::Board original;
    vboard::StateWriter w;
    original.save(w);
    std::vector<uint8_t> data = w.take();
    std::vector<uint8_t> shortData(data.begin(), data.begin() + static_cast<long>(data.size() / 2));
    vboard::Board other;
    vboard::StateReader cut(shortData);
    EXPECT_THROW(other.restore(cut), vboard::StateError);
    vboard::StateWriter foreign;
    original.tim4().save(foreign);
    vboard::StateReader wrong(foreign.data());
    try
    {
        other.restore(wrong);
        ADD_FAILURE() << "a timer's section restored as the board";
    }
    catch (const vboard::StateError& e)
    {
        EXPECT_NE(std::string(e.what()).find("RCC"), std::string::npos) << e.what();
    }
}
} // namespace
