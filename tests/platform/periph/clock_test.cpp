// Clock tree, over-drive and flash wait states: the driver's calls with the board's values against
// the RCC/PWR/FLASH models; and the misuse the models must report.

#include <functional>

#include "vboard/board.hpp"
#include "vboard/core.hpp"
#include "vboard/periph/clocks.hpp"
#include "vboard/rcc.hpp"

// After the models' headers: the device header defines LTDC, TIM4, ... as macros.
#include "board_setup.hpp"

using periph_test::BoardTest;

namespace
{
class ClockTest : public BoardTest
{
};

// Checks the same clock tree from both sides: first the driver's own calculation from the
// registers, then the frequencies the board model reports. An error in the driver's arithmetic
// cannot hide a wrong setting, because the model's figures are compared separately.
TEST_F(ClockTest, BoardClockTreeGivesItsFrequencies)
{
    ASSERT_EQ(HAL_Init(), HAL_OK);
    // Out of reset the core runs from the 16 MHz internal oscillator, so any later change of these
    // figures comes from systemClockConfig().
    EXPECT_EQ(vboard::coreClockHz(), 16000000u);
    ASSERT_NO_FATAL_FAILURE(periph_test::systemClockConfig());

    EXPECT_EQ(HAL_RCC_GetSysClockFreq(), 180000000u);
    EXPECT_EQ(HAL_RCC_GetHCLKFreq(), 180000000u);
    EXPECT_EQ(HAL_RCC_GetPCLK1Freq(), 45000000u);
    EXPECT_EQ(HAL_RCC_GetPCLK2Freq(), 90000000u);
    EXPECT_EQ(SystemCoreClock, 180000000u);

    // What the chip really runs at, independent of the driver's arithmetic.
    EXPECT_EQ(vboard::sysclkHz(), 180000000u);
    EXPECT_EQ(vboard::hclkHz(), 180000000u);
    EXPECT_EQ(vboard::coreClockHz(), 180000000u);
    EXPECT_EQ(vboard::pclk1Hz(), 45000000u);
    // Timers on APB1 run at twice PCLK1 whenever the APB1 divider is not 1: here 180 / 4 = 45 MHz
    // for the bus and 90 MHz for its timers.
    EXPECT_EQ(vboard::apb1TimerClockHz(), 90000000u);
    EXPECT_EQ(vboard::pclk2Hz(), 90000000u);
    EXPECT_EQ(vboard::ltdcPixelClockHz(), 9000000u);
    EXPECT_TRUE(vboard::board::pwr().overdriveActive());
    EXPECT_EQ(vboard::board::flash().waitStates(), 5u);
    EXPECT_EQ(FLASH->ACR & (FLASH_ACR_ICEN | FLASH_ACR_DCEN | FLASH_ACR_PRFTEN),
              FLASH_ACR_ICEN | FLASH_ACR_DCEN | FLASH_ACR_PRFTEN);

    RCC_ClkInitTypeDef clk;
    uint32_t latency = 0;
    HAL_RCC_GetClockConfig(&clk, &latency);
    EXPECT_EQ(clk.SYSCLKSource, RCC_SYSCLKSOURCE_PLLCLK);
    EXPECT_EQ(clk.APB1CLKDivider, RCC_HCLK_DIV4);
    EXPECT_EQ(clk.APB2CLKDivider, RCC_HCLK_DIV2);
    EXPECT_EQ(latency, FLASH_LATENCY_5);
    EXPECT_TRUE(newDiagnostics().empty());
}

// Each case breaks one rule of the chip's operating points; the model must say which.
struct Misstep
{
    const char* name;
    // Receives settings that are valid for 180 MHz and spoils them; the bool says whether
    // over-drive gets enabled before the clock switch.
    std::function<void(RCC_OscInitTypeDef&, RCC_ClkInitTypeDef&, uint32_t&, bool&)> change;
    // Text that the first new diagnostic has to contain.
    const char* diagnostic;
};

class ClockMisstepTest : public BoardTest, public ::testing::WithParamInterface<Misstep>
{
};

TEST_P(ClockMisstepTest, IsReported)
{
    ASSERT_EQ(HAL_Init(), HAL_OK);
    __HAL_RCC_PWR_CLK_ENABLE();
    // The PWR clock has to be on already, since a write to a peripheral without its clock is
    // dropped.
    __HAL_PWR_VOLTAGESCALING_CONFIG(PWR_REGULATOR_VOLTAGE_SCALE1);
    RCC_OscInitTypeDef osc = {};
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSE;
    osc.HSEState = RCC_HSE_ON;
    // With the board's 25 MHz crystal: 25 / 25 = 1 MHz into the PLL, times 360 = 360 MHz, divided
    // by 2 = 180 MHz system clock.
    osc.PLL = {RCC_PLL_ON, RCC_PLLSOURCE_HSE, 25, 360, RCC_PLLP_DIV2, 4};
    RCC_ClkInitTypeDef clk = {RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 |
                                  RCC_CLOCKTYPE_PCLK2,
                              RCC_SYSCLKSOURCE_PLLCLK, RCC_SYSCLK_DIV1, RCC_HCLK_DIV4, RCC_HCLK_DIV2};
    uint32_t latency = FLASH_LATENCY_5;
    bool overdrive = true;
    GetParam().change(osc, clk, latency, overdrive);

    (void)HAL_RCC_OscConfig(&osc);
    // Over-drive comes after the PLL is configured and before the switch to it, because 180 MHz is
    // only allowed with over-drive active. The driver's results are ignored: a spoilt setting may
    // make a call fail, and only the model's report counts here.
    if (overdrive)
    {
        (void)HAL_PWREx_EnableOverDrive();
    }
    (void)HAL_RCC_ClockConfig(&clk, latency);

    const auto diags = newDiagnostics();
    ASSERT_FALSE(diags.empty());
    // Only the first diagnostic is compared, so follow-on reports from the same misstep do not
    // matter.
    EXPECT_NE(diags.front().find(GetParam().diagnostic), std::string::npos) << diags.front();
}

INSTANTIATE_TEST_SUITE_P(
    Board, ClockMisstepTest,
    ::testing::Values(
        Misstep{"NoOverdrive", [](auto&, auto&, auto&, bool& od) { od = false; }, "HCLK 180 MHz is above"},
        Misstep{"TooFewWaitStates", [](auto&, auto&, uint32_t& ws, auto&) { ws = FLASH_LATENCY_4; },
                "FLASH latency 4 wait states is too few"},
        Misstep{"Apb1TooFast",
                [](auto&, RCC_ClkInitTypeDef& c, auto&, auto&) { c.APB1CLKDivider = RCC_HCLK_DIV2; },
                "PCLK1 90 MHz"},
        Misstep{"PllInputTooSlow",
                [](RCC_OscInitTypeDef& o, auto&, auto&, auto&)
                {
                    // 25 / 50 gives 0.5 MHz, below the 1 MHz minimum. N is raised along with M so
                    // that the PLL's oscillator still runs at 0.5 x 432 = 216 MHz and the input
                    // stays the only fault.
                    o.PLL.PLLM = 50;
                    o.PLL.PLLN = 432;
                },
                "main PLL input"}),
    [](const auto& info) { return std::string(info.param.name); });

// Writes to a peripheral whose clock is off do not land, and are reported.
struct GatedWrite
{
    const char* name;
    tw_reg32_t* reg;
    uint32_t value;
    std::function<void()> clockOn;
};

TEST_F(ClockTest, WritesWithTheClockOffAreIgnoredAndReported)
{
    // Each value must differ from what the register holds after reset, or the check for a dropped
    // write could not tell the two apart.
    const GatedWrite cases[] = {
        {"GPIOC", &GPIOC->MODER, 0x5u, [] { __HAL_RCC_GPIOC_CLK_ENABLE(); }},
        {"TIM4", &TIM4->ARR, 999u, [] { __HAL_RCC_TIM4_CLK_ENABLE(); }},
        {"I2C2", &I2C2->CCR, 225u, [] { __HAL_RCC_I2C2_CLK_ENABLE(); }},
        {"FMC", &FMC_Bank5_6->SDRTR, 1386u << 1, [] { __HAL_RCC_FMC_CLK_ENABLE(); }},
        {"PWR", &PWR->CR, PWR_CR_DBP | PWR_CR_VOS, [] { __HAL_RCC_PWR_CLK_ENABLE(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t before = vboard::diagCount();
        tw_reg32_t& reg = *c.reg;
        reg = c.value;
        EXPECT_EQ(vboard::diagCount(), before + 1u);
        EXPECT_NE(vboard::diagnostics().back().find("clock is off"), std::string::npos);
        c.clockOn();
        // Reading after the clock is on shows that the earlier write was lost, not merely
        // postponed until the clock came.
        EXPECT_NE(static_cast<uint32_t>(reg), c.value);
        reg = c.value;
        EXPECT_EQ(static_cast<uint32_t>(reg), c.value);
        // Still one report in total: neither the reads nor the second write, made with the clock
        // on, may add another.
        EXPECT_EQ(vboard::diagCount(), before + 1u);
    }
}
} // namespace
