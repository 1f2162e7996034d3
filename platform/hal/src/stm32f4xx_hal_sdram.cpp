// SDRAM driver on the FMC.
#include "stm32f4xx_hal.h"

extern "C"
{

    // Sets up the controller registers only. The memory itself still needs its start-up commands
    // through HAL_SDRAM_SendCommand and a refresh rate.
    HAL_StatusTypeDef HAL_SDRAM_Init(SDRAM_HandleTypeDef* hsdram, FMC_SDRAM_TimingTypeDef* Timing)
    {
        if (hsdram == nullptr || Timing == nullptr)
        {
            return HAL_ERROR;
        }
        // The hook runs only for a handle in the reset state, so a new handle must start that way.
        // Initialising again skips it and just rewrites the registers.
        if (hsdram->State == HAL_SDRAM_STATE_RESET)
        {
            hsdram->Lock = HAL_UNLOCKED;
            HAL_SDRAM_MspInit(hsdram);
        }
        hsdram->State = HAL_SDRAM_STATE_BUSY;
        (void)FMC_SDRAM_Init(hsdram->Instance, &hsdram->Init);
        (void)FMC_SDRAM_Timing_Init(hsdram->Instance, Timing, hsdram->Init.SDBank);
        hsdram->State = HAL_SDRAM_STATE_READY;
        return HAL_OK;
    }

    // Does nothing by default; a strong definition elsewhere replaces it to set up pins and
    // clocks.
    __weak void HAL_SDRAM_MspInit(SDRAM_HandleTypeDef* hsdram)
    {
        UNUSED(hsdram);
    }

    // Blocks until the controller accepts the command or Timeout runs out. Only the busy state
    // refuses a command, so one can still be sent after an error.
    HAL_StatusTypeDef HAL_SDRAM_SendCommand(SDRAM_HandleTypeDef* hsdram, FMC_SDRAM_CommandTypeDef* Command,
                                            uint32_t Timeout)
    {
        if (hsdram->State == HAL_SDRAM_STATE_BUSY)
        {
            return HAL_BUSY;
        }
        hsdram->State = HAL_SDRAM_STATE_BUSY;
        const HAL_StatusTypeDef status = FMC_SDRAM_SendCommand(hsdram->Instance, Command, Timeout);
        if (status != HAL_OK)
        {
            hsdram->State = HAL_SDRAM_STATE_ERROR;
            return status;
        }
        // A precharge-all command is recorded as its own state; other commands lead back to ready.
        hsdram->State =
            (Command->CommandMode == FMC_SDRAM_CMD_PALL) ? HAL_SDRAM_STATE_PRECHARGED : HAL_SDRAM_STATE_READY;
        return HAL_OK;
    }

    HAL_StatusTypeDef HAL_SDRAM_ProgramRefreshRate(SDRAM_HandleTypeDef* hsdram, uint32_t RefreshRate)
    {
        if (hsdram->State == HAL_SDRAM_STATE_BUSY)
        {
            return HAL_BUSY;
        }
        hsdram->State = HAL_SDRAM_STATE_BUSY;
        (void)FMC_SDRAM_ProgramRefreshRate(hsdram->Instance, RefreshRate);
        hsdram->State = HAL_SDRAM_STATE_READY;
        return HAL_OK;
    }

    HAL_SDRAM_StateTypeDef HAL_SDRAM_GetState(SDRAM_HandleTypeDef* hsdram)
    {
        return hsdram->State;
    }

} // extern "C"
