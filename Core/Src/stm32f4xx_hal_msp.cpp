// Low-level initialisation that the HAL driver calls back: the system-wide part (HAL_MspInit), the
// touch controller bus pins and clock, and the instrumentation timer's clock. The graphics
// peripherals' callbacks live with their bring-up in target/HW_Init.cpp.
#include "main.h"

void HAL_MspInit(void)
{
    __HAL_RCC_SYSCFG_CLK_ENABLE();
    __HAL_RCC_PWR_CLK_ENABLE();

    HAL_NVIC_SetPriority(PendSV_IRQn, 15, 0);
}

void HAL_I2C_MspInit(I2C_HandleTypeDef* hi2c)
{
    if (hi2c->Instance != I2C2)
    {
        return;
    }
    GPIO_InitTypeDef GPIO_InitStruct = {};
    __HAL_RCC_GPIOH_CLK_ENABLE();

    // PH4 = I2C2_SCL, PH5 = I2C2_SDA; the bus has its own pull-ups.
    GPIO_InitStruct.Pin = GPIO_PIN_4 | GPIO_PIN_5;
    GPIO_InitStruct.Mode = GPIO_MODE_AF_OD;
    GPIO_InitStruct.Pull = GPIO_NOPULL;
    GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_VERY_HIGH;
    GPIO_InitStruct.Alternate = GPIO_AF4_I2C2;
    HAL_GPIO_Init(GPIOH, &GPIO_InitStruct);

    __HAL_RCC_I2C2_CLK_ENABLE();
}

void HAL_TIM_Base_MspInit(TIM_HandleTypeDef* htim)
{
    // TIM4's clock is switched on by the time base itself (HAL_InitTick).
    if (htim->Instance == TIM7)
    {
        __HAL_RCC_TIM7_CLK_ENABLE();
    }
}
