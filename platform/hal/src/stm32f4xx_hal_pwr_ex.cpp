// Over-drive control of the power controller.
#include "stm32f4xx_hal.h"

#include "hal_wait.h"

namespace
{
// Polls until the CSR flag matches the wanted level. The tick difference is unsigned, so it stays
// right when the tick counter wraps.
HAL_StatusTypeDef waitCsr(uint32_t flag, bool set)
{
    const uint32_t tickstart = HAL_GetTick();
    while (((PWR->CSR & flag) != 0U) != set)
    {
        if ((HAL_GetTick() - tickstart) > PWR_OVERDRIVE_TIMEOUT_VALUE)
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

    HAL_StatusTypeDef HAL_PWREx_EnableOverDrive(void)
    {
        __HAL_RCC_PWR_CLK_ENABLE();
        SET_BIT(PWR->CR, PWR_CR_ODEN);
        if (waitCsr(PWR_CSR_ODRDY, true) != HAL_OK)
        {
            return HAL_TIMEOUT;
        }
        // Switching the regulator over needs the over-drive to be ready first, hence two separate
        // waits.
        SET_BIT(PWR->CR, PWR_CR_ODSWEN);
        return waitCsr(PWR_CSR_ODSWRDY, true);
    }

    HAL_StatusTypeDef HAL_PWREx_DisableOverDrive(void)
    {
        __HAL_RCC_PWR_CLK_ENABLE();
        // Reverse order of enabling: the regulator leaves over-drive mode before ODEN is cleared.
        CLEAR_BIT(PWR->CR, PWR_CR_ODSWEN);
        if (waitCsr(PWR_CSR_ODSWRDY, false) != HAL_OK)
        {
            return HAL_TIMEOUT;
        }
        CLEAR_BIT(PWR->CR, PWR_CR_ODEN);
        return waitCsr(PWR_CSR_ODRDY, false);
    }

} // extern "C"
