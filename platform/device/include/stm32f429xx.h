// STM32F429 device header: interrupt numbers, core configuration, register blocks with base
// addresses and peripheral pointers, and the bit names of the peripherals this firmware drives
// (RCC, PWR, FLASH, GPIO, TIM, I2C, FMC SDRAM; LTDC and DMA2D in their own headers). Offsets follow
// the reference manual's register maps. Register cells are tw_reg32_t: plain volatile words on the
// board, cells whose accesses reach the peripheral models on the virtual board.
#pragma once

#include "device/irqn.h"
#include "device/tw_reg.h"

#include <cstddef>
#include <cstdint>

// Core configuration (__NVIC_PRIO_BITS 4, FPU, MPU) comes with the CMSIS core header.
#include "core_cm4.h"
#include "system_stm32f4xx.h"

// Access qualifiers of the CMSIS headers, for plain variables that mirror hardware state.
#ifndef __IO
#define __IO volatile
#endif
#ifndef __I
// The guard keeps a definition already made by the core header. The const makes a write to an
// input a compile error, while volatile keeps every read in place.
#define __I volatile const
#endif
#ifndef __O
#define __O volatile
#endif

// ---- Register blocks --------------------------------------------------------------------------------
typedef struct
{
    tw_reg32_t CR;  // 0x00 power control
    tw_reg32_t CSR; // 0x04 power control/status
} PWR_TypeDef;

// Field order alone places each register, so a field may not be inserted, dropped or resized
// without shifting all that follow.
typedef struct
{
    tw_reg32_t CR;         // 0x00 clock control
    tw_reg32_t PLLCFGR;    // 0x04 main PLL configuration
    tw_reg32_t CFGR;       // 0x08 clock configuration
    tw_reg32_t CIR;        // 0x0C clock interrupt
    tw_reg32_t AHB1RSTR;   // 0x10
    tw_reg32_t AHB2RSTR;   // 0x14
    tw_reg32_t AHB3RSTR;   // 0x18
    // Holes in the map are plain words rather than register cells: they take the same four bytes,
    // so APB1RSTR lands at 0x20, but an access to one would bypass the hook on the virtual board.
    uint32_t RESERVED0;    // 0x1C
    tw_reg32_t APB1RSTR;   // 0x20
    tw_reg32_t APB2RSTR;   // 0x24
    uint32_t RESERVED1[2]; // 0x28
    // A peripheral's enable bit must be set before its registers are used; on the board, writes to
    // an unclocked block are lost. Reading the enable register back gives the clock time to
    // arrive.
    tw_reg32_t AHB1ENR;    // 0x30 AHB1 peripheral clock enable
    tw_reg32_t AHB2ENR;    // 0x34
    tw_reg32_t AHB3ENR;    // 0x38
    uint32_t RESERVED2;    // 0x3C
    tw_reg32_t APB1ENR;    // 0x40
    tw_reg32_t APB2ENR;    // 0x44
    uint32_t RESERVED3[2]; // 0x48
    tw_reg32_t AHB1LPENR;  // 0x50
    tw_reg32_t AHB2LPENR;  // 0x54
    tw_reg32_t AHB3LPENR;  // 0x58
    uint32_t RESERVED4;    // 0x5C
    tw_reg32_t APB1LPENR;  // 0x60
    tw_reg32_t APB2LPENR;  // 0x64
    uint32_t RESERVED5[2]; // 0x68
    // Write-protected after reset: PWR_CR_DBP has to be set first, which in turn needs the PWR
    // clock.
    tw_reg32_t BDCR;       // 0x70 backup domain control
    tw_reg32_t CSR;        // 0x74 clock control & status
    uint32_t RESERVED6[2]; // 0x78
    tw_reg32_t SSCGR;      // 0x80 spread spectrum
    tw_reg32_t PLLI2SCFGR; // 0x84
    tw_reg32_t PLLSAICFGR; // 0x88 PLLSAI configuration
    tw_reg32_t DCKCFGR;    // 0x8C dedicated clock configuration
} RCC_TypeDef;

typedef struct
{
    tw_reg32_t ACR;     // 0x00 access control
    // Takes the two-word unlock sequence; until it has been accepted, CR stays locked and ignores
    // writes.
    tw_reg32_t KEYR;    // 0x04
    tw_reg32_t OPTKEYR; // 0x08
    tw_reg32_t SR;      // 0x0C
    tw_reg32_t CR;      // 0x10
    tw_reg32_t OPTCR;   // 0x14
    tw_reg32_t OPTCR1;  // 0x18
} FLASH_TypeDef;

typedef struct
{
    tw_reg32_t MODER;   // 0x00 mode
    tw_reg32_t OTYPER;  // 0x04 output type
    tw_reg32_t OSPEEDR; // 0x08 output speed
    tw_reg32_t PUPDR;   // 0x0C pull-up/pull-down
    tw_reg32_t IDR;     // 0x10 input data
    tw_reg32_t ODR;     // 0x14 output data
    // Write-only. Ones in the low half set pins, ones in the high half clear them, and zeros leave
    // pins alone, so one write changes a pin without the read-modify-write on ODR that an
    // interrupt could split.
    tw_reg32_t BSRR;    // 0x18 bit set/reset
    tw_reg32_t LCKR;    // 0x1C configuration lock
    // Pin n uses AFR[n / 8] at shift 4 * (n % 8): pin 11 is in AFR[1], bits 12 to 15.
    tw_reg32_t AFR[2];  // 0x20 alternate function low, high
} GPIO_TypeDef;

typedef struct
{
    // One layout serves TIM4 and TIM7, but TIM7 is a basic timer: it has no slave mode,
    // capture/compare or repetition registers, so those cells mean nothing there.
    tw_reg32_t CR1;   // 0x00
    tw_reg32_t CR2;   // 0x04
    tw_reg32_t SMCR;  // 0x08 slave mode control
    tw_reg32_t DIER;  // 0x0C DMA/interrupt enable
    // Flags clear by writing zero and ignore ones. Assigning the complement of one flag clears
    // just that flag; a read-modify-write can also wipe a flag raised between the read and the
    // write.
    tw_reg32_t SR;    // 0x10 status
    tw_reg32_t EGR;   // 0x14 event generation
    tw_reg32_t CCMR1; // 0x18
    tw_reg32_t CCMR2; // 0x1C
    tw_reg32_t CCER;  // 0x20
    tw_reg32_t CNT;   // 0x24 counter
    // The counter clock is divided by PSC + 1, and the period is ARR + 1 counts. With a 90 MHz
    // timer clock, PSC 89 gives 1 MHz and ARR 999 gives one update per millisecond. A new PSC is
    // used only from the next update event.
    tw_reg32_t PSC;   // 0x28 prescaler
    tw_reg32_t ARR;   // 0x2C auto-reload
    tw_reg32_t RCR;   // 0x30
    tw_reg32_t CCR1;  // 0x34
    tw_reg32_t CCR2;  // 0x38
    tw_reg32_t CCR3;  // 0x3C
    tw_reg32_t CCR4;  // 0x40
    tw_reg32_t BDTR;  // 0x44
    tw_reg32_t DCR;   // 0x48
    tw_reg32_t DMAR;  // 0x4C
    tw_reg32_t OR;    // 0x50
} TIM_TypeDef;

typedef struct
{
    tw_reg32_t CR1;   // 0x00
    tw_reg32_t CR2;   // 0x04
    tw_reg32_t OAR1;  // 0x08 own address 1
    tw_reg32_t OAR2;  // 0x0C own address 2
    tw_reg32_t DR;    // 0x10 data
    // Reads have side effects: reading SR1 and then SR2 clears ADDR, so neither read may be
    // dropped or reordered, and a stray read of SR2 can release the bus early.
    tw_reg32_t SR1;   // 0x14 status 1
    tw_reg32_t SR2;   // 0x18 status 2
    tw_reg32_t CCR;   // 0x1C clock control
    tw_reg32_t TRISE; // 0x20
    tw_reg32_t FLTR;  // 0x24 noise filters
} I2C_TypeDef;

// SDRAM control of the FMC (banks 5 and 6 of its address map = SDRAM banks 1 and 2).
typedef struct
{
    // The offsets noted here count from FMC_R_BASE, while the block itself starts at 0x140. SDSR
    // at 0x158 is therefore 0x18 into the struct, which is the value asserted below.
    tw_reg32_t SDCR[2]; // 0x140 control, bank 1 and 2
    tw_reg32_t SDTR[2]; // 0x148 timing, bank 1 and 2
    tw_reg32_t SDCMR;   // 0x150 command mode
    tw_reg32_t SDRTR;   // 0x154 refresh timer
    tw_reg32_t SDSR;    // 0x158 status
} FMC_Bank5_6_TypeDef;

// These checks hold for both substrates and stop the build if a field or gap moves. They name
// fields that follow the gaps or end a block, so a missing word anywhere before them shows up as a
// wrong offset.
static_assert(offsetof(RCC_TypeDef, AHB1ENR) == 0x30, "RCC register map");
static_assert(offsetof(RCC_TypeDef, APB2ENR) == 0x44, "RCC register map");
static_assert(offsetof(RCC_TypeDef, BDCR) == 0x70, "RCC register map");
static_assert(offsetof(RCC_TypeDef, DCKCFGR) == 0x8C, "RCC register map");
static_assert(offsetof(GPIO_TypeDef, AFR) == 0x20, "GPIO register map");
static_assert(offsetof(TIM_TypeDef, OR) == 0x50, "TIM register map");
static_assert(offsetof(I2C_TypeDef, FLTR) == 0x24, "I2C register map");
static_assert(offsetof(FMC_Bank5_6_TypeDef, SDSR) == 0x18, "FMC SDRAM register map");

// ---- Memory map --------------------------------------------------------------------------------------
#define FLASH_BASE 0x08000000U
#define SRAM1_BASE 0x20000000U
#define PERIPH_BASE 0x40000000U
#define FMC_R_BASE 0xA0000000U
#define APB1PERIPH_BASE PERIPH_BASE
#define APB2PERIPH_BASE (PERIPH_BASE + 0x00010000U)
#define AHB1PERIPH_BASE (PERIPH_BASE + 0x00020000U)
// Gives 0x50000000: AHB2 lies 256 MB above the other peripheral buses, not directly after AHB1.
#define AHB2PERIPH_BASE (PERIPH_BASE + 0x10000000U)

#define TIM4_BASE (APB1PERIPH_BASE + 0x0800U)
#define TIM7_BASE (APB1PERIPH_BASE + 0x1400U)
#define I2C2_BASE (APB1PERIPH_BASE + 0x5800U)
#define PWR_BASE (APB1PERIPH_BASE + 0x7000U)
#define GPIOA_BASE (AHB1PERIPH_BASE + 0x0000U)
// Ports are 0x400 apart in letter order, so port number n (A is 0) starts at n * 0x400: K is
// number 10, hence 0x2800.
#define GPIOB_BASE (AHB1PERIPH_BASE + 0x0400U)
#define GPIOC_BASE (AHB1PERIPH_BASE + 0x0800U)
#define GPIOD_BASE (AHB1PERIPH_BASE + 0x0C00U)
#define GPIOE_BASE (AHB1PERIPH_BASE + 0x1000U)
#define GPIOF_BASE (AHB1PERIPH_BASE + 0x1400U)
#define GPIOG_BASE (AHB1PERIPH_BASE + 0x1800U)
#define GPIOH_BASE (AHB1PERIPH_BASE + 0x1C00U)
#define GPIOI_BASE (AHB1PERIPH_BASE + 0x2000U)
#define GPIOJ_BASE (AHB1PERIPH_BASE + 0x2400U)
#define GPIOK_BASE (AHB1PERIPH_BASE + 0x2800U)
#define RCC_BASE (AHB1PERIPH_BASE + 0x3800U)
// The controller's registers, not to be confused with FLASH_BASE, where the flash contents are
// mapped.
#define FLASH_R_BASE (AHB1PERIPH_BASE + 0x3C00U)
#define FMC_Bank5_6_R_BASE (FMC_R_BASE + 0x0140U)

// External memory windows of the FMC SDRAM banks.
#define SDRAM_BANK1_BASE 0xC0000000U
#define SDRAM_BANK2_BASE 0xD0000000U

// ---- Peripheral pointers -----------------------------------------------------------------------------
#define TIM4 TW_PERIPH(TIM_TypeDef, TIM4_BASE)
// These are expressions, not stored pointers. On the virtual board each mention calls
// twhook::periph, so code that touches many registers can keep the result in a local; on the board
// it is just a cast of the address.
#define TIM7 TW_PERIPH(TIM_TypeDef, TIM7_BASE)
#define I2C2 TW_PERIPH(I2C_TypeDef, I2C2_BASE)
#define PWR TW_PERIPH(PWR_TypeDef, PWR_BASE)
#define GPIOA TW_PERIPH(GPIO_TypeDef, GPIOA_BASE)
#define GPIOB TW_PERIPH(GPIO_TypeDef, GPIOB_BASE)
#define GPIOC TW_PERIPH(GPIO_TypeDef, GPIOC_BASE)
#define GPIOD TW_PERIPH(GPIO_TypeDef, GPIOD_BASE)
#define GPIOE TW_PERIPH(GPIO_TypeDef, GPIOE_BASE)
#define GPIOF TW_PERIPH(GPIO_TypeDef, GPIOF_BASE)
#define GPIOG TW_PERIPH(GPIO_TypeDef, GPIOG_BASE)
#define GPIOH TW_PERIPH(GPIO_TypeDef, GPIOH_BASE)
#define GPIOI TW_PERIPH(GPIO_TypeDef, GPIOI_BASE)
#define GPIOJ TW_PERIPH(GPIO_TypeDef, GPIOJ_BASE)
#define GPIOK TW_PERIPH(GPIO_TypeDef, GPIOK_BASE)
#define RCC TW_PERIPH(RCC_TypeDef, RCC_BASE)
#define FLASH TW_PERIPH(FLASH_TypeDef, FLASH_R_BASE)
#define FMC_Bank5_6 TW_PERIPH(FMC_Bank5_6_TypeDef, FMC_Bank5_6_R_BASE)

// LTDC and DMA2D: register blocks, bases, pointers and bit names.
#if __has_include("device/ltdc.h")
#include "device/ltdc.h"
#endif
#if __has_include("device/dma2d.h")
#include "device/dma2d.h"
#endif

// ---- RCC ---------------------------------------------------------------------------------------------
#define RCC_CR_HSION_Pos 0U
// Throughout the bit names, _Pos is the shift and the bare name is the mask already in place. To
// set a field, clear its mask and then OR in the value shifted by _Pos.
#define RCC_CR_HSION (0x1U << RCC_CR_HSION_Pos)
#define RCC_CR_HSIRDY_Pos 1U
// Each oscillator and PLL has an ON bit to write and a RDY bit set by hardware. Poll RDY after
// setting ON, before anything is clocked from that source.
#define RCC_CR_HSIRDY (0x1U << RCC_CR_HSIRDY_Pos)
#define RCC_CR_HSITRIM_Pos 3U
#define RCC_CR_HSITRIM (0x1FU << RCC_CR_HSITRIM_Pos)
#define RCC_CR_HSICAL_Pos 8U
#define RCC_CR_HSICAL (0xFFU << RCC_CR_HSICAL_Pos)
#define RCC_CR_HSEON_Pos 16U
#define RCC_CR_HSEON (0x1U << RCC_CR_HSEON_Pos)
#define RCC_CR_HSERDY_Pos 17U
#define RCC_CR_HSERDY (0x1U << RCC_CR_HSERDY_Pos)
#define RCC_CR_HSEBYP_Pos 18U
// Accepted only while HSE is off, so it has to be chosen before HSEON is set.
#define RCC_CR_HSEBYP (0x1U << RCC_CR_HSEBYP_Pos)
#define RCC_CR_CSSON_Pos 19U
// If HSE fails while this is set, the hardware falls back to HSI and raises an NMI.
#define RCC_CR_CSSON (0x1U << RCC_CR_CSSON_Pos)
#define RCC_CR_PLLON_Pos 24U
#define RCC_CR_PLLON (0x1U << RCC_CR_PLLON_Pos)
#define RCC_CR_PLLRDY_Pos 25U
#define RCC_CR_PLLRDY (0x1U << RCC_CR_PLLRDY_Pos)
#define RCC_CR_PLLI2SON_Pos 26U
#define RCC_CR_PLLI2SON (0x1U << RCC_CR_PLLI2SON_Pos)
#define RCC_CR_PLLI2SRDY_Pos 27U
#define RCC_CR_PLLI2SRDY (0x1U << RCC_CR_PLLI2SRDY_Pos)
#define RCC_CR_PLLSAION_Pos 28U
#define RCC_CR_PLLSAION (0x1U << RCC_CR_PLLSAION_Pos)
#define RCC_CR_PLLSAIRDY_Pos 29U
#define RCC_CR_PLLSAIRDY (0x1U << RCC_CR_PLLSAIRDY_Pos)

#define RCC_PLLCFGR_PLLM_Pos 0U
// Change the factors only while the PLL is off. The source is divided by M, multiplied by N and
// divided by P: 8 MHz with M 8, N 360 and P 2 gives 180 MHz. M also feeds the other two PLLs.
#define RCC_PLLCFGR_PLLM (0x3FU << RCC_PLLCFGR_PLLM_Pos)
#define RCC_PLLCFGR_PLLN_Pos 6U
#define RCC_PLLCFGR_PLLN (0x1FFU << RCC_PLLCFGR_PLLN_Pos)
#define RCC_PLLCFGR_PLLP_Pos 16U
// Holds P / 2 - 1, not P: dividers 2, 4, 6 and 8 are coded 0, 1, 2 and 3.
#define RCC_PLLCFGR_PLLP (0x3U << RCC_PLLCFGR_PLLP_Pos)
#define RCC_PLLCFGR_PLLSRC_Pos 22U
#define RCC_PLLCFGR_PLLSRC (0x1U << RCC_PLLCFGR_PLLSRC_Pos)
#define RCC_PLLCFGR_PLLSRC_HSE RCC_PLLCFGR_PLLSRC
#define RCC_PLLCFGR_PLLSRC_HSI 0x00000000U
#define RCC_PLLCFGR_PLLQ_Pos 24U
#define RCC_PLLCFGR_PLLQ (0xFU << RCC_PLLCFGR_PLLQ_Pos)

#define RCC_CFGR_SW_Pos 0U
#define RCC_CFGR_SW (0x3U << RCC_CFGR_SW_Pos)
#define RCC_CFGR_SW_HSI 0x00000000U
#define RCC_CFGR_SW_HSE 0x00000001U
#define RCC_CFGR_SW_PLL 0x00000002U
// SW requests a system clock and SWS reports the one in use, with the same codes two bits higher.
// A switch to the PLL (SW 2) is complete when SWS reads 8, which is 2 << 2.
#define RCC_CFGR_SWS_Pos 2U
#define RCC_CFGR_SWS (0x3U << RCC_CFGR_SWS_Pos)
#define RCC_CFGR_SWS_HSI 0x00000000U
#define RCC_CFGR_SWS_HSE 0x00000004U
#define RCC_CFGR_SWS_PLL 0x00000008U
#define RCC_CFGR_HPRE_Pos 4U
// Codes below 8 mean no division. The values are already shifted: DIV2 is 8 << 4. There is no
// divide by 32, so code 0xB is 16 and 0xC is 64, and a table rather than arithmetic must map code
// to shift.
#define RCC_CFGR_HPRE (0xFU << RCC_CFGR_HPRE_Pos)
#define RCC_CFGR_HPRE_DIV1 0x00000000U
#define RCC_CFGR_HPRE_DIV2 0x00000080U
#define RCC_CFGR_HPRE_DIV4 0x00000090U
#define RCC_CFGR_HPRE_DIV8 0x000000A0U
#define RCC_CFGR_HPRE_DIV16 0x000000B0U
#define RCC_CFGR_HPRE_DIV64 0x000000C0U
#define RCC_CFGR_HPRE_DIV128 0x000000D0U
#define RCC_CFGR_HPRE_DIV256 0x000000E0U
#define RCC_CFGR_HPRE_DIV512 0x000000F0U
#define RCC_CFGR_PPRE1_Pos 10U
// Codes below 4 mean no division; from 4 up each step doubles it, so DIV4 is 5 << 10. With TIMPRE
// clear, timers on a divided APB bus run at twice the bus clock.
#define RCC_CFGR_PPRE1 (0x7U << RCC_CFGR_PPRE1_Pos)
#define RCC_CFGR_PPRE1_DIV1 0x00000000U
#define RCC_CFGR_PPRE1_DIV2 0x00001000U
#define RCC_CFGR_PPRE1_DIV4 0x00001400U
#define RCC_CFGR_PPRE1_DIV8 0x00001800U
#define RCC_CFGR_PPRE1_DIV16 0x00001C00U
#define RCC_CFGR_PPRE2_Pos 13U
// Same codes as PPRE1, three bits higher: 0x1400 << 3 is 0xA000. The two sets of constants are not
// interchangeable.
#define RCC_CFGR_PPRE2 (0x7U << RCC_CFGR_PPRE2_Pos)
#define RCC_CFGR_PPRE2_DIV1 0x00000000U
#define RCC_CFGR_PPRE2_DIV2 0x00008000U
#define RCC_CFGR_PPRE2_DIV4 0x0000A000U
#define RCC_CFGR_PPRE2_DIV8 0x0000C000U
#define RCC_CFGR_PPRE2_DIV16 0x0000E000U

#define RCC_AHB1ENR_GPIOAEN (0x1U << 0U)
#define RCC_AHB1ENR_GPIOBEN (0x1U << 1U)
#define RCC_AHB1ENR_GPIOCEN (0x1U << 2U)
#define RCC_AHB1ENR_GPIODEN (0x1U << 3U)
#define RCC_AHB1ENR_GPIOEEN (0x1U << 4U)
#define RCC_AHB1ENR_GPIOFEN (0x1U << 5U)
#define RCC_AHB1ENR_GPIOGEN (0x1U << 6U)
#define RCC_AHB1ENR_GPIOHEN (0x1U << 7U)
#define RCC_AHB1ENR_GPIOIEN (0x1U << 8U)
#define RCC_AHB1ENR_GPIOJEN (0x1U << 9U)
#define RCC_AHB1ENR_GPIOKEN (0x1U << 10U)
#define RCC_AHB1ENR_CRCEN (0x1U << 12U)
#define RCC_AHB1ENR_BKPSRAMEN (0x1U << 18U)
// Set out of reset, so assigning a plain value to AHB1ENR would stop the CCM RAM clock; enable
// other blocks with an OR.
#define RCC_AHB1ENR_CCMDATARAMEN (0x1U << 20U)
#define RCC_AHB1ENR_DMA1EN (0x1U << 21U)
#define RCC_AHB1ENR_DMA2EN (0x1U << 22U)
#define RCC_AHB1ENR_DMA2DEN (0x1U << 23U)

#define RCC_AHB3ENR_FMCEN (0x1U << 0U)

#define RCC_APB1ENR_TIM2EN (0x1U << 0U)
#define RCC_APB1ENR_TIM3EN (0x1U << 1U)
#define RCC_APB1ENR_TIM4EN (0x1U << 2U)
#define RCC_APB1ENR_TIM5EN (0x1U << 3U)
#define RCC_APB1ENR_TIM6EN (0x1U << 4U)
#define RCC_APB1ENR_TIM7EN (0x1U << 5U)
#define RCC_APB1ENR_I2C1EN (0x1U << 21U)
#define RCC_APB1ENR_I2C2EN (0x1U << 22U)
#define RCC_APB1ENR_I2C3EN (0x1U << 23U)
// Needed before any access to PWR, including voltage scaling, over-drive and backup domain access.
#define RCC_APB1ENR_PWREN (0x1U << 28U)

#define RCC_APB2ENR_TIM1EN (0x1U << 0U)
#define RCC_APB2ENR_TIM8EN (0x1U << 1U)
#define RCC_APB2ENR_SYSCFGEN (0x1U << 14U)
#define RCC_APB2ENR_SPI5EN (0x1U << 20U)
#define RCC_APB2ENR_LTDCEN (0x1U << 26U)

#define RCC_PLLSAICFGR_PLLSAIN_Pos 6U
// PLLSAI shares the main PLL's source and M divider, so changing either of those moves this clock
// too.
#define RCC_PLLSAICFGR_PLLSAIN (0x1FFU << RCC_PLLSAICFGR_PLLSAIN_Pos)
#define RCC_PLLSAICFGR_PLLSAIQ_Pos 24U
#define RCC_PLLSAICFGR_PLLSAIQ (0xFU << RCC_PLLSAICFGR_PLLSAIQ_Pos)
#define RCC_PLLSAICFGR_PLLSAIR_Pos 28U
#define RCC_PLLSAICFGR_PLLSAIR (0x7U << RCC_PLLSAICFGR_PLLSAIR_Pos)

#define RCC_DCKCFGR_PLLI2SDIVQ_Pos 0U
#define RCC_DCKCFGR_PLLI2SDIVQ (0x1FU << RCC_DCKCFGR_PLLI2SDIVQ_Pos)
#define RCC_DCKCFGR_PLLSAIDIVQ_Pos 8U
#define RCC_DCKCFGR_PLLSAIDIVQ (0x1FU << RCC_DCKCFGR_PLLSAIDIVQ_Pos)
#define RCC_DCKCFGR_PLLSAIDIVR_Pos 16U
// Coded as a power of two: 0 to 3 divide by 2, 4, 8 and 16. A 1 MHz input with PLLSAIN 192,
// PLLSAIR 4 and code 2 here gives 192 / 4 / 8 = 6 MHz for the LTDC pixel clock.
#define RCC_DCKCFGR_PLLSAIDIVR (0x3U << RCC_DCKCFGR_PLLSAIDIVR_Pos)
#define RCC_DCKCFGR_TIMPRE_Pos 24U
#define RCC_DCKCFGR_TIMPRE (0x1U << RCC_DCKCFGR_TIMPRE_Pos)

// ---- PWR ---------------------------------------------------------------------------------------------
#define PWR_CR_DBP (0x1U << 8U)
#define PWR_CR_VOS_Pos 14U
// Can be changed only while the PLL is off, and the new scale applies once the PLL is on.
#define PWR_CR_VOS (0x3U << PWR_CR_VOS_Pos)
// Over-drive goes in order: set ODEN, wait for ODRDY, set ODSWEN, wait for ODSWRDY. Only then may
// HCLK go above 168 MHz.
#define PWR_CR_ODEN (0x1U << 16U)
#define PWR_CR_ODSWEN (0x1U << 17U)
#define PWR_CSR_VOSRDY (0x1U << 14U)
#define PWR_CSR_ODRDY (0x1U << 16U)
#define PWR_CSR_ODSWRDY (0x1U << 17U)

// ---- FLASH -------------------------------------------------------------------------------------------
#define FLASH_ACR_LATENCY_Pos 0U
// Raise the wait states before speeding up HCLK and lower them only after slowing it, or the core
// fetches faster than the flash can answer. At 2.7 V and above one wait state is needed per 30 MHz
// step, so 180 MHz takes 5.
#define FLASH_ACR_LATENCY (0xFU << FLASH_ACR_LATENCY_Pos)
#define FLASH_ACR_LATENCY_0WS 0x00000000U
#define FLASH_ACR_LATENCY_1WS 0x00000001U
#define FLASH_ACR_LATENCY_2WS 0x00000002U
#define FLASH_ACR_LATENCY_3WS 0x00000003U
#define FLASH_ACR_LATENCY_4WS 0x00000004U
#define FLASH_ACR_LATENCY_5WS 0x00000005U
#define FLASH_ACR_LATENCY_6WS 0x00000006U
#define FLASH_ACR_LATENCY_7WS 0x00000007U
#define FLASH_ACR_PRFTEN (0x1U << 8U)
#define FLASH_ACR_ICEN (0x1U << 9U)
#define FLASH_ACR_DCEN (0x1U << 10U)
// The cache resets work only while the matching cache is disabled.
#define FLASH_ACR_ICRST (0x1U << 11U)
#define FLASH_ACR_DCRST (0x1U << 12U)

// ---- GPIO (pin 0's field; pin n is shifted by n, or 2n for two-bit fields, 4n for AFR) ------------
#define GPIO_MODER_MODER0 (0x3U << 0U)
#define GPIO_OTYPER_OT0 (0x1U << 0U)
#define GPIO_OSPEEDR_OSPEED0 (0x3U << 0U)
#define GPIO_PUPDR_PUPD0 (0x3U << 0U)
#define GPIO_IDR_ID0 (0x1U << 0U)
#define GPIO_ODR_OD0 (0x1U << 0U)
#define GPIO_BSRR_BS0 (0x1U << 0U)
#define GPIO_BSRR_BR0 (0x1U << 16U)
#define GPIO_AFRL_AFSEL0 (0xFU << 0U)

// ---- TIM ---------------------------------------------------------------------------------------------
#define TIM_CR1_CEN (0x1U << 0U)
#define TIM_CR1_UDIS (0x1U << 1U)
// With this set, only a counter overflow or underflow raises UIF; otherwise a software update
// through UG raises it too.
#define TIM_CR1_URS (0x1U << 2U)
#define TIM_CR1_OPM (0x1U << 3U)
#define TIM_CR1_DIR (0x1U << 4U)
#define TIM_CR1_CMS_Pos 5U
#define TIM_CR1_CMS (0x3U << TIM_CR1_CMS_Pos)
// Buffers ARR, so a new period starts at the next update. Without it, a value below the current
// count lets the counter run on to its wrap first.
#define TIM_CR1_ARPE (0x1U << 7U)
#define TIM_CR1_CKD_Pos 8U
#define TIM_CR1_CKD (0x3U << TIM_CR1_CKD_Pos)
#define TIM_CR2_MMS_Pos 4U
#define TIM_CR2_MMS (0x7U << TIM_CR2_MMS_Pos)
#define TIM_SMCR_SMS_Pos 0U
#define TIM_SMCR_SMS (0x7U << TIM_SMCR_SMS_Pos)
#define TIM_SMCR_TS_Pos 4U
// Change the trigger selection only while SMS is 0, to avoid false edges.
#define TIM_SMCR_TS (0x7U << TIM_SMCR_TS_Pos)
#define TIM_SMCR_MSM (0x1U << 7U)
#define TIM_DIER_UIE (0x1U << 0U)
// The handler must clear this, or the interrupt is taken again as soon as it returns.
#define TIM_SR_UIF (0x1U << 0U)
// Forces an update that loads PSC at once and restarts the count. Clear UIF afterwards if URS is
// not set, or enabling UIE fires immediately.
#define TIM_EGR_UG (0x1U << 0U)

// ---- I2C ---------------------------------------------------------------------------------------------
#define I2C_CR1_PE (0x1U << 0U)
#define I2C_CR1_SMBUS (0x1U << 1U)
#define I2C_CR1_SMBTYPE (0x1U << 3U)
#define I2C_CR1_ENARP (0x1U << 4U)
#define I2C_CR1_ENPEC (0x1U << 5U)
#define I2C_CR1_ENGC (0x1U << 6U)
#define I2C_CR1_NOSTRETCH (0x1U << 7U)
#define I2C_CR1_START (0x1U << 8U)
#define I2C_CR1_STOP (0x1U << 9U)
// A master receiver clears ACK ahead of the last byte so that the sender sees a NACK and releases
// the bus.
#define I2C_CR1_ACK (0x1U << 10U)
#define I2C_CR1_POS (0x1U << 11U)
#define I2C_CR1_PEC (0x1U << 12U)
#define I2C_CR1_ALERT (0x1U << 13U)
#define I2C_CR1_SWRST (0x1U << 15U)
#define I2C_CR2_FREQ_Pos 0U
// Holds the APB1 clock in whole MHz, not a divider; it must follow any change of PPRE1.
#define I2C_CR2_FREQ (0x3FU << I2C_CR2_FREQ_Pos)
#define I2C_CR2_ITERREN (0x1U << 8U)
#define I2C_CR2_ITEVTEN (0x1U << 9U)
// TXE and RXNE interrupt only when both this and ITEVTEN are set.
#define I2C_CR2_ITBUFEN (0x1U << 10U)
#define I2C_CR2_DMAEN (0x1U << 11U)
#define I2C_CR2_LAST (0x1U << 12U)
#define I2C_OAR1_ADD0 (0x1U << 0U)
#define I2C_OAR1_ADD1_7_Pos 1U
// The 7-bit address sits above bit 0: address 0x38 is stored as 0x70.
#define I2C_OAR1_ADD1_7 (0x7FU << I2C_OAR1_ADD1_7_Pos)
#define I2C_OAR1_ADD8_9 (0x3U << 8U)
#define I2C_OAR1_ADDMODE (0x1U << 15U)
#define I2C_OAR2_ENDUAL (0x1U << 0U)
#define I2C_OAR2_ADD2_Pos 1U
#define I2C_OAR2_ADD2 (0x7FU << I2C_OAR2_ADD2_Pos)
#define I2C_DR_DR (0xFFU << 0U)
// Cleared by reading SR1 and then writing the address byte to DR.
#define I2C_SR1_SB (0x1U << 0U)
// SCL is held low until this is cleared, so ACK and POS for a short read are settled before SR2 is
// read.
#define I2C_SR1_ADDR (0x1U << 1U)
#define I2C_SR1_BTF (0x1U << 2U)
#define I2C_SR1_ADD10 (0x1U << 3U)
#define I2C_SR1_STOPF (0x1U << 4U)
#define I2C_SR1_RXNE (0x1U << 6U)
#define I2C_SR1_TXE (0x1U << 7U)
#define I2C_SR1_BERR (0x1U << 8U)
#define I2C_SR1_ARLO (0x1U << 9U)
#define I2C_SR1_AF (0x1U << 10U)
#define I2C_SR1_OVR (0x1U << 11U)
#define I2C_SR1_PECERR (0x1U << 12U)
#define I2C_SR1_TIMEOUT (0x1U << 14U)
#define I2C_SR1_SMBALERT (0x1U << 15U)
#define I2C_SR2_MSL (0x1U << 0U)
#define I2C_SR2_BUSY (0x1U << 1U)
#define I2C_SR2_TRA (0x1U << 2U)
#define I2C_SR2_GENCALL (0x1U << 4U)
#define I2C_SR2_SMBDEFAULT (0x1U << 5U)
#define I2C_SR2_SMBHOST (0x1U << 6U)
#define I2C_SR2_DUALF (0x1U << 7U)
#define I2C_SR2_PEC_Pos 8U
#define I2C_SR2_PEC (0xFFU << I2C_SR2_PEC_Pos)
#define I2C_CCR_CCR_Pos 0U
// In standard mode this is APB1 / (2 * bus speed): 45 MHz / 200 kHz = 225. In fast mode with DUTY
// clear the factor is 3, so 400 kHz gives 37.5, rounded up to 38 to stay under the limit.
#define I2C_CCR_CCR (0xFFFU << I2C_CCR_CCR_Pos)
#define I2C_CCR_DUTY (0x1U << 14U)
#define I2C_CCR_FS (0x1U << 15U)
// Longest rise time in APB1 cycles plus one: at 45 MHz, 1000 ns gives 46 and 300 ns gives 14.
// Write it with PE clear.
#define I2C_TRISE_TRISE (0x3FU << 0U)
#define I2C_FLTR_DNF_Pos 0U
#define I2C_FLTR_DNF (0xFU << I2C_FLTR_DNF_Pos)
#define I2C_FLTR_ANOFF (0x1U << 4U)

// ---- FMC SDRAM ---------------------------------------------------------------------------------------
#define FMC_SDCR1_NC_Pos 0U
// Coded from a base: column bits are 8 plus the field and row bits (NR) 11 plus the field, so 12
// rows are coded 1.
#define FMC_SDCR1_NC (0x3U << FMC_SDCR1_NC_Pos)
#define FMC_SDCR1_NR_Pos 2U
#define FMC_SDCR1_NR (0x3U << FMC_SDCR1_NR_Pos)
#define FMC_SDCR1_MWID_Pos 4U
#define FMC_SDCR1_MWID (0x3U << FMC_SDCR1_MWID_Pos)
#define FMC_SDCR1_NB (0x1U << 6U)
#define FMC_SDCR1_CAS_Pos 7U
#define FMC_SDCR1_CAS (0x3U << FMC_SDCR1_CAS_Pos)
#define FMC_SDCR1_WP (0x1U << 9U)
#define FMC_SDCR1_SDCLK_Pos 10U
// 2 and 3 divide HCLK by that number; 0 stops the clock. SDCLK, RBURST and RPIPE take effect from
// SDCR[0] only, even when just bank 2 is used.
#define FMC_SDCR1_SDCLK (0x3U << FMC_SDCR1_SDCLK_Pos)
#define FMC_SDCR1_RBURST (0x1U << 12U)
#define FMC_SDCR1_RPIPE_Pos 13U
#define FMC_SDCR1_RPIPE (0x3U << FMC_SDCR1_RPIPE_Pos)
#define FMC_SDTR1_TMRD_Pos 0U
// Each timing field holds cycles minus one, so 2 cycles are written as 1.
#define FMC_SDTR1_TMRD (0xFU << FMC_SDTR1_TMRD_Pos)
#define FMC_SDTR1_TXSR_Pos 4U
#define FMC_SDTR1_TXSR (0xFU << FMC_SDTR1_TXSR_Pos)
#define FMC_SDTR1_TRAS_Pos 8U
#define FMC_SDTR1_TRAS (0xFU << FMC_SDTR1_TRAS_Pos)
#define FMC_SDTR1_TRC_Pos 12U
// TRC and TRP are taken from SDTR[0] for both banks.
#define FMC_SDTR1_TRC (0xFU << FMC_SDTR1_TRC_Pos)
#define FMC_SDTR1_TWR_Pos 16U
#define FMC_SDTR1_TWR (0xFU << FMC_SDTR1_TWR_Pos)
#define FMC_SDTR1_TRP_Pos 20U
#define FMC_SDTR1_TRP (0xFU << FMC_SDTR1_TRP_Pos)
#define FMC_SDTR1_TRCD_Pos 24U
#define FMC_SDTR1_TRCD (0xFU << FMC_SDTR1_TRCD_Pos)
#define FMC_SDCMR_MODE_Pos 0U
// Bring-up issues the commands in order: clock enable (1), a delay of about 100 us, precharge all
// (2), auto-refresh (3), load mode register (4). Wait for BUSY to clear between them.
#define FMC_SDCMR_MODE (0x7U << FMC_SDCMR_MODE_Pos)
// The target bits run in reverse: bank 2 is bit 3 and bank 1 is bit 4.
#define FMC_SDCMR_CTB2 (0x1U << 3U)
#define FMC_SDCMR_CTB1 (0x1U << 4U)
#define FMC_SDCMR_NRFS_Pos 5U
// Holds the number of auto-refresh cycles minus one.
#define FMC_SDCMR_NRFS (0xFU << FMC_SDCMR_NRFS_Pos)
#define FMC_SDCMR_MRD_Pos 9U
#define FMC_SDCMR_MRD (0x1FFFU << FMC_SDCMR_MRD_Pos)
#define FMC_SDRTR_CRE (0x1U << 0U)
#define FMC_SDRTR_COUNT_Pos 1U
#define FMC_SDRTR_COUNT (0x1FFFU << FMC_SDRTR_COUNT_Pos)
#define FMC_SDRTR_REIE (0x1U << 14U)
#define FMC_SDSR_RE (0x1U << 0U)
#define FMC_SDSR_MODES1_Pos 1U
#define FMC_SDSR_MODES1 (0x3U << FMC_SDSR_MODES1_Pos)
#define FMC_SDSR_MODES2_Pos 3U
#define FMC_SDSR_MODES2 (0x3U << FMC_SDSR_MODES2_Pos)
// While set, the controller has not finished the last command; poll it before writing SDCMR again.
#define FMC_SDSR_BUSY (0x1U << 5U)
