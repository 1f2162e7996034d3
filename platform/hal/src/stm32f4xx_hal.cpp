// Common HAL services: start-up, the millisecond tick and delays.
#include "stm32f4xx_hal.h"

#include "hal_wait.h"

extern "C"
{

    volatile uint32_t uwTick;
    uint32_t uwTickPrio = (1U << __NVIC_PRIO_BITS); // invalid until a time base records its priority
    HAL_TickFreqTypeDef uwTickFreq = HAL_TICK_FREQ_DEFAULT;

    HAL_StatusTypeDef HAL_Init(void)
    {
#if (INSTRUCTION_CACHE_ENABLE != 0U)
        __HAL_FLASH_INSTRUCTION_CACHE_ENABLE();
#endif
#if (DATA_CACHE_ENABLE != 0U)
        __HAL_FLASH_DATA_CACHE_ENABLE();
#endif
#if (PREFETCH_ENABLE != 0U)
        __HAL_FLASH_PREFETCH_BUFFER_ENABLE();
#endif
        HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
        // The result is not examined: a board without a working time base still starts.
        (void)HAL_InitTick(TICK_INT_PRIORITY);
        HAL_MspInit();
        return HAL_OK;
    }

    __weak void HAL_MspInit(void) {}

    __weak HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority)
    {
        if (SysTick_Config(SystemCoreClock / (1000U / uwTickFreq)) > 0U)
        {
            return HAL_ERROR;
        }
        if (TickPriority >= (1U << __NVIC_PRIO_BITS))
        {
            return HAL_ERROR;
        }
        HAL_NVIC_SetPriority(SysTick_IRQn, TickPriority, 0U);
        uwTickPrio = TickPriority;
        return HAL_OK;
    }

    __weak void HAL_IncTick(void)
    {
        uwTick = uwTick + static_cast<uint32_t>(uwTickFreq);
    }

    __weak uint32_t HAL_GetTick(void)
    {
        return uwTick;
    }

    uint32_t HAL_GetTickPrio(void)
    {
        return uwTickPrio;
    }

    HAL_StatusTypeDef HAL_SetTickFreq(HAL_TickFreqTypeDef Freq)
    {
        if (uwTickFreq == Freq)
        {
            return HAL_OK;
        }
        const HAL_TickFreqTypeDef previous = uwTickFreq;
        uwTickFreq = Freq;
        const HAL_StatusTypeDef status = HAL_InitTick(uwTickPrio);
        if (status != HAL_OK)
        {
            uwTickFreq = previous;
        }
        return status;
    }

    HAL_TickFreqTypeDef HAL_GetTickFreq(void)
    {
        return uwTickFreq;
    }

    __weak void HAL_Delay(uint32_t Delay)
    {
        const uint32_t tickstart = HAL_GetTick();
        uint32_t wait = Delay;
        // One tick more, so that the wait is never shorter than asked for, whatever the phase of the
        // tick at the start.
        if (wait < HAL_MAX_DELAY)
        {
            wait += static_cast<uint32_t>(uwTickFreq);
        }
        while ((HAL_GetTick() - tickstart) < wait)
        {
            tw_hal::pollWait();
        }
    }

    // The default time base is SysTick; a board with its own time base overrides these two.
    __weak void HAL_SuspendTick(void)
    {
        SysTick->CTRL = SysTick->CTRL & ~SysTick_CTRL_TICKINT_Msk;
    }

    __weak void HAL_ResumeTick(void)
    {
        SysTick->CTRL = SysTick->CTRL | SysTick_CTRL_TICKINT_Msk;
    }

} // extern "C"
