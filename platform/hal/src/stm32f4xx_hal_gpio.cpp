// General-purpose I/O driver.
#include "stm32f4xx_hal.h"

namespace
{
// Configures and drives the pins of one GPIO port through its registers. Pin arguments are bit
// masks, so one call can cover several pins; configuration walks the 16 positions and changes only
// the fields of the selected ones. Levels are read from IDR and changed through BSRR, which leaves
// unselected pins alone.
constexpr uint32_t kModeMask = 0x3U;
constexpr uint32_t kOpenDrain = 0x10U;
} // namespace

extern "C"
{

    void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* GPIO_Init)
    {
        // The two low bits are the MODER code itself. Dropping the open-drain bit lets one
        // comparison cover both output types: 0x12 masks to 2, the alternate-function mode.
        const uint32_t mode = GPIO_Init->Mode & kModeMask;
        for (uint32_t position = 0U; position < 16U; ++position)
        {
            const uint32_t bit = 1U << position;
            if ((GPIO_Init->Pin & bit) == 0U)
            {
                continue;
            }
            const uint32_t shift2 = position * 2U;
            // Speed and output type matter only where the pin drives: outputs and alternate functions.
            if (mode == GPIO_MODE_OUTPUT_PP || mode == GPIO_MODE_AF_PP)
            {
                MODIFY_REG(GPIOx->OSPEEDR, GPIO_OSPEEDR_OSPEED0 << shift2,
                           (GPIO_Init->Speed & 0x3U) << shift2);
                MODIFY_REG(GPIOx->OTYPER, GPIO_OTYPER_OT0 << position,
                           ((GPIO_Init->Mode & kOpenDrain) != 0U ? 1U : 0UL) << position);
            }
            if (mode != GPIO_MODE_ANALOG)
            {
                MODIFY_REG(GPIOx->PUPDR, GPIO_PUPDR_PUPD0 << shift2, (GPIO_Init->Pull & 0x3U) << shift2);
            }
            // The alternate function is selected before the mode, so the pin never drives a wrong one.
            if (mode == GPIO_MODE_AF_PP)
            {
                // AFR holds four bits per pin, eight pins per register: position 10 uses AFR[1] at
                // shift (10 & 7) * 4 = 8.
                const uint32_t shift4 = (position & 7U) * 4U;
                MODIFY_REG(GPIOx->AFR[position >> 3U], GPIO_AFRL_AFSEL0 << shift4,
                           (GPIO_Init->Alternate & 0xFU) << shift4);
            }
            MODIFY_REG(GPIOx->MODER, GPIO_MODER_MODER0 << shift2, mode << shift2);
        }
    }

    void HAL_GPIO_DeInit(GPIO_TypeDef* GPIOx, uint32_t GPIO_Pin)
    {
        for (uint32_t position = 0U; position < 16U; ++position)
        {
            const uint32_t bit = 1U << position;
            if ((GPIO_Pin & bit) == 0U)
            {
                continue;
            }
            const uint32_t shift2 = position * 2U;
            const uint32_t shift4 = (position & 7U) * 4U;
            // Zero in MODER means input, so the pin stops driving before its other settings are
            // cleared.
            CLEAR_BIT(GPIOx->MODER, GPIO_MODER_MODER0 << shift2);
            CLEAR_BIT(GPIOx->AFR[position >> 3U], GPIO_AFRL_AFSEL0 << shift4);
            CLEAR_BIT(GPIOx->PUPDR, GPIO_PUPDR_PUPD0 << shift2);
            CLEAR_BIT(GPIOx->OTYPER, GPIO_OTYPER_OT0 << position);
            CLEAR_BIT(GPIOx->OSPEEDR, GPIO_OSPEEDR_OSPEED0 << shift2);
        }
    }

    GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin)
    {
        // With several pins in the mask, one high pin is enough for GPIO_PIN_SET.
        return (GPIOx->IDR & GPIO_Pin) != 0U ? GPIO_PIN_SET : GPIO_PIN_RESET;
    }

    void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState)
    {
        // BSRR sets or resets atomically: no read-modify-write of ODR that an interrupt could tear.
        if (PinState != GPIO_PIN_RESET)
        {
            GPIOx->BSRR = GPIO_Pin;
        }
        else
        {
            GPIOx->BSRR = static_cast<uint32_t>(GPIO_Pin) << 16U;
        }
    }

    void HAL_GPIO_TogglePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin)
    {
        const uint32_t odr = GPIOx->ODR;
        // High pins go to the reset half, low ones to the set half: ODR 0x5 with mask 0x3 writes
        // 0x00010002.
        GPIOx->BSRR = ((odr & GPIO_Pin) << 16U) | (~odr & GPIO_Pin);
    }

} // extern "C"
