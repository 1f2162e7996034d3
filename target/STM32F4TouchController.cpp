/*
 * Gives one touch point per sample; the button takes precedence, and the panel is read only while
 * it is up.
 */
#include "STM32F4TouchController.hpp"

#include "gt9xx.h"
#include "stm32f4xx_hal.h"

namespace tw
{
namespace
{
// A point on the screen's button.
constexpr int32 BUTTON_TOUCH_X = 400;
constexpr int32 BUTTON_TOUCH_Y = 340;
} // namespace

void STM32F4TouchController::init()
{
    (void)GTP_Init_Panel();
}

bool STM32F4TouchController::sampleTouch(int32& x, int32& y)
{
    if (HAL_GPIO_ReadPin(GPIOA, GPIO_PIN_0) == GPIO_PIN_SET)
    {
        x = BUTTON_TOUCH_X;
        y = BUTTON_TOUCH_Y;
        return true;
    }
    int16_t tx = -1;
    int16_t ty = -1;
    const int8_t touched = GT9xx_GetOnePiont(&tx, &ty);
    x = tx;
    y = ty;
    // Any result other than 1, negative ones included, counts as no touch.
    return touched == 1;
}
} // namespace tw
