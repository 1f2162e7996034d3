// The HAL's 1 kHz time base on TIM4 instead of SysTick, which belongs to the kernel. The update
// interrupt runs at the most urgent priority and does nothing but advance the millisecond counter,
// so HAL time-outs keep working inside the kernel's critical sections.
#include "main.h"

TIM_HandleTypeDef htim4;

HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority)
{
    if (TickPriority >= (1U << __NVIC_PRIO_BITS))
    {
        return HAL_ERROR;
    }
    HAL_NVIC_SetPriority(TIM4_IRQn, TickPriority, 0);
    HAL_NVIC_EnableIRQ(TIM4_IRQn);
    uwTickPrio = TickPriority;

    __HAL_RCC_TIM4_CLK_ENABLE();

    RCC_ClkInitTypeDef clkconfig = {};
    uint32_t pFLatency = 0;
    HAL_RCC_GetClockConfig(&clkconfig, &pFLatency);

    // APB1 timers see PCLK1 when the bus is undivided (as after reset, on the 16 MHz HSI) and twice
    // PCLK1 otherwise: 90 MHz once the clock tree is configured. Always doubling would give a 2 ms
    // tick until the clock configuration restarts the time base.
    const uint32_t pclk1 = HAL_RCC_GetPCLK1Freq();
    const uint32_t uwTimclock = (clkconfig.APB1CLKDivider == RCC_HCLK_DIV1) ? pclk1 : 2U * pclk1;
    // A 1 MHz count, an update every 1000 counts.
    const uint32_t uwPrescalerValue = (uwTimclock / 1000000U) - 1U;

    htim4.Instance = TIM4;
    htim4.Init.Period = (1000000U / 1000U) - 1U;
    htim4.Init.Prescaler = uwPrescalerValue;
    htim4.Init.ClockDivision = TIM_CLOCKDIVISION_DIV1;
    htim4.Init.CounterMode = TIM_COUNTERMODE_UP;
    if (HAL_TIM_Base_Init(&htim4) != HAL_OK)
    {
        return HAL_ERROR;
    }
    return HAL_TIM_Base_Start_IT(&htim4);
}
