/*
 * Runs TIM7 as a base timer and scales its count to CPU cycles. init() must come before
 * getCPUCycles(), which reads through the handle and multiplies by the ratio set there.
 */
#include "STM32F4Instrumentation.hpp"

#include "main.h"

namespace tw
{
TIM_HandleTypeDef htim7;

void STM32F4Instrumentation::init()
{
    // The clock comes first because register writes to an unclocked peripheral are lost.
    __HAL_RCC_TIM7_CLK_ENABLE();

    htim7.Instance = TIM7;
    htim7.Init.Prescaler = 0;
    htim7.Init.CounterMode = TIM_COUNTERMODE_UP;
    htim7.Init.Period = 0;
    htim7.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_DISABLE;
    if (HAL_TIM_Base_Init(&htim7) != HAL_OK)
    {
        Error_Handler();
    }

    TIM_MasterConfigTypeDef sMasterConfig = {};
    sMasterConfig.MasterOutputTrigger = TIM_TRGO_RESET;
    sMasterConfig.MasterSlaveMode = TIM_MASTERSLAVEMODE_DISABLE;
    if (HAL_TIMEx_MasterConfigSynchronization(&htim7, &sMasterConfig) != HAL_OK)
    {
        Error_Handler();
    }

    RCC_ClkInitTypeDef clkconfig = {};
    uint32_t flashLatency = 0;
    HAL_RCC_GetClockConfig(&clkconfig, &flashLatency);
    // APB1 timers run at PCLK1 when the bus is undivided, at twice PCLK1 otherwise.
    const uint32 timerClock =
        clkconfig.APB1CLKDivider == RCC_HCLK_DIV1 ? HAL_RCC_GetPCLK1Freq() : 2U * HAL_RCC_GetPCLK1Freq();
    // Integer division drops any fraction: HCLK 180 MHz with PCLK1 at 45 MHz gives 180 / (2 * 45)
    // = 2. A zero timer clock yields ratio 0 instead of a division by zero.
    m_sysclkRatio = timerClock != 0U ? HAL_RCC_GetHCLKFreq() / timerClock : 0U;

    (void)HAL_TIM_Base_Start(&htim7);
}

uint32 STM32F4Instrumentation::getElapsedUS(uint32 start, uint32 now, uint32 clockfrequency)
{
    return MCUInstrumentation::getElapsedUS(start, now, clockfrequency);
}

uint32 STM32F4Instrumentation::getCPUCycles()
{
    return static_cast<uint32>(__HAL_TIM_GET_COUNTER(&htim7)) * m_sysclkRatio;
}
} // namespace tw
