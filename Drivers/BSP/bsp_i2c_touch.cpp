#include "bsp_i2c_touch.h"

#include "stm32f4xx_hal.h"

namespace
{
constexpr uint16_t TOUCH_RST_PIN = GPIO_PIN_11;
constexpr uint16_t TOUCH_INT_PIN = GPIO_PIN_13;
constexpr uint32_t RESET_SETTLE_COUNT = 0xFFFFF;

// The chip's reset timing: RST low and the address level on INT for at least 100 us before RST
// rises, INT held for at least 5 ms after, and no answer on the bus until 50 ms after RST rose. The
// busy-wait's duration depends on the core clock and on code generation, so each wait also lasts at
// least these times on the HAL tick (HAL_Delay never waits less than asked).
constexpr uint32_t RESET_LOW_MS = 1;
constexpr uint32_t INT_HOLD_MS = 5;
constexpr uint32_t BOOT_MS = 50;
} // namespace

void Delay(volatile uint32_t nCount)
{
    while (nCount != 0)
    {
        nCount = nCount - 1;
    }
}

void I2C_ResetChip(void)
{
    GPIO_InitTypeDef init = {};

    HAL_GPIO_WritePin(GPIOD, TOUCH_RST_PIN, GPIO_PIN_RESET);

    init.Pin = TOUCH_RST_PIN;
    init.Mode = GPIO_MODE_OUTPUT_PP;
    init.Pull = GPIO_PULLDOWN;
    init.Speed = GPIO_SPEED_FREQ_LOW;
    HAL_GPIO_Init(GPIOD, &init);

    // The interrupt line is driven at the port's reset level (low) while reset rises: that level
    // is what the chip latches as its address select.
    init.Pin = TOUCH_INT_PIN;
    HAL_GPIO_Init(GPIOD, &init);

    HAL_GPIO_WritePin(GPIOD, TOUCH_RST_PIN, GPIO_PIN_RESET);
    Delay(RESET_SETTLE_COUNT);
    HAL_Delay(RESET_LOW_MS);
    HAL_GPIO_WritePin(GPIOD, TOUCH_RST_PIN, GPIO_PIN_SET);
    Delay(RESET_SETTLE_COUNT);
    HAL_Delay(INT_HOLD_MS);

    init.Pin = TOUCH_INT_PIN;
    init.Mode = GPIO_MODE_INPUT;
    init.Pull = GPIO_NOPULL;
    init.Speed = GPIO_SPEED_FREQ_VERY_HIGH;
    HAL_GPIO_Init(GPIOD, &init);

    // The chip boots before it answers; the presence test follows at once.
    HAL_Delay(BOOT_MS);
}

void I2C_Touch_Init(void)
{
    I2C_ResetChip();
}
