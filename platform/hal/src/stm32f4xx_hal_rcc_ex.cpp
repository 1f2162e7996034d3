// Extended clock control: PLLSAI and the LTDC divider.
#include "stm32f4xx_hal.h"

#include "hal_wait.h"

namespace
{
// Waits for the PLLSAI ready flag to match locked, so one helper serves both stopping and
// starting.
HAL_StatusTypeDef waitPllsai(bool locked)
{
    const uint32_t tickstart = HAL_GetTick();
    while (((RCC->CR & RCC_CR_PLLSAIRDY) != 0U) != locked)
    {
        if ((HAL_GetTick() - tickstart) > PLLSAI_TIMEOUT_VALUE)
        {
            return HAL_TIMEOUT;
        }
        tw_hal::pollWait();
    }
    return HAL_OK;
}
} // namespace

extern "C"
{

    HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef* PeriphClkInit)
    {
        // Any selection bit besides LTDC fails the whole call before a register is touched. An
        // empty selection passes and changes nothing.
        if (PeriphClkInit == nullptr || (PeriphClkInit->PeriphClockSelection & ~RCC_PERIPHCLK_LTDC) != 0U)
        {
            return HAL_ERROR;
        }
        if ((PeriphClkInit->PeriphClockSelection & RCC_PERIPHCLK_LTDC) == 0U)
        {
            return HAL_OK;
        }
        // The PLLSAI factors may change only while it is off, so the LTDC clock pauses here until
        // the new lock.
        __HAL_RCC_PLLSAI_DISABLE();
        if (waitPllsai(false) != HAL_OK)
        {
            return HAL_TIMEOUT;
        }
        // The Q divider is kept from the register; the caller's PLLSAIQ is not used.
        const uint32_t q = RCC->PLLSAICFGR & RCC_PLLSAICFGR_PLLSAIQ;
        RCC->PLLSAICFGR = (PeriphClkInit->PLLSAI.PLLSAIN << RCC_PLLSAICFGR_PLLSAIN_Pos) | q |
                          (PeriphClkInit->PLLSAI.PLLSAIR << RCC_PLLSAICFGR_PLLSAIR_Pos);
        MODIFY_REG(RCC->DCKCFGR, RCC_DCKCFGR_PLLSAIDIVR, PeriphClkInit->PLLSAIDivR);
        __HAL_RCC_PLLSAI_ENABLE();
        return waitPllsai(true);
    }

    // N, Q and R are returned as plain numbers, but PLLSAIDivR keeps its register position, the
    // form HAL_RCCEx_PeriphCLKConfig writes back.
    void HAL_RCCEx_GetPeriphCLKConfig(RCC_PeriphCLKInitTypeDef* PeriphClkInit)
    {
        const uint32_t cfgr = RCC->PLLSAICFGR;
        PeriphClkInit->PeriphClockSelection = RCC_PERIPHCLK_LTDC;
        PeriphClkInit->PLLSAI.PLLSAIN = (cfgr & RCC_PLLSAICFGR_PLLSAIN) >> RCC_PLLSAICFGR_PLLSAIN_Pos;
        PeriphClkInit->PLLSAI.PLLSAIQ = (cfgr & RCC_PLLSAICFGR_PLLSAIQ) >> RCC_PLLSAICFGR_PLLSAIQ_Pos;
        PeriphClkInit->PLLSAI.PLLSAIR = (cfgr & RCC_PLLSAICFGR_PLLSAIR) >> RCC_PLLSAICFGR_PLLSAIR_Pos;
        PeriphClkInit->PLLSAIDivR = RCC->DCKCFGR & RCC_DCKCFGR_PLLSAIDIVR;
    }

} // extern "C"
