// SDRAM driver on the FMC: controller set-up with timing, commands of the power-up sequence, refresh.
#pragma once

#include "stm32f4xx_ll_fmc.h"

#ifdef __cplusplus
extern "C"
{
#endif

    typedef enum
    {
        HAL_SDRAM_STATE_RESET = 0x00U,
        HAL_SDRAM_STATE_READY = 0x01U,
        HAL_SDRAM_STATE_BUSY = 0x02U,
        HAL_SDRAM_STATE_ERROR = 0x03U,
        HAL_SDRAM_STATE_WRITE_PROTECTED = 0x04U,
        HAL_SDRAM_STATE_PRECHARGED = 0x05U
    } HAL_SDRAM_StateTypeDef;

    typedef struct
    {
        FMC_SDRAM_TypeDef* Instance;
        FMC_SDRAM_InitTypeDef Init;
        volatile HAL_SDRAM_StateTypeDef State;
        HAL_LockTypeDef Lock;
    } SDRAM_HandleTypeDef;

    // Runs HAL_SDRAM_MspInit on the first call for a handle, then programs control and timing.
    HAL_StatusTypeDef HAL_SDRAM_Init(SDRAM_HandleTypeDef* hsdram, FMC_SDRAM_TimingTypeDef* Timing);
    void HAL_SDRAM_MspInit(SDRAM_HandleTypeDef* hsdram);
    HAL_StatusTypeDef HAL_SDRAM_SendCommand(SDRAM_HandleTypeDef* hsdram, FMC_SDRAM_CommandTypeDef* Command,
                                            uint32_t Timeout);
    // RefreshRate: the refresh timer count, (refresh period x SDRAM clock) - 20.
    HAL_StatusTypeDef HAL_SDRAM_ProgramRefreshRate(SDRAM_HandleTypeDef* hsdram, uint32_t RefreshRate);
    HAL_SDRAM_StateTypeDef HAL_SDRAM_GetState(SDRAM_HandleTypeDef* hsdram);

#ifdef __cplusplus
}
#endif
