// Common definitions of the HAL driver: status codes, the handle lock, bit helpers and the
// attributes the driver and its users rely on.
#pragma once

#include "stm32f4xx.h"

#include <cstddef>
#include <cstdint>

typedef enum
{
    HAL_OK = 0x00U,
    HAL_ERROR = 0x01U,
    HAL_BUSY = 0x02U,
    HAL_TIMEOUT = 0x03U
} HAL_StatusTypeDef;

typedef enum
{
    HAL_UNLOCKED = 0x00U,
    HAL_LOCKED = 0x01U
} HAL_LockTypeDef;

#define HAL_MAX_DELAY 0xFFFFFFFFU

#define HAL_IS_BIT_SET(REG, BIT) (((REG) & (BIT)) == (BIT))
#define HAL_IS_BIT_CLR(REG, BIT) (((REG) & (BIT)) == 0U)

#ifndef UNUSED
#define UNUSED(X) (void)(X)
#endif

#ifndef __weak
#define __weak __attribute__((weak))
#endif
#ifndef __packed
#define __packed __attribute__((__packed__))
#endif

// A handle is taken by one call at a time; a second caller gets HAL_BUSY instead of waiting.
#define __HAL_LOCK(__HANDLE__)                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        if ((__HANDLE__)->Lock == HAL_LOCKED)                                                                \
        {                                                                                                    \
            return HAL_BUSY;                                                                                 \
        }                                                                                                    \
        (__HANDLE__)->Lock = HAL_LOCKED;                                                                     \
    } while (0U)

#define __HAL_UNLOCK(__HANDLE__)                                                                             \
    do                                                                                                       \
    {                                                                                                        \
        (__HANDLE__)->Lock = HAL_UNLOCKED;                                                                   \
    } while (0U)
