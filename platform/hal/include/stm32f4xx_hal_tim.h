// Timer driver, time-base subset: initialisation, start (with or without the update interrupt) and
// the interrupt handler that turns update events into HAL_TIM_PeriodElapsedCallback.
#pragma once

#include "stm32f4xx_hal_def.h"

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct
    {
        uint32_t Prescaler;         // counter clock = timer clock / (Prescaler + 1)
        uint32_t CounterMode;       // TIM_COUNTERMODE_...
        uint32_t Period;            // auto-reload value: update every Period + 1 counts
        uint32_t ClockDivision;     // TIM_CLOCKDIVISION_...
        uint32_t RepetitionCounter; // advanced timers only
        uint32_t AutoReloadPreload; // TIM_AUTORELOAD_PRELOAD_...
    } TIM_Base_InitTypeDef;

    typedef enum
    {
        HAL_TIM_STATE_RESET = 0x00U,
        HAL_TIM_STATE_READY = 0x01U,
        HAL_TIM_STATE_BUSY = 0x02U,
        HAL_TIM_STATE_TIMEOUT = 0x03U,
        HAL_TIM_STATE_ERROR = 0x04U
    } HAL_TIM_StateTypeDef;

    typedef enum
    {
        HAL_TIM_ACTIVE_CHANNEL_CLEARED = 0x00U
    } HAL_TIM_ActiveChannel;

    typedef struct
    {
        TIM_TypeDef* Instance;
        TIM_Base_InitTypeDef Init;
        HAL_TIM_ActiveChannel Channel;
        HAL_LockTypeDef Lock;
        volatile HAL_TIM_StateTypeDef State;
    } TIM_HandleTypeDef;

#define TIM_COUNTERMODE_UP 0x00000000U
#define TIM_COUNTERMODE_DOWN TIM_CR1_DIR
#define TIM_CLOCKDIVISION_DIV1 0x00000000U
#define TIM_CLOCKDIVISION_DIV2 (0x1U << TIM_CR1_CKD_Pos)
#define TIM_CLOCKDIVISION_DIV4 (0x2U << TIM_CR1_CKD_Pos)
#define TIM_AUTORELOAD_PRELOAD_DISABLE 0x00000000U
#define TIM_AUTORELOAD_PRELOAD_ENABLE TIM_CR1_ARPE

#define TIM_FLAG_UPDATE TIM_SR_UIF
#define TIM_IT_UPDATE TIM_DIER_UIE

#define __HAL_TIM_GET_FLAG(__HANDLE__, __FLAG__) (((__HANDLE__)->Instance->SR & (__FLAG__)) == (__FLAG__))
// SR flags are cleared by writing 0; writing 1 leaves them alone.
#define __HAL_TIM_CLEAR_FLAG(__HANDLE__, __FLAG__) ((__HANDLE__)->Instance->SR = ~(__FLAG__))
#define __HAL_TIM_GET_IT_SOURCE(__HANDLE__, __INTERRUPT__)                                                   \
    ((((__HANDLE__)->Instance->DIER & (__INTERRUPT__)) == (__INTERRUPT__)) ? SET : RESET)
#define __HAL_TIM_CLEAR_IT(__HANDLE__, __INTERRUPT__) ((__HANDLE__)->Instance->SR = ~(__INTERRUPT__))
#define __HAL_TIM_ENABLE(__HANDLE__) ((__HANDLE__)->Instance->CR1 |= TIM_CR1_CEN)
#define __HAL_TIM_ENABLE_IT(__HANDLE__, __INTERRUPT__) ((__HANDLE__)->Instance->DIER |= (__INTERRUPT__))
#define __HAL_TIM_GET_COUNTER(__HANDLE__) ((__HANDLE__)->Instance->CNT)
#define __HAL_TIM_SET_COUNTER(__HANDLE__, __COUNTER__) ((__HANDLE__)->Instance->CNT = (__COUNTER__))

    // Runs HAL_TIM_Base_MspInit on the first call for a handle, programs prescaler, period and counter
    // mode, and loads them with an update event whose flag is cleared again (no stray first interrupt).
    HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef* htim);
    HAL_StatusTypeDef HAL_TIM_Base_Start(TIM_HandleTypeDef* htim);
    HAL_StatusTypeDef HAL_TIM_Base_Stop(TIM_HandleTypeDef* htim);
    HAL_StatusTypeDef HAL_TIM_Base_Start_IT(TIM_HandleTypeDef* htim);
    HAL_StatusTypeDef HAL_TIM_Base_Stop_IT(TIM_HandleTypeDef* htim);
    void HAL_TIM_Base_MspInit(TIM_HandleTypeDef* htim);
    void HAL_TIM_Base_MspDeInit(TIM_HandleTypeDef* htim);
    // Serves the timer's interrupt: on an enabled update event clears its flag and calls
    // HAL_TIM_PeriodElapsedCallback.
    void HAL_TIM_IRQHandler(TIM_HandleTypeDef* htim);
    void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef* htim);
    HAL_TIM_StateTypeDef HAL_TIM_Base_GetState(TIM_HandleTypeDef* htim);

#ifdef __cplusplus
}
#endif
