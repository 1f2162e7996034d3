// The clock, pin and SDRAM trace channels: what the board's own bring-up makes each of them say,
// and that writes which change nothing say nothing.

#include <string>
#include <vector>

#include "vboard/board.hpp"
#include "vboard/core.hpp"
#include "vboard/periph/fmc.hpp"

// After the models' headers: the device header defines LTDC, TIM4, ... as macros.
#include "board_setup.hpp"
#include "known_findings.hpp"

using periph_test::BoardTest;

namespace
{
class TraceTest : public BoardTest
{
protected:
    void TearDown() override
    {
        for (vboard::Trace t :
             {vboard::Trace::Rcc, vboard::Trace::Gpio, vboard::Trace::Fmc, vboard::Trace::I2C})
        {
            vboard::enableTrace(t, false);
        }
        BoardTest::TearDown();
    }

    void start(vboard::Trace channel)
    {
        vboard::enableTrace(channel);
        first_ = vboard::traceLines().size();
    }

    // Trace lines since start(), without their time stamps.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        const auto& all = vboard::traceLines();
        for (size_t i = first_; i < all.size(); ++i)
        {
            out.push_back(all[i].substr(all[i].find("] ") + 2));
        }
        return out;
    }

private:
    size_t first_ = 0;
};

using Lines = std::vector<std::string>;

TEST_F(TraceTest, RccTracesTheClockTreeAsItTakesEffect)
{
    start(vboard::Trace::Rcc);
    ASSERT_EQ(HAL_Init(), HAL_OK);
    ASSERT_NO_FATAL_FAILURE(periph_test::systemClockConfig());
    // The driver raises the APB prescalers to their maximum around the switch: each step is a line.
    EXPECT_EQ(lines(),
              (Lines{
                  "RCC: HSE ready, 25000000 Hz",
                  "RCC: main PLL locked, input 1000000 Hz, VCO 360000000 Hz",
                  "RCC: PWR over-drive ready",
                  "RCC: PWR over-drive switched on: the regulator runs in over-drive",
                  "RCC: SYSCLK 16000000 Hz, HCLK 16000000 Hz, PCLK1 1000000 Hz, PCLK2 16000000 Hz",
                  "RCC: SYSCLK 16000000 Hz, HCLK 16000000 Hz, PCLK1 1000000 Hz, PCLK2 1000000 Hz",
                  "RCC: system clock switched from HSI to main PLL",
                  "RCC: SYSCLK 180000000 Hz, HCLK 180000000 Hz, PCLK1 11250000 Hz, PCLK2 11250000 Hz",
                  "RCC: SYSCLK 180000000 Hz, HCLK 180000000 Hz, PCLK1 45000000 Hz, PCLK2 11250000 Hz",
                  "RCC: SYSCLK 180000000 Hz, HCLK 180000000 Hz, PCLK1 45000000 Hz, PCLK2 90000000 Hz",
                  "RCC: PLLSAI locked, input 1000000 Hz, VCO 288000000 Hz",
                  "RCC: LTDC pixel clock 9000000 Hz",
              }));
    EXPECT_TRUE(newDiagnostics().empty());
}

TEST_F(TraceTest, RccTracesOnlyWhatChangedSinceTheChannelWasOn)
{
    ASSERT_EQ(HAL_Init(), HAL_OK);
    ASSERT_NO_FATAL_FAILURE(periph_test::systemClockConfig());
    start(vboard::Trace::Rcc);
    __HAL_RCC_GPIOD_CLK_ENABLE(); // a clock gate: no clock changes
    MODIFY_REG(RCC->CFGR, RCC_CFGR_PPRE2, RCC_HCLK_DIV4 << 3);
    MODIFY_REG(RCC->DCKCFGR, RCC_DCKCFGR_PLLSAIDIVR, RCC_PLLSAIDIVR_4);
    EXPECT_EQ(lines(),
              (Lines{
                  "RCC: SYSCLK 180000000 Hz, HCLK 180000000 Hz, PCLK1 45000000 Hz, PCLK2 45000000 Hz",
                  "RCC: LTDC pixel clock 18000000 Hz",
              }));
}

TEST_F(TraceTest, GpioTracesEachWriteThatChangesAPinOnce)
{
    __HAL_RCC_GPIOD_CLK_ENABLE();
    __HAL_RCC_GPIOH_CLK_ENABLE();
    start(vboard::Trace::Gpio);
    // Level of an input, then the output mode: the level shows with the mode. The alternate
    // function and output type are written while the pin is still an input: no line of their own.
    HAL_GPIO_WritePin(GPIOD, GPIO_PIN_4 | GPIO_PIN_7, GPIO_PIN_SET);
    GPIO_InitTypeDef out = {GPIO_PIN_4 | GPIO_PIN_7, GPIO_MODE_OUTPUT_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW,
                            0};
    HAL_GPIO_Init(GPIOD, &out);
    GPIO_InitTypeDef rst = {GPIO_PIN_11, GPIO_MODE_OUTPUT_PP, GPIO_PULLDOWN, GPIO_SPEED_FREQ_LOW, 0};
    HAL_GPIO_Init(GPIOD, &rst);
    GPIO_InitTypeDef i2c = {GPIO_PIN_4, GPIO_MODE_AF_OD, GPIO_NOPULL, GPIO_SPEED_FREQ_VERY_HIGH,
                            GPIO_AF4_I2C2};
    HAL_GPIO_Init(GPIOH, &i2c);
    HAL_GPIO_WritePin(GPIOD, GPIO_PIN_11, GPIO_PIN_RESET); // already low: nothing changes
    HAL_GPIO_WritePin(GPIOD, GPIO_PIN_11, GPIO_PIN_SET);
    GPIOD->BSRR = (GPIO_PIN_4 | GPIO_PIN_7) << 16 | GPIO_PIN_11 << 16 | GPIO_PIN_2; // PD2 is an input
    HAL_GPIO_Init(GPIOD, &out); // the same configuration again
    EXPECT_EQ(lines(), (Lines{
                           "GPIO: GPIOD pin 4 configured: output push-pull, no pull, high",
                           "GPIO: GPIOD pin 7 configured: output push-pull, no pull, high",
                           "GPIO: GPIOD pin 11 configured: input, pull-down",
                           "GPIO: GPIOD pin 11 configured: output push-pull, pull-down, low",
                           "GPIO: GPIOH pin 4 configured: AF4 open-drain, no pull",
                           "GPIO: GPIOD pin 11 set high",
                           "GPIO: GPIOD pins 4,7,11 set low",
                       }));
    // The touch chip on PD11 saw a reset pulse of a few microseconds.
    const auto diags = newDiagnostics();
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_NE(diags[0].find("RST was low for"), std::string::npos) << diags[0];
}

TEST_F(TraceTest, GpioGroupsPinsThatEndUpAlike)
{
    __HAL_RCC_GPIOE_CLK_ENABLE();
    start(vboard::Trace::Gpio);
    GPIOE->PUPDR = 0x00000005u; // pins 0 and 1 pulled up
    GPIOE->MODER = 0x0000C015u; // pins 0, 1 and 2 outputs, pin 7 analog
    GPIOE->ODR = 0x0005u;       // pins 0 and 2 high
    EXPECT_EQ(lines(), (Lines{
                           "GPIO: GPIOE pins 0,1 configured: input, pull-up",
                           "GPIO: GPIOE pins 0,1 configured: output push-pull, pull-up, low; "
                           "pin 2 configured: output push-pull, no pull, low; pin 7 configured: analog",
                           "GPIO: GPIOE pins 0,2 set high",
                       }));
}

TEST_F(TraceTest, FmcTracesTheSdramCommandsAndTheRefreshCount)
{
    ASSERT_EQ(HAL_Init(), HAL_OK);
    ASSERT_NO_FATAL_FAILURE(periph_test::systemClockConfig());
    start(vboard::Trace::Fmc);
    ASSERT_NO_FATAL_FAILURE(periph_test::fmcInit());
    ASSERT_NO_FATAL_FAILURE(periph_test::sdramPowerUp());
    // The count the firmware set, again: unchanged, no line.
    EXPECT_EQ(HAL_SDRAM_ProgramRefreshRate(&hsdram1, vboard::board::fmc().refreshCount()), HAL_OK);
    EXPECT_EQ(lines(), (Lines{
                           "FMC: SDRAM clock enable, bank 2",
                           "FMC: SDRAM precharge all, bank 2",
                           "FMC: SDRAM auto-refresh x4, bank 2",
                           "FMC: SDRAM load mode register 0x230, bank 2",
                           "FMC: SDRAM refresh count 1386: a refresh request every 15622 ns",
                       }));
    EXPECT_TRUE(tw_findings::unexpected(newDiagnostics()).empty());
}

TEST_F(TraceTest, I2cTracesTheBusClockWheneverThePeripheralIsEnabled)
{
    ASSERT_EQ(HAL_Init(), HAL_OK);
    ASSERT_NO_FATAL_FAILURE(periph_test::systemClockConfig());
    __HAL_RCC_GPIOH_CLK_ENABLE();
    start(vboard::Trace::I2C);
    ASSERT_NO_FATAL_FAILURE(periph_test::i2c2Init());
    // Init, then each filter change disables and re-enables the peripheral.
    EXPECT_EQ(lines(), Lines(3, "I2C: I2C2 enabled, SCL 100000 Hz"));
}
} // namespace
