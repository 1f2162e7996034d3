// Reset and clock control: oscillators and the main PLL, the bus clock dividers with the flash
// wait states, the frequency getters and the peripheral clock gates. Each gate macro reads the
// enable register back, so the clock is running before the peripheral is touched.
#pragma once

#include "stm32f4xx_hal_def.h"

#ifdef __cplusplus
// Describes a clock tree in two structs and gates the clock of each peripheral by register macros.
// Bring-up runs in a fixed order: HAL_RCC_OscConfig starts the oscillator and the PLL, then
// HAL_RCC_ClockConfig moves SYSCLK onto it and sets the bus dividers. For more than 168 MHz the
// over-drive is enabled between the two. The gates work independently of both calls, but a
// peripheral's gate must be open before its registers are used.
extern "C"
{
#endif

    // SYSCLK = source / PLLM * PLLN / PLLP. With the 25 MHz crystal, M = 25 gives 1 MHz, N = 336 a
    // VCO of 336 MHz, P = 2 a SYSCLK of 168 MHz and Q = 7 exactly 48 MHz.
    typedef struct
    {
        uint32_t PLLState;  // RCC_PLL_NONE, RCC_PLL_OFF, RCC_PLL_ON
        uint32_t PLLSource; // RCC_PLLSOURCE_HSI or RCC_PLLSOURCE_HSE
        uint32_t PLLM;      // input divider, 2..63
        uint32_t PLLN;      // VCO multiplier, 50..432
        uint32_t PLLP;      // SYSCLK divider: RCC_PLLP_DIV2..DIV8
        uint32_t PLLQ;      // 48 MHz domain divider, 2..15
    } RCC_PLLInitTypeDef;

    typedef struct
    {
        // This mask selects the oscillators to configure. The OFF constants are 0, so a zeroed
        // state field alone cannot be told from a request to switch off.
        uint32_t OscillatorType; // RCC_OSCILLATORTYPE_... ORed
        uint32_t HSEState;
        uint32_t LSEState;
        uint32_t HSIState;
        uint32_t HSICalibrationValue;
        uint32_t LSIState;
        RCC_PLLInitTypeDef PLL;
    } RCC_OscInitTypeDef;

    typedef struct
    {
        // Names the clocks to change; a divider whose bit is missing here is not applied.
        uint32_t ClockType;      // RCC_CLOCKTYPE_... ORed
        uint32_t SYSCLKSource;   // RCC_SYSCLKSOURCE_...
        uint32_t AHBCLKDivider;  // RCC_SYSCLK_DIVx
        uint32_t APB1CLKDivider; // RCC_HCLK_DIVx
        // Takes the same unshifted constants as APB1. Divide by 2 is 0x1000 in the PPRE1 field and
        // becomes 0x8000 in the APB2 field after the shift by 3.
        uint32_t APB2CLKDivider; // RCC_HCLK_DIVx
    } RCC_ClkInitTypeDef;

#define RCC_OSCILLATORTYPE_NONE 0x00000000U
#define RCC_OSCILLATORTYPE_HSE 0x00000001U
#define RCC_OSCILLATORTYPE_HSI 0x00000002U
#define RCC_OSCILLATORTYPE_LSE 0x00000004U
#define RCC_OSCILLATORTYPE_LSI 0x00000008U

#define RCC_HSE_OFF 0x00000000U
#define RCC_HSE_ON RCC_CR_HSEON
// Bypass feeds an external clock signal in place of a crystal, and still needs the enable bit.
// HSE_VALUE has to match that signal, or the computed frequencies are wrong.
#define RCC_HSE_BYPASS (RCC_CR_HSEBYP | RCC_CR_HSEON)
#define RCC_HSI_OFF 0x00000000U
#define RCC_HSI_ON 0x00000001U
#define RCC_HSICALIBRATION_DEFAULT 0x10U
#define RCC_LSE_OFF 0x00000000U
#define RCC_LSI_OFF 0x00000000U

#define RCC_PLL_NONE 0x00000000U
// OFF and ON are request codes, not register bits, so they must not be written to RCC->CR. NONE is
// 0, so a zeroed PLL struct requests no PLL change.
#define RCC_PLL_OFF 0x00000001U
#define RCC_PLL_ON 0x00000002U
#define RCC_PLLSOURCE_HSI RCC_PLLCFGR_PLLSRC_HSI
#define RCC_PLLSOURCE_HSE RCC_PLLCFGR_PLLSRC_HSE
// These are the divisors themselves. The register field holds P / 2 - 1, so 2 is stored as 0 and 8
// as 3.
#define RCC_PLLP_DIV2 0x00000002U
#define RCC_PLLP_DIV4 0x00000004U
#define RCC_PLLP_DIV6 0x00000006U
#define RCC_PLLP_DIV8 0x00000008U

#define RCC_CLOCKTYPE_SYSCLK 0x00000001U
#define RCC_CLOCKTYPE_HCLK 0x00000002U
#define RCC_CLOCKTYPE_PCLK1 0x00000004U
#define RCC_CLOCKTYPE_PCLK2 0x00000008U

#define RCC_SYSCLKSOURCE_HSI RCC_CFGR_SW_HSI
#define RCC_SYSCLKSOURCE_HSE RCC_CFGR_SW_HSE
#define RCC_SYSCLKSOURCE_PLLCLK RCC_CFGR_SW_PLL
// The status field sits two bits above the request field: the PLL is requested as 2 and reported
// as 8. Compare __HAL_RCC_GET_SYSCLK_SOURCE() with these values, not with the request constants.
#define RCC_SYSCLKSOURCE_STATUS_HSI RCC_CFGR_SWS_HSI
#define RCC_SYSCLKSOURCE_STATUS_HSE RCC_CFGR_SWS_HSE
#define RCC_SYSCLKSOURCE_STATUS_PLLCLK RCC_CFGR_SWS_PLL

#define RCC_SYSCLK_DIV1 RCC_CFGR_HPRE_DIV1
#define RCC_SYSCLK_DIV2 RCC_CFGR_HPRE_DIV2
#define RCC_SYSCLK_DIV4 RCC_CFGR_HPRE_DIV4
#define RCC_SYSCLK_DIV8 RCC_CFGR_HPRE_DIV8
#define RCC_SYSCLK_DIV16 RCC_CFGR_HPRE_DIV16
// The AHB prescaler has no divide by 32, so the steps go from 16 straight to 64.
#define RCC_SYSCLK_DIV64 RCC_CFGR_HPRE_DIV64
#define RCC_SYSCLK_DIV128 RCC_CFGR_HPRE_DIV128
#define RCC_SYSCLK_DIV256 RCC_CFGR_HPRE_DIV256
#define RCC_SYSCLK_DIV512 RCC_CFGR_HPRE_DIV512
// APB dividers in the PPRE1 field position; APB2 uses them shifted left by 3.
#define RCC_HCLK_DIV1 RCC_CFGR_PPRE1_DIV1
#define RCC_HCLK_DIV2 RCC_CFGR_PPRE1_DIV2
// At a HCLK of 180 MHz, APB1 needs this divider to stay within its 45 MHz limit; APB2 may run at
// 90 MHz and needs only 2.
#define RCC_HCLK_DIV4 RCC_CFGR_PPRE1_DIV4
#define RCC_HCLK_DIV8 RCC_CFGR_PPRE1_DIV8
#define RCC_HCLK_DIV16 RCC_CFGR_PPRE1_DIV16

// Time-outs of the ready flags, in ms.
#define HSE_TIMEOUT_VALUE HSE_STARTUP_TIMEOUT
#define HSI_TIMEOUT_VALUE 2U
#define PLL_TIMEOUT_VALUE 2U
#define CLOCKSWITCH_TIMEOUT_VALUE 5000U

// Reads the source actually in use, which lags behind a request until the hardware has switched.
#define __HAL_RCC_GET_SYSCLK_SOURCE() (RCC->CFGR & RCC_CFGR_SWS)
#define __HAL_RCC_GET_PLL_OSCSOURCE() (RCC->PLLCFGR & RCC_PLLCFGR_PLLSRC)
// Only sets the enable bit; the PLL output is usable once its ready flag is set. Its dividers have
// to be written while it is off.
#define __HAL_RCC_PLL_ENABLE() SET_BIT(RCC->CR, RCC_CR_PLLON)
#define __HAL_RCC_PLL_DISABLE() CLEAR_BIT(RCC->CR, RCC_CR_PLLON)

// REG is a member name pasted after RCC->, and BIT its mask. The read-back goes through a volatile
// local, and the do/while makes the macro one statement, so it fits an if without braces. Setting
// the bit is a read-modify-write of a register shared by many peripherals, so an interrupt that
// changes the same register in between can have its change overwritten.
#define TW_RCC_CLK_ENABLE(REG, BIT)                                                                          \
    do                                                                                                       \
    {                                                                                                        \
        __IO uint32_t tmpreg = 0x00U;                                                                        \
        SET_BIT(RCC->REG, (BIT));                                                                            \
        tmpreg = READ_BIT(RCC->REG, (BIT));                                                                  \
        UNUSED(tmpreg);                                                                                      \
    } while (0U)
// No read-back here, since no access to the peripheral should follow. Gates keep no use count: one
// disable stops the peripheral for each of its users.
#define TW_RCC_CLK_DISABLE(REG, BIT) CLEAR_BIT(RCC->REG, (BIT))

#define __HAL_RCC_GPIOA_CLK_ENABLE() TW_RCC_CLK_ENABLE(AHB1ENR, RCC_AHB1ENR_GPIOAEN)
#define __HAL_RCC_GPIOB_CLK_ENABLE() TW_RCC_CLK_ENABLE(AHB1ENR, RCC_AHB1ENR_GPIOBEN)
#define __HAL_RCC_GPIOC_CLK_ENABLE() TW_RCC_CLK_ENABLE(AHB1ENR, RCC_AHB1ENR_GPIOCEN)
#define __HAL_RCC_GPIOD_CLK_ENABLE() TW_RCC_CLK_ENABLE(AHB1ENR, RCC_AHB1ENR_GPIODEN)
#define __HAL_RCC_GPIOE_CLK_ENABLE() TW_RCC_CLK_ENABLE(AHB1ENR, RCC_AHB1ENR_GPIOEEN)
#define __HAL_RCC_GPIOF_CLK_ENABLE() TW_RCC_CLK_ENABLE(AHB1ENR, RCC_AHB1ENR_GPIOFEN)
#define __HAL_RCC_GPIOG_CLK_ENABLE() TW_RCC_CLK_ENABLE(AHB1ENR, RCC_AHB1ENR_GPIOGEN)
#define __HAL_RCC_GPIOH_CLK_ENABLE() TW_RCC_CLK_ENABLE(AHB1ENR, RCC_AHB1ENR_GPIOHEN)
#define __HAL_RCC_GPIOI_CLK_ENABLE() TW_RCC_CLK_ENABLE(AHB1ENR, RCC_AHB1ENR_GPIOIEN)
#define __HAL_RCC_GPIOJ_CLK_ENABLE() TW_RCC_CLK_ENABLE(AHB1ENR, RCC_AHB1ENR_GPIOJEN)
#define __HAL_RCC_GPIOK_CLK_ENABLE() TW_RCC_CLK_ENABLE(AHB1ENR, RCC_AHB1ENR_GPIOKEN)
#define __HAL_RCC_DMA2D_CLK_ENABLE() TW_RCC_CLK_ENABLE(AHB1ENR, RCC_AHB1ENR_DMA2DEN)
#define __HAL_RCC_FMC_CLK_ENABLE() TW_RCC_CLK_ENABLE(AHB3ENR, RCC_AHB3ENR_FMCEN)
#define __HAL_RCC_TIM4_CLK_ENABLE() TW_RCC_CLK_ENABLE(APB1ENR, RCC_APB1ENR_TIM4EN)
#define __HAL_RCC_TIM7_CLK_ENABLE() TW_RCC_CLK_ENABLE(APB1ENR, RCC_APB1ENR_TIM7EN)
#define __HAL_RCC_I2C2_CLK_ENABLE() TW_RCC_CLK_ENABLE(APB1ENR, RCC_APB1ENR_I2C2EN)
// Needed before the voltage scaling macro or the over-drive calls, which access the PWR registers.
#define __HAL_RCC_PWR_CLK_ENABLE() TW_RCC_CLK_ENABLE(APB1ENR, RCC_APB1ENR_PWREN)
#define __HAL_RCC_SYSCFG_CLK_ENABLE() TW_RCC_CLK_ENABLE(APB2ENR, RCC_APB2ENR_SYSCFGEN)
// Opens the register interface only. The pixel clock comes from PLLSAI, for which the structs
// above have no fields.
#define __HAL_RCC_LTDC_CLK_ENABLE() TW_RCC_CLK_ENABLE(APB2ENR, RCC_APB2ENR_LTDCEN)

#define __HAL_RCC_GPIOA_CLK_DISABLE() TW_RCC_CLK_DISABLE(AHB1ENR, RCC_AHB1ENR_GPIOAEN)
#define __HAL_RCC_GPIOB_CLK_DISABLE() TW_RCC_CLK_DISABLE(AHB1ENR, RCC_AHB1ENR_GPIOBEN)
#define __HAL_RCC_GPIOC_CLK_DISABLE() TW_RCC_CLK_DISABLE(AHB1ENR, RCC_AHB1ENR_GPIOCEN)
#define __HAL_RCC_GPIOD_CLK_DISABLE() TW_RCC_CLK_DISABLE(AHB1ENR, RCC_AHB1ENR_GPIODEN)
#define __HAL_RCC_GPIOE_CLK_DISABLE() TW_RCC_CLK_DISABLE(AHB1ENR, RCC_AHB1ENR_GPIOEEN)
#define __HAL_RCC_GPIOF_CLK_DISABLE() TW_RCC_CLK_DISABLE(AHB1ENR, RCC_AHB1ENR_GPIOFEN)
#define __HAL_RCC_GPIOG_CLK_DISABLE() TW_RCC_CLK_DISABLE(AHB1ENR, RCC_AHB1ENR_GPIOGEN)
#define __HAL_RCC_GPIOH_CLK_DISABLE() TW_RCC_CLK_DISABLE(AHB1ENR, RCC_AHB1ENR_GPIOHEN)
#define __HAL_RCC_GPIOI_CLK_DISABLE() TW_RCC_CLK_DISABLE(AHB1ENR, RCC_AHB1ENR_GPIOIEN)
#define __HAL_RCC_GPIOJ_CLK_DISABLE() TW_RCC_CLK_DISABLE(AHB1ENR, RCC_AHB1ENR_GPIOJEN)
#define __HAL_RCC_GPIOK_CLK_DISABLE() TW_RCC_CLK_DISABLE(AHB1ENR, RCC_AHB1ENR_GPIOKEN)
#define __HAL_RCC_DMA2D_CLK_DISABLE() TW_RCC_CLK_DISABLE(AHB1ENR, RCC_AHB1ENR_DMA2DEN)
#define __HAL_RCC_FMC_CLK_DISABLE() TW_RCC_CLK_DISABLE(AHB3ENR, RCC_AHB3ENR_FMCEN)
#define __HAL_RCC_TIM4_CLK_DISABLE() TW_RCC_CLK_DISABLE(APB1ENR, RCC_APB1ENR_TIM4EN)
#define __HAL_RCC_TIM7_CLK_DISABLE() TW_RCC_CLK_DISABLE(APB1ENR, RCC_APB1ENR_TIM7EN)
#define __HAL_RCC_I2C2_CLK_DISABLE() TW_RCC_CLK_DISABLE(APB1ENR, RCC_APB1ENR_I2C2EN)
#define __HAL_RCC_PWR_CLK_DISABLE() TW_RCC_CLK_DISABLE(APB1ENR, RCC_APB1ENR_PWREN)
#define __HAL_RCC_SYSCFG_CLK_DISABLE() TW_RCC_CLK_DISABLE(APB2ENR, RCC_APB2ENR_SYSCFGEN)
#define __HAL_RCC_LTDC_CLK_DISABLE() TW_RCC_CLK_DISABLE(APB2ENR, RCC_APB2ENR_LTDCEN)

// Tests the gate without changing it.
#define __HAL_RCC_GPIOA_IS_CLK_ENABLED() ((RCC->AHB1ENR & RCC_AHB1ENR_GPIOAEN) != 0U)
#define __HAL_RCC_LTDC_IS_CLK_ENABLED() ((RCC->APB2ENR & RCC_APB2ENR_LTDCEN) != 0U)
#define __HAL_RCC_DMA2D_IS_CLK_ENABLED() ((RCC->AHB1ENR & RCC_AHB1ENR_DMA2DEN) != 0U)

    // Configures the oscillators and the main PLL as RCC_OscInitStruct says, waiting for each ready
    // flag. HAL_ERROR for a change the chip refuses (switching off the oscillator or PLL that drives
    // SYSCLK); HAL_TIMEOUT when a ready flag does not come in time.
    HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct);
    // Switches SYSCLK and sets the bus dividers, raising the flash latency before a faster clock and
    // lowering it after a slower one; updates SystemCoreClock and restarts the time base.
    HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency);
    // Fills the struct from the current setup, so a caller can change single fields and pass it
    // back.
    void HAL_RCC_GetOscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct);
    void HAL_RCC_GetClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t* pFLatency);
    uint32_t HAL_RCC_GetSysClockFreq(void);
    uint32_t HAL_RCC_GetHCLKFreq(void);
    // HCLK divided by the APB1 divider: 180 MHz / 4 = 45 MHz. I2C timing is based on this value,
    // but TIM4 and TIM7 are clocked at twice PCLK1 when the divider is not 1 (with the default
    // timer prescaler setting), here 90 MHz.
    uint32_t HAL_RCC_GetPCLK1Freq(void);
    uint32_t HAL_RCC_GetPCLK2Freq(void);

#ifdef __cplusplus
}
#endif
