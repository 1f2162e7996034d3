// HAL driver umbrella: the common services (init, the millisecond tick, delays) and every module
// header. HAL_Init switches on the flash accelerator, sets 4 bits of pre-emption priority, starts the
// time base through HAL_InitTick (weak: the board supplies its own) and calls HAL_MspInit.
#pragma once

#include "stm32f4xx_hal_conf.h"
#include "stm32f4xx_hal_def.h"

#include "stm32f4xx_hal_cortex.h"
#include "stm32f4xx_hal_flash.h"
#include "stm32f4xx_hal_gpio.h"
#include "stm32f4xx_hal_i2c.h"
#include "stm32f4xx_hal_i2c_ex.h"
#include "stm32f4xx_hal_pwr.h"
#include "stm32f4xx_hal_pwr_ex.h"
#include "stm32f4xx_hal_rcc.h"
#include "stm32f4xx_hal_rcc_ex.h"
#include "stm32f4xx_hal_sdram.h"
#include "stm32f4xx_hal_tim.h"
#include "stm32f4xx_hal_tim_ex.h"
#if __has_include("stm32f4xx_hal_ltdc.h")
#include "stm32f4xx_hal_ltdc.h"
#endif
#if __has_include("stm32f4xx_hal_dma2d.h")
#include "stm32f4xx_hal_dma2d.h"
#endif

#ifdef __cplusplus
extern "C"
{
#endif

    typedef enum
    {
        HAL_TICK_FREQ_10HZ = 100U,
        HAL_TICK_FREQ_100HZ = 10U,
        HAL_TICK_FREQ_1KHZ = 1U,
        HAL_TICK_FREQ_DEFAULT = HAL_TICK_FREQ_1KHZ
    } HAL_TickFreqTypeDef;

    // Milliseconds since the time base started; advanced by HAL_IncTick from the time-base interrupt.
    extern volatile uint32_t uwTick;
    // Priority the time base runs at (an invalid 16 until HAL_InitTick records one).
    extern uint32_t uwTickPrio;
    // Increment per time-base interrupt, in milliseconds.
    extern HAL_TickFreqTypeDef uwTickFreq;

    HAL_StatusTypeDef HAL_Init(void);
    void HAL_MspInit(void);
    // Starts a 1 kHz time base at TickPriority. The default runs it on SysTick; a board that gives
    // SysTick to the kernel overrides this (and calls HAL_IncTick from its own timer interrupt).
    HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority);

    void HAL_IncTick(void);
    uint32_t HAL_GetTick(void);
    uint32_t HAL_GetTickPrio(void);
    HAL_StatusTypeDef HAL_SetTickFreq(HAL_TickFreqTypeDef Freq);
    HAL_TickFreqTypeDef HAL_GetTickFreq(void);
    // Waits at least Delay milliseconds (at most one tick more), polling the tick.
    void HAL_Delay(uint32_t Delay);
    void HAL_SuspendTick(void);
    void HAL_ResumeTick(void);

#ifdef __cplusplus
}
#endif
