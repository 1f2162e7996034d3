// Extended clock control: the PLLSAI and the LTDC pixel-clock divider.
#pragma once

#include "stm32f4xx_hal_def.h"

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct
    {
        uint32_t PLLI2SN;
        uint32_t PLLI2SR;
        uint32_t PLLI2SQ;
    } RCC_PLLI2SInitTypeDef;

    typedef struct
    {
        uint32_t PLLSAIN; // VCO multiplier, 50..432
        uint32_t PLLSAIQ; // SAI divider, 2..15
        uint32_t PLLSAIR; // LCD divider, 2..7
    } RCC_PLLSAIInitTypeDef;

    typedef struct
    {
        uint32_t PeriphClockSelection; // RCC_PERIPHCLK_... ORed
        RCC_PLLI2SInitTypeDef PLLI2S;
        RCC_PLLSAIInitTypeDef PLLSAI;
        uint32_t PLLI2SDivQ;
        uint32_t PLLSAIDivQ;
        uint32_t PLLSAIDivR; // RCC_PLLSAIDIVR_x: LTDC pixel clock = PLLSAI R output / x
        uint32_t RTCClockSelection;
        uint8_t TIMPresSelection;
    } RCC_PeriphCLKInitTypeDef;

#define RCC_PERIPHCLK_I2S 0x00000001U
#define RCC_PERIPHCLK_SAI_PLLI2S 0x00000002U
#define RCC_PERIPHCLK_SAI_PLLSAI 0x00000004U
#define RCC_PERIPHCLK_LTDC 0x00000008U
#define RCC_PERIPHCLK_TIM 0x00000010U
#define RCC_PERIPHCLK_RTC 0x00000020U
#define RCC_PERIPHCLK_PLLI2S 0x00000040U

#define RCC_PLLSAIDIVR_2 0x00000000U
#define RCC_PLLSAIDIVR_4 (0x1U << RCC_DCKCFGR_PLLSAIDIVR_Pos)
#define RCC_PLLSAIDIVR_8 (0x2U << RCC_DCKCFGR_PLLSAIDIVR_Pos)
#define RCC_PLLSAIDIVR_16 (0x3U << RCC_DCKCFGR_PLLSAIDIVR_Pos)

#define PLLSAI_TIMEOUT_VALUE 100U // ms

#define __HAL_RCC_PLLSAI_ENABLE() SET_BIT(RCC->CR, RCC_CR_PLLSAION)
#define __HAL_RCC_PLLSAI_DISABLE() CLEAR_BIT(RCC->CR, RCC_CR_PLLSAION)

    // Configures the clocks of the selected peripherals. For the LTDC: stops the PLLSAI, programs N and
    // R (Q is kept), sets the LTDC divider and restarts it, waiting for lock. Selections outside the
    // LTDC are not part of this driver subset and give HAL_ERROR.
    HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef* PeriphClkInit);
    void HAL_RCCEx_GetPeriphCLKConfig(RCC_PeriphCLKInitTypeDef* PeriphClkInit);

#ifdef __cplusplus
}
#endif
