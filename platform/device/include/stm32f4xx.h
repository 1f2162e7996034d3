// Device umbrella as firmware includes it: selects the STM32F429 header and adds the register
// helpers and the small status enumerations of the vendor's device layer.
#pragma once

#ifndef STM32F429xx
#define STM32F429xx
#endif

#include "stm32f429xx.h"

typedef enum
{
    RESET = 0U,
    SET = !RESET
} FlagStatus,
    ITStatus;

typedef enum
{
    DISABLE = 0U,
    ENABLE = !DISABLE
} FunctionalState;

typedef enum
{
    SUCCESS = 0U,
    ERROR = !SUCCESS
} ErrorStatus;

#define SET_BIT(REG, BIT) ((REG) |= (BIT))
#define CLEAR_BIT(REG, BIT) ((REG) &= ~(BIT))
#define READ_BIT(REG, BIT) ((REG) & (BIT))
#define CLEAR_REG(REG) ((REG) = (0x0))
#define WRITE_REG(REG, VAL) ((REG) = (VAL))
#define READ_REG(REG) ((REG))
#define MODIFY_REG(REG, CLEARMASK, SETMASK) WRITE_REG((REG), (((READ_REG(REG)) & (~(CLEARMASK))) | (SETMASK)))
