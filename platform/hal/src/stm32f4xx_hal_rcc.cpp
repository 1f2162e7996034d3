// Reset and clock control: oscillators, main PLL, bus clocks and frequency getters.
#include "stm32f4xx_hal.h"

#include "hal_wait.h"

namespace
{
// Waits until (RCC->CR & flag) is set (or clear); HAL_TIMEOUT after timeoutMs.
HAL_StatusTypeDef waitCr(uint32_t flag, bool set, uint32_t timeoutMs)
{
    const uint32_t tickstart = HAL_GetTick();
    // The elapsed time is an unsigned difference, so a wrapping tick counter does no harm: a start
    // of 0xFFFFFFFE and a current tick of 3 give 5. The tick must keep advancing while this runs,
    // or the timeout can't fire.
    while (((RCC->CR & flag) != 0U) != set)
    {
        if ((HAL_GetTick() - tickstart) > timeoutMs)
        {
            return HAL_TIMEOUT;
        }
        tw_hal::pollWait();
    }
    return HAL_OK;
}

// Reads the switch status that the hardware reports, not the requested source, so the answer holds
// during a clock switch too.
bool pllDrivesSysclk()
{
    return __HAL_RCC_GET_SYSCLK_SOURCE() == RCC_SYSCLKSOURCE_STATUS_PLLCLK;
}

// Starts or stops HSE for HAL_RCC_OscConfig. When HSE is in use, the registers are left untouched,
// whatever the requested state.
HAL_StatusTypeDef configureHse(uint32_t state)
{
    // HSE counts as in use both when it feeds SYSCLK directly and when it feeds the PLL that
    // drives SYSCLK; stopping it would halt the core clock in either case.
    const bool hseInUse = __HAL_RCC_GET_SYSCLK_SOURCE() == RCC_SYSCLKSOURCE_STATUS_HSE ||
                          (pllDrivesSysclk() && __HAL_RCC_GET_PLL_OSCSOURCE() == RCC_PLLSOURCE_HSE);
    if (hseInUse)
    {
        // The chip keeps an oscillator that drives SYSCLK running; only "leave it on" is accepted.
        return (state == RCC_HSE_OFF) ? HAL_ERROR : HAL_OK;
    }
    if (state == RCC_HSE_OFF)
    {
        // HSERDY falls some time after HSEON is cleared, so the wait is what proves the oscillator
        // has stopped.
        CLEAR_BIT(RCC->CR, RCC_CR_HSEON);
        if (waitCr(RCC_CR_HSERDY, false, HSE_TIMEOUT_VALUE) != HAL_OK)
        {
            return HAL_TIMEOUT;
        }
        // The bypass may change only while the oscillator is off.
        CLEAR_BIT(RCC->CR, RCC_CR_HSEBYP);
        return HAL_OK;
    }
    // The bypass bit has to be in place before HSEON starts the oscillator. The requested state
    // carries the CR bit itself, so it can be tested directly.
    if ((state & RCC_CR_HSEBYP) != 0U)
    {
        SET_BIT(RCC->CR, RCC_CR_HSEBYP);
    }
    SET_BIT(RCC->CR, RCC_CR_HSEON);
    return waitCr(RCC_CR_HSERDY, true, HSE_TIMEOUT_VALUE);
}

// Unlike configureHse, a request to keep HSI on while it is in use still goes through the full
// path, so the calibration can be changed on a running clock.
HAL_StatusTypeDef configureHsi(uint32_t state, uint32_t calibration)
{
    const bool hsiInUse = __HAL_RCC_GET_SYSCLK_SOURCE() == RCC_SYSCLKSOURCE_STATUS_HSI ||
                          (pllDrivesSysclk() && __HAL_RCC_GET_PLL_OSCSOURCE() == RCC_PLLSOURCE_HSI);
    if (hsiInUse && state == RCC_HSI_OFF)
    {
        return HAL_ERROR;
    }
    if (state == RCC_HSI_OFF)
    {
        CLEAR_BIT(RCC->CR, RCC_CR_HSION);
        return waitCr(RCC_CR_HSIRDY, false, HSI_TIMEOUT_VALUE);
    }
    SET_BIT(RCC->CR, RCC_CR_HSION);
    if (waitCr(RCC_CR_HSIRDY, true, HSI_TIMEOUT_VALUE) != HAL_OK)
    {
        return HAL_TIMEOUT;
    }
    // The trim is written only after HSI is ready. The mask drops calibration bits that don't fit
    // the field, so an oversized value is cut and not reported.
    MODIFY_REG(RCC->CR, RCC_CR_HSITRIM, (calibration << RCC_CR_HSITRIM_Pos) & RCC_CR_HSITRIM);
    return HAL_OK;
}

// Brings the main PLL to the requested state. RCC_PLL_NONE leaves it alone, RCC_PLL_ON stops it,
// reprograms it and waits for lock, and other states just stop it.
HAL_StatusTypeDef configurePll(const RCC_PLLInitTypeDef& pll)
{
    if (pll.PLLState == RCC_PLL_NONE)
    {
        return HAL_OK;
    }
    if (pllDrivesSysclk())
    {
        // The PLL cannot be stopped or reprogrammed while it drives SYSCLK; asking again for the
        // configuration it already runs is fine.
        const uint32_t cfg = RCC->PLLCFGR;
        // The register fields are decoded to the units of the caller's structure before comparing.
        // PLLP is stored as 0 to 3 for 2, 4, 6 and 8, so a field of 1 becomes (1 + 1) * 2 = 4.
        const bool same = pll.PLLState == RCC_PLL_ON && (cfg & RCC_PLLCFGR_PLLSRC) == pll.PLLSource &&
                          ((cfg & RCC_PLLCFGR_PLLM) >> RCC_PLLCFGR_PLLM_Pos) == pll.PLLM &&
                          ((cfg & RCC_PLLCFGR_PLLN) >> RCC_PLLCFGR_PLLN_Pos) == pll.PLLN &&
                          ((((cfg & RCC_PLLCFGR_PLLP) >> RCC_PLLCFGR_PLLP_Pos) + 1U) * 2U) == pll.PLLP &&
                          ((cfg & RCC_PLLCFGR_PLLQ) >> RCC_PLLCFGR_PLLQ_Pos) == pll.PLLQ;
        return same ? HAL_OK : HAL_ERROR;
    }
    // PLLCFGR may be written only while the PLL is off, so even a PLL that is to be turned on is
    // stopped first.
    __HAL_RCC_PLL_DISABLE();
    if (waitCr(RCC_CR_PLLRDY, false, PLL_TIMEOUT_VALUE) != HAL_OK)
    {
        return HAL_TIMEOUT;
    }
    if (pll.PLLState != RCC_PLL_ON)
    {
        return HAL_OK;
    }
    // Only 2, 4, 6 and 8 can be encoded. The PLL is already stopped here, so a rejected value
    // leaves it off with its former PLLCFGR. PLLM, PLLN and PLLQ are not range-checked; the caller
    // must supply values that fit their fields.
    if (pll.PLLP < 2U || pll.PLLP > 8U || (pll.PLLP & 1U) != 0U)
    {
        return HAL_ERROR;
    }
    // PLLP is encoded as half its value minus one: 2 gives 0 and 8 gives 3. PLLSource already sits
    // at its register position and needs no shift.
    RCC->PLLCFGR = pll.PLLSource | (pll.PLLM << RCC_PLLCFGR_PLLM_Pos) | (pll.PLLN << RCC_PLLCFGR_PLLN_Pos) |
                   (((pll.PLLP >> 1U) - 1U) << RCC_PLLCFGR_PLLP_Pos) | (pll.PLLQ << RCC_PLLCFGR_PLLQ_Pos);
    __HAL_RCC_PLL_ENABLE();
    return waitCr(RCC_CR_PLLRDY, true, PLL_TIMEOUT_VALUE);
}

// Guards the SYSCLK switch in HAL_RCC_ClockConfig. An unknown source counts as not ready, so it is
// refused before CFGR is touched.
bool sourceReady(uint32_t source)
{
    switch (source)
    {
    case RCC_SYSCLKSOURCE_HSE:
        return (RCC->CR & RCC_CR_HSERDY) != 0U;
    case RCC_SYSCLKSOURCE_PLLCLK:
        return (RCC->CR & RCC_CR_PLLRDY) != 0U;
    case RCC_SYSCLKSOURCE_HSI:
        return (RCC->CR & RCC_CR_HSIRDY) != 0U;
    default:
        return false;
    }
}

HAL_StatusTypeDef setLatency(uint32_t latency)
{
    __HAL_FLASH_SET_LATENCY(latency);
    // The new wait states hold only once the register reads back the value written.
    return (__HAL_FLASH_GET_LATENCY() == latency) ? HAL_OK : HAL_ERROR;
}
} // namespace

extern "C"
{

    // Applies the selected oscillators first and the PLL last, because the PLL needs its input
    // clock running to lock. The first failure ends the call, and steps already done are not
    // rolled back.
    HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct)
    {
        if (RCC_OscInitStruct == nullptr)
        {
            return HAL_ERROR;
        }
        const uint32_t type = RCC_OscInitStruct->OscillatorType;
        // The low-speed oscillators are not part of this driver subset.
        if ((type & (RCC_OSCILLATORTYPE_LSE | RCC_OSCILLATORTYPE_LSI)) != 0U)
        {
            return HAL_ERROR;
        }
        if ((type & RCC_OSCILLATORTYPE_HSE) != 0U)
        {
            const HAL_StatusTypeDef status = configureHse(RCC_OscInitStruct->HSEState);
            if (status != HAL_OK)
            {
                return status;
            }
        }
        if ((type & RCC_OSCILLATORTYPE_HSI) != 0U)
        {
            const HAL_StatusTypeDef status =
                configureHsi(RCC_OscInitStruct->HSIState, RCC_OscInitStruct->HSICalibrationValue);
            if (status != HAL_OK)
            {
                return status;
            }
        }
        // The PLL request is handled whatever OscillatorType says; use RCC_PLL_NONE to leave the
        // PLL as it is.
        return configurePll(RCC_OscInitStruct->PLL);
    }

    // Changes only the clock domains named in ClockType. The order protects flash and buses: wait
    // states go up before the switch and down after it, and the final APB dividers come last. The
    // oscillator or PLL chosen must already be running, which HAL_RCC_OscConfig takes care of.
    HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency)
    {
        if (RCC_ClkInitStruct == nullptr)
        {
            return HAL_ERROR;
        }
        const uint32_t type = RCC_ClkInitStruct->ClockType;

        // More wait states before the clock gets faster.
        if (FLatency > __HAL_FLASH_GET_LATENCY() && setLatency(FLatency) != HAL_OK)
        {
            return HAL_ERROR;
        }

        if ((type & RCC_CLOCKTYPE_HCLK) != 0U)
        {
            // While HCLK changes, keep the APB buses at their slowest so they never exceed their limit.
            if ((type & RCC_CLOCKTYPE_PCLK1) != 0U)
            {
                MODIFY_REG(RCC->CFGR, RCC_CFGR_PPRE1, RCC_HCLK_DIV16);
            }
            if ((type & RCC_CLOCKTYPE_PCLK2) != 0U)
            {
                // The divider constants are laid out for PPRE1; PPRE2 has the same encoding three
                // bits higher.
                MODIFY_REG(RCC->CFGR, RCC_CFGR_PPRE2, RCC_HCLK_DIV16 << 3U);
            }
            MODIFY_REG(RCC->CFGR, RCC_CFGR_HPRE, RCC_ClkInitStruct->AHBCLKDivider);
        }

        if ((type & RCC_CLOCKTYPE_SYSCLK) != 0U)
        {
            const uint32_t source = RCC_ClkInitStruct->SYSCLKSource;
            // Switching to a stopped source would never complete, so it is refused while the old
            // clock is still in place.
            if (!sourceReady(source))
            {
                return HAL_ERROR;
            }
            MODIFY_REG(RCC->CFGR, RCC_CFGR_SW, source);
            const uint32_t tickstart = HAL_GetTick();
            // SWS reports the source actually in use, in the same encoding as SW but at its own
            // position. The PLL is 2 in SW, so with SWS two bits up the loop waits for 8.
            while (__HAL_RCC_GET_SYSCLK_SOURCE() != (source << RCC_CFGR_SWS_Pos))
            {
                if ((HAL_GetTick() - tickstart) > CLOCKSWITCH_TIMEOUT_VALUE)
                {
                    return HAL_TIMEOUT;
                }
                tw_hal::pollWait();
            }
        }

        // Fewer wait states only after the clock got slower.
        if (FLatency < __HAL_FLASH_GET_LATENCY() && setLatency(FLatency) != HAL_OK)
        {
            return HAL_ERROR;
        }

        if ((type & RCC_CLOCKTYPE_PCLK1) != 0U)
        {
            // HCLK has its final value by now, so the real APB dividers can replace the temporary
            // division by 16.
            MODIFY_REG(RCC->CFGR, RCC_CFGR_PPRE1, RCC_ClkInitStruct->APB1CLKDivider);
        }
        if ((type & RCC_CLOCKTYPE_PCLK2) != 0U)
        {
            MODIFY_REG(RCC->CFGR, RCC_CFGR_PPRE2, RCC_ClkInitStruct->APB2CLKDivider << 3U);
        }

        // Must come before HAL_InitTick and any PCLK query, since the bus getters start from this
        // variable. The table turns the HPRE field into a shift: a field of 8 gives 1, so 180 MHz
        // becomes 90 MHz.
        SystemCoreClock =
            HAL_RCC_GetSysClockFreq() >> AHBPrescTable[(RCC->CFGR & RCC_CFGR_HPRE) >> RCC_CFGR_HPRE_Pos];
        // The time base depends on the bus clocks: restart it at its recorded priority.
        (void)HAL_InitTick(uwTickPrio);
        return HAL_OK;
    }

    // Decodes the live registers into the form that HAL_RCC_OscConfig accepts. The pointer must
    // not be null.
    void HAL_RCC_GetOscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct)
    {
        const uint32_t cr = RCC->CR;
        const uint32_t pllcfgr = RCC->PLLCFGR;
        RCC_OscInitStruct->OscillatorType = RCC_OSCILLATORTYPE_HSE | RCC_OSCILLATORTYPE_HSI;
        RCC_OscInitStruct->HSEState = cr & (RCC_CR_HSEON | RCC_CR_HSEBYP);
        RCC_OscInitStruct->HSIState = (cr & RCC_CR_HSION) != 0U ? RCC_HSI_ON : RCC_HSI_OFF;
        RCC_OscInitStruct->HSICalibrationValue = (cr & RCC_CR_HSITRIM) >> RCC_CR_HSITRIM_Pos;
        // Fixed values, not read from hardware: this driver does not handle the low-speed
        // oscillators.
        RCC_OscInitStruct->LSEState = RCC_LSE_OFF;
        RCC_OscInitStruct->LSIState = RCC_LSI_OFF;
        RCC_OscInitStruct->PLL.PLLState = (cr & RCC_CR_PLLON) != 0U ? RCC_PLL_ON : RCC_PLL_OFF;
        RCC_OscInitStruct->PLL.PLLSource = pllcfgr & RCC_PLLCFGR_PLLSRC;
        RCC_OscInitStruct->PLL.PLLM = (pllcfgr & RCC_PLLCFGR_PLLM) >> RCC_PLLCFGR_PLLM_Pos;
        RCC_OscInitStruct->PLL.PLLN = (pllcfgr & RCC_PLLCFGR_PLLN) >> RCC_PLLCFGR_PLLN_Pos;
        RCC_OscInitStruct->PLL.PLLP = (((pllcfgr & RCC_PLLCFGR_PLLP) >> RCC_PLLCFGR_PLLP_Pos) + 1U) * 2U;
        RCC_OscInitStruct->PLL.PLLQ = (pllcfgr & RCC_PLLCFGR_PLLQ) >> RCC_PLLCFGR_PLLQ_Pos;
    }

    void HAL_RCC_GetClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t* pFLatency)
    {
        const uint32_t cfgr = RCC->CFGR;
        RCC_ClkInitStruct->ClockType =
            RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
        RCC_ClkInitStruct->SYSCLKSource = cfgr & RCC_CFGR_SW;
        RCC_ClkInitStruct->AHBCLKDivider = cfgr & RCC_CFGR_HPRE;
        RCC_ClkInitStruct->APB1CLKDivider = cfgr & RCC_CFGR_PPRE1;
        // Shifted down by three to match the PPRE1-based divider constants, undoing the shift in
        // HAL_RCC_ClockConfig.
        RCC_ClkInitStruct->APB2CLKDivider = (cfgr & RCC_CFGR_PPRE2) >> 3U;
        *pFLatency = __HAL_FLASH_GET_LATENCY();
    }

    // Works out SYSCLK from the registers on each call, so it does not depend on SystemCoreClock
    // being up to date.
    uint32_t HAL_RCC_GetSysClockFreq(void)
    {
        switch (RCC->CFGR & RCC_CFGR_SWS)
        {
        case RCC_CFGR_SWS_HSE:
            return HSE_VALUE;
        case RCC_CFGR_SWS_PLL:
        {
            const uint32_t pllcfgr = RCC->PLLCFGR;
            const uint32_t m = (pllcfgr & RCC_PLLCFGR_PLLM) >> RCC_PLLCFGR_PLLM_Pos;
            const uint32_t n = (pllcfgr & RCC_PLLCFGR_PLLN) >> RCC_PLLCFGR_PLLN_Pos;
            const uint32_t p = (((pllcfgr & RCC_PLLCFGR_PLLP) >> RCC_PLLCFGR_PLLP_Pos) + 1U) * 2U;
            const uint32_t input = (pllcfgr & RCC_PLLCFGR_PLLSRC) != 0U ? HSE_VALUE : HSI_VALUE;
            // Avoids a division by zero; a result of 0 marks a PLL setting that gives no
            // frequency.
            if (m == 0U)
            {
                return 0U;
            }
            // The product needs 64 bits: 16 MHz * 360 is 5,760,000,000, beyond 32 bits. Dividing
            // by m = 16 and p = 2 then gives 180 MHz.
            return static_cast<uint32_t>((static_cast<uint64_t>(input) * n / m) / p);
        }
        default:
            return HSI_VALUE;
        }
    }

    // Returns the cached value, which is only as fresh as the last update of SystemCoreClock.
    uint32_t HAL_RCC_GetHCLKFreq(void)
    {
        return SystemCoreClock;
    }

    uint32_t HAL_RCC_GetPCLK1Freq(void)
    {
        // The table maps the divider field to a shift: a PPRE1 field of 5 gives 2, so an HCLK of
        // 180 MHz yields 45 MHz.
        return HAL_RCC_GetHCLKFreq() >> APBPrescTable[(RCC->CFGR & RCC_CFGR_PPRE1) >> RCC_CFGR_PPRE1_Pos];
    }

    uint32_t HAL_RCC_GetPCLK2Freq(void)
    {
        return HAL_RCC_GetHCLKFreq() >> APBPrescTable[(RCC->CFGR & RCC_CFGR_PPRE2) >> RCC_CFGR_PPRE2_Pos];
    }

} // extern "C"
