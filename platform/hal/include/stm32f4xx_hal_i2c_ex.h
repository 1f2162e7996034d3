// I2C driver extension: the analog and digital noise filters (programmed with the peripheral off).
#pragma once

#include "stm32f4xx_hal_i2c.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define I2C_ANALOGFILTER_ENABLE 0x00000000U
#define I2C_ANALOGFILTER_DISABLE I2C_FLTR_ANOFF

    HAL_StatusTypeDef HAL_I2CEx_ConfigAnalogFilter(I2C_HandleTypeDef* hi2c, uint32_t AnalogFilter);
    // DigitalFilter: number of PCLK1 cycles of the filter, 0 (off) to 15.
    HAL_StatusTypeDef HAL_I2CEx_ConfigDigitalFilter(I2C_HandleTypeDef* hi2c, uint32_t DigitalFilter);

#ifdef __cplusplus
}
#endif
