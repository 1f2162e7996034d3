// Timer driver: time base.
#include "stm32f4xx_hal.h"

namespace
{
// TIM6 and TIM7 are basic timers: no counter direction, no clock division, no slave mode.
bool isBasicTimer(const TIM_TypeDef* tim)
{
    return tim == TIM7;
}

// Programs the time base for HAL_TIM_Base_Init. The counter divides its clock by Prescaler + 1 and
// wraps after Period + 1 counts: 90 MHz with 89 and 999 gives 1 MHz, then 1 kHz.
void setBaseConfig(TIM_TypeDef* tim, const TIM_Base_InitTypeDef& init)
{
    uint32_t cr1 = tim->CR1;
    if (!isBasicTimer(tim))
    {
        cr1 &= ~(TIM_CR1_DIR | TIM_CR1_CMS | TIM_CR1_CKD);
        cr1 |= init.CounterMode | init.ClockDivision;
    }
    cr1 = (cr1 & ~TIM_CR1_ARPE) | init.AutoReloadPreload;
    tim->CR1 = cr1;
    tim->ARR = init.Period;
    tim->PSC = init.Prescaler;
    // The prescaler is buffered: an update event loads it now rather than at the first overflow.
    tim->EGR = TIM_EGR_UG;
    // The forced update can raise UIF. Left set, it would trigger an interrupt as soon as the
    // update interrupt is enabled.
    if ((tim->SR & TIM_SR_UIF) != 0U)
    {
        // SR bits are cleared by writing 0 and ignore a written 1, so this clears UIF without
        // losing other flags.
        tim->SR = ~TIM_SR_UIF;
    }
}

// A timer started as a slave in trigger mode waits for its trigger instead of counting at once.
void enableCounter(TIM_TypeDef* tim)
{
    if (!isBasicTimer(tim) && (tim->SMCR & TIM_SMCR_SMS) == (0x6U << TIM_SMCR_SMS_Pos))
    {
        return;
    }
    tim->CR1 = tim->CR1 | TIM_CR1_CEN;
}
} // namespace

extern "C"
{

    HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef* htim)
    {
        if (htim == nullptr)
        {
            return HAL_ERROR;
        }
        // The hook runs on first use only; the handle must therefore start in the reset state.
        if (htim->State == HAL_TIM_STATE_RESET)
        {
            htim->Lock = HAL_UNLOCKED;
            HAL_TIM_Base_MspInit(htim);
        }
        htim->State = HAL_TIM_STATE_BUSY;
        setBaseConfig(htim->Instance, htim->Init);
        htim->State = HAL_TIM_STATE_READY;
        return HAL_OK;
    }

    // Needs a ready handle. The state stays busy while the timer runs, so a second start fails
    // until HAL_TIM_Base_Stop.
    HAL_StatusTypeDef HAL_TIM_Base_Start(TIM_HandleTypeDef* htim)
    {
        if (htim->State != HAL_TIM_STATE_READY)
        {
            return HAL_ERROR;
        }
        htim->State = HAL_TIM_STATE_BUSY;
        enableCounter(htim->Instance);
        return HAL_OK;
    }

    // Does not check the state, so stopping a timer that isn't running is harmless and leaves the
    // handle ready.
    HAL_StatusTypeDef HAL_TIM_Base_Stop(TIM_HandleTypeDef* htim)
    {
        htim->Instance->CR1 = htim->Instance->CR1 & ~TIM_CR1_CEN;
        htim->State = HAL_TIM_STATE_READY;
        return HAL_OK;
    }

    HAL_StatusTypeDef HAL_TIM_Base_Start_IT(TIM_HandleTypeDef* htim)
    {
        if (htim->State != HAL_TIM_STATE_READY)
        {
            return HAL_ERROR;
        }
        htim->State = HAL_TIM_STATE_BUSY;
        // Enabled before the counter starts, so the first overflow already raises the interrupt.
        __HAL_TIM_ENABLE_IT(htim, TIM_IT_UPDATE);
        enableCounter(htim->Instance);
        return HAL_OK;
    }

    HAL_StatusTypeDef HAL_TIM_Base_Stop_IT(TIM_HandleTypeDef* htim)
    {
        // The interrupt source goes off before the counter stops, so no new update interrupt is
        // requested in between.
        htim->Instance->DIER = htim->Instance->DIER & ~TIM_IT_UPDATE;
        return HAL_TIM_Base_Stop(htim);
    }

    __weak void HAL_TIM_Base_MspInit(TIM_HandleTypeDef* htim)
    {
        UNUSED(htim);
    }

    __weak void HAL_TIM_Base_MspDeInit(TIM_HandleTypeDef* htim)
    {
        UNUSED(htim);
    }

    void HAL_TIM_IRQHandler(TIM_HandleTypeDef* htim)
    {
        // UIF is set on updates even when the interrupt is disabled, so both the flag and its
        // enable bit are tested.
        if (__HAL_TIM_GET_FLAG(htim, TIM_FLAG_UPDATE) && __HAL_TIM_GET_IT_SOURCE(htim, TIM_IT_UPDATE) == SET)
        {
            // Cleared before the callback, so an update that arrives during it sets the flag again
            // and is not lost.
            __HAL_TIM_CLEAR_IT(htim, TIM_IT_UPDATE);
            HAL_TIM_PeriodElapsedCallback(htim);
        }
    }

    // Empty default, replaced by a strong definition. It runs in interrupt context.
    __weak void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef* htim)
    {
        UNUSED(htim);
    }

    HAL_TIM_StateTypeDef HAL_TIM_Base_GetState(TIM_HandleTypeDef* htim)
    {
        return htim->State;
    }

    HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef* htim,
                                                            TIM_MasterConfigTypeDef* sMasterConfig)
    {
        // The macro returns HAL_BUSY from this function if the handle is already locked, so each
        // path past it must unlock.
        __HAL_LOCK(htim);
        htim->State = HAL_TIM_STATE_BUSY;
        TIM_TypeDef* tim = htim->Instance;
        tim->CR2 = (tim->CR2 & ~TIM_CR2_MMS) | sMasterConfig->MasterOutputTrigger;
        // The trigger output exists on basic timers too, but SMCR does not, so it is skipped for
        // them.
        if (!isBasicTimer(tim))
        {
            tim->SMCR = (tim->SMCR & ~TIM_SMCR_MSM) | sMasterConfig->MasterSlaveMode;
        }
        htim->State = HAL_TIM_STATE_READY;
        __HAL_UNLOCK(htim);
        return HAL_OK;
    }

} // extern "C"
