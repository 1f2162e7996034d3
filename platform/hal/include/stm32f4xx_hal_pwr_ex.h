// Power controller extension: the over-drive mode that 180 MHz needs.
#pragma once

#include "stm32f4xx_hal_def.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define PWR_OVERDRIVE_TIMEOUT_VALUE 1000U // ms

    // Enables the over-drive and switches the regulator to it, waiting for each ready flag. Must run
    // with the main PLL on and before SYSCLK goes above 168 MHz. HAL_TIMEOUT when a flag never comes.
    HAL_StatusTypeDef HAL_PWREx_EnableOverDrive(void);
    HAL_StatusTypeDef HAL_PWREx_DisableOverDrive(void);

#ifdef __cplusplus
}
#endif
