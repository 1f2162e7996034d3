// Timer driver extension: master mode (trigger output) configuration.
#pragma once

#include "stm32f4xx_hal_tim.h"

#ifdef __cplusplus
// Declares the settings for a timer's trigger output and master/slave mode, with the option values
// already at their register bit positions.
extern "C"
{
#endif

    typedef struct
    {
        uint32_t MasterOutputTrigger; // TIM_TRGO_...
        uint32_t MasterSlaveMode;     // TIM_MASTERSLAVEMODE_...
    } TIM_MasterConfigTypeDef;

#define TIM_TRGO_RESET 0x00000000U
// TIM_TRGO_x values are alternatives for one field, so pick one and never OR two together.
#define TIM_TRGO_ENABLE (0x1U << TIM_CR2_MMS_Pos)
#define TIM_TRGO_UPDATE (0x2U << TIM_CR2_MMS_Pos)
#define TIM_MASTERSLAVEMODE_DISABLE 0x00000000U
#define TIM_MASTERSLAVEMODE_ENABLE TIM_SMCR_MSM

    HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef* htim,
                                                            TIM_MasterConfigTypeDef* sMasterConfig);

#ifdef __cplusplus
}
#endif
