// General-purpose I/O: pin configuration (mode, output type, pull, speed, alternate function) and
// pin read/write. Interrupt and event modes (EXTI) are not part of this driver subset.
#pragma once

#include "stm32f4xx_hal_def.h"

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct
    {
        uint32_t Pin;       // GPIO_PIN_x ORed
        uint32_t Mode;      // GPIO_MODE_...
        uint32_t Pull;      // GPIO_NOPULL, GPIO_PULLUP, GPIO_PULLDOWN
        uint32_t Speed;     // GPIO_SPEED_FREQ_...
        uint32_t Alternate; // GPIO_AFx_... (alternate-function modes only)
    } GPIO_InitTypeDef;

    typedef enum
    {
        GPIO_PIN_RESET = 0U,
        GPIO_PIN_SET
    } GPIO_PinState;

#define GPIO_PIN_0 ((uint16_t)0x0001)
#define GPIO_PIN_1 ((uint16_t)0x0002)
#define GPIO_PIN_2 ((uint16_t)0x0004)
#define GPIO_PIN_3 ((uint16_t)0x0008)
#define GPIO_PIN_4 ((uint16_t)0x0010)
#define GPIO_PIN_5 ((uint16_t)0x0020)
#define GPIO_PIN_6 ((uint16_t)0x0040)
#define GPIO_PIN_7 ((uint16_t)0x0080)
#define GPIO_PIN_8 ((uint16_t)0x0100)
#define GPIO_PIN_9 ((uint16_t)0x0200)
#define GPIO_PIN_10 ((uint16_t)0x0400)
#define GPIO_PIN_11 ((uint16_t)0x0800)
#define GPIO_PIN_12 ((uint16_t)0x1000)
#define GPIO_PIN_13 ((uint16_t)0x2000)
#define GPIO_PIN_14 ((uint16_t)0x4000)
#define GPIO_PIN_15 ((uint16_t)0x8000)
#define GPIO_PIN_All ((uint16_t)0xFFFF)

// Mode: bits 1:0 the MODER value, bit 4 the open-drain output type.
#define GPIO_MODE_INPUT 0x00000000U
#define GPIO_MODE_OUTPUT_PP 0x00000001U
#define GPIO_MODE_OUTPUT_OD 0x00000011U
#define GPIO_MODE_AF_PP 0x00000002U
#define GPIO_MODE_AF_OD 0x00000012U
#define GPIO_MODE_ANALOG 0x00000003U

#define GPIO_SPEED_FREQ_LOW 0x00000000U
#define GPIO_SPEED_FREQ_MEDIUM 0x00000001U
#define GPIO_SPEED_FREQ_HIGH 0x00000002U
#define GPIO_SPEED_FREQ_VERY_HIGH 0x00000003U

#define GPIO_NOPULL 0x00000000U
#define GPIO_PULLUP 0x00000001U
#define GPIO_PULLDOWN 0x00000002U

#define GPIO_AF4_I2C2 ((uint8_t)0x04)
#define GPIO_AF9_LTDC ((uint8_t)0x09)
#define GPIO_AF12_FMC ((uint8_t)0x0C)
#define GPIO_AF14_LTDC ((uint8_t)0x0E)

    void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* GPIO_Init);
    // Returns the pins to their reset configuration: input, push-pull, low speed, no pull, AF 0.
    void HAL_GPIO_DeInit(GPIO_TypeDef* GPIOx, uint32_t GPIO_Pin);
    GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin);
    void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState);
    void HAL_GPIO_TogglePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin);

#ifdef __cplusplus
}
#endif
