// Power controller: regulator voltage scaling.
#pragma once

#include "stm32f4xx_hal_def.h"

#define PWR_REGULATOR_VOLTAGE_SCALE1 PWR_CR_VOS
#define PWR_REGULATOR_VOLTAGE_SCALE2 (0x2U << PWR_CR_VOS_Pos)
#define PWR_REGULATOR_VOLTAGE_SCALE3 (0x1U << PWR_CR_VOS_Pos)

// Selects the regulator scale; reads the register back, as the chip needs a moment before the
// new setting holds. Takes effect when the main PLL is on.
#define __HAL_PWR_VOLTAGESCALING_CONFIG(__REGULATOR__)                                                       \
    do                                                                                                       \
    {                                                                                                        \
        __IO uint32_t tmpreg = 0x00U;                                                                        \
        MODIFY_REG(PWR->CR, PWR_CR_VOS, (__REGULATOR__));                                                    \
        tmpreg = READ_BIT(PWR->CR, PWR_CR_VOS);                                                              \
        UNUSED(tmpreg);                                                                                      \
    } while (0U)

#define __HAL_PWR_GET_FLAG(__FLAG__) ((PWR->CSR & (__FLAG__)) == (__FLAG__))
#define PWR_FLAG_VOSRDY PWR_CSR_VOSRDY
#define PWR_FLAG_ODRDY PWR_CSR_ODRDY
#define PWR_FLAG_ODSWRDY PWR_CSR_ODSWRDY
