// GPIO configuration, levels and the push button on PA0.

#include "vboard/board.hpp"
#include "vboard/periph/gpio.hpp"

// After the models' headers: the device header defines LTDC, TIM4, ... as macros.
#include "board_setup.hpp"

using periph_test::BoardTest;

namespace
{
class GpioTest : public BoardTest
{
};

TEST_F(GpioTest, PushButtonDrivesPa0WhilePressed)
{
    __HAL_RCC_GPIOA_CLK_ENABLE();
    GPIO_InitTypeDef init = {GPIO_PIN_0, GPIO_MODE_INPUT, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 0};
    HAL_GPIO_Init(GPIOA, &init);
    // The pin has no internal pull, so the low level with the button released comes from the
    // board.
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOA, GPIO_PIN_0), GPIO_PIN_RESET);
    vboard::board::setButton(true);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOA, GPIO_PIN_0), GPIO_PIN_SET);
    vboard::board::setButton(false);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOA, GPIO_PIN_0), GPIO_PIN_RESET);
    EXPECT_TRUE(newDiagnostics().empty());
}

TEST_F(GpioTest, OutputsWrittenBeforeConfigurationComeUpAtThatLevel)
{
    __HAL_RCC_GPIOD_CLK_ENABLE();
    vboard::GpioPort& d = vboard::board::gpio('D');
    // The level goes into the output data register, which keeps it while the pins are still
    // inputs; switching them to output then starts them high without a low pulse.
    HAL_GPIO_WritePin(GPIOD, GPIO_PIN_4 | GPIO_PIN_7, GPIO_PIN_SET);
    EXPECT_FALSE(d.level(4)); // still an input: nothing drives it
    GPIO_InitTypeDef init = {GPIO_PIN_4 | GPIO_PIN_7, GPIO_MODE_OUTPUT_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW,
                             0};
    HAL_GPIO_Init(GPIOD, &init);
    EXPECT_TRUE(d.level(4));
    EXPECT_TRUE(d.level(7));
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOD, GPIO_PIN_7), GPIO_PIN_SET);
    // Toggling pin 7 alone must leave pin 4, set by the same write, untouched.
    HAL_GPIO_TogglePin(GPIOD, GPIO_PIN_7);
    EXPECT_FALSE(d.level(7));
    EXPECT_TRUE(d.level(4));
    EXPECT_TRUE(newDiagnostics().empty());
}

TEST_F(GpioTest, AlternateFunctionPinsAndTheirDeInit)
{
    __HAL_RCC_GPIOH_CLK_ENABLE();
    vboard::GpioPort& h = vboard::board::gpio('H');
    GPIO_InitTypeDef init = {GPIO_PIN_4 | GPIO_PIN_5, GPIO_MODE_AF_OD, GPIO_NOPULL, GPIO_SPEED_FREQ_VERY_HIGH,
                             GPIO_AF4_I2C2};
    HAL_GPIO_Init(GPIOH, &init);
    for (int pin : {4, 5})
    {
        // The expected numbers are the register field encodings: mode 2 is alternate function,
        // speed 3 is very high, pull 0 is none.
        EXPECT_EQ(h.mode(pin), 2u);
        EXPECT_TRUE(h.openDrain(pin));
        EXPECT_EQ(h.speed(pin), 3u);
        EXPECT_EQ(h.pull(pin), 0u);
        EXPECT_EQ(h.alternate(pin), 4u);
    }
    // The neighbouring pin keeps its reset mode, input, so the init touched only the pins in its
    // mask.
    EXPECT_EQ(h.mode(6), 0u);
    HAL_GPIO_DeInit(GPIOH, GPIO_PIN_4 | GPIO_PIN_5);
    // Whole registers can be compared with 0 because pins 4 and 5 are the only ones configured on
    // this port and its reset values are 0. AFR[0] holds the alternate functions of pins 0 to 7.
    EXPECT_EQ(GPIOH->MODER, 0u);
    EXPECT_EQ(GPIOH->OTYPER, 0u);
    EXPECT_EQ(GPIOH->OSPEEDR, 0u);
    EXPECT_EQ(GPIOH->AFR[0], 0u);
}
// The LCD pixel clock (9 MHz) on a pin whose speed class is specified up to 2 MHz: the board's own
// low-speed LTDC pins are such a case. Floating pins are known as such.
struct ClockPinCase
{
    const char* name;
    uint32_t alternate;
    uint32_t speed;
    // True if configuring the pin this way must produce exactly one diagnostic.
    bool reported;
};

TEST_F(GpioTest, PixelClockOnATooSlowPinIsReported)
{
    // The pixel clock has to be running at its 9 MHz first, as the report quotes that frequency.
    ASSERT_NO_FATAL_FAILURE(periph_test::systemClockConfig());
    __HAL_RCC_GPIOG_CLK_ENABLE();
    const ClockPinCase cases[] = {
        {"LCD_CLK at low speed", GPIO_AF14_LTDC, GPIO_SPEED_FREQ_LOW, true},
        {"LCD_CLK at medium speed", GPIO_AF14_LTDC, GPIO_SPEED_FREQ_MEDIUM, false},
        {"another function at low speed", GPIO_AF9_LTDC, GPIO_SPEED_FREQ_LOW, false},
    };
    for (const ClockPinCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case starts from an unconfigured pin, so that its init counts as a new
        // configuration.
        HAL_GPIO_DeInit(GPIOG, GPIO_PIN_7);
        // Reports of earlier cases stay in the list, so only the growth counts: after the first
        // case's report, the second starts at 1 and must still find 1.
        const size_t before = newDiagnostics().size();
        GPIO_InitTypeDef init = {GPIO_PIN_7, GPIO_MODE_AF_PP, GPIO_NOPULL, c.speed, c.alternate};
        HAL_GPIO_Init(GPIOG, &init);
        HAL_GPIO_Init(GPIOG, &init); // once per configuration, not per write
        const auto diags = newDiagnostics();
        // This has to be a fatal check, because back() below needs a non-empty list.
        ASSERT_EQ(diags.size() - before, c.reported ? 1u : 0u);
        if (c.reported)
        {
            EXPECT_NE(
                diags.back().find("PG7 carries the LTDC pixel clock at 9000000 Hz, above the 2000000 Hz"),
                std::string::npos)
                << diags.back();
        }
    }
    HAL_GPIO_DeInit(GPIOG, GPIO_PIN_7);
}

TEST_F(GpioTest, UndrivenUnpulledInputIsFloating)
{
    __HAL_RCC_GPIOD_CLK_ENABLE();
    vboard::GpioPort& d = vboard::board::gpio('D');
    GPIO_InitTypeDef init = {GPIO_PIN_13, GPIO_MODE_INPUT, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 0};
    HAL_GPIO_Init(GPIOD, &init);
    EXPECT_TRUE(d.floating(13));
    init.Pull = GPIO_PULLDOWN;
    HAL_GPIO_Init(GPIOD, &init);
    EXPECT_FALSE(d.floating(13));
    // Pin 11 is never configured here and has no internal pull, so only the board's resistor keeps
    // it from floating.
    EXPECT_FALSE(d.floating(11)); // the board pulls the touch chip's reset up
}
} // namespace
