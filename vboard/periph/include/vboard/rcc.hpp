// What the chip's clock tree and memory controller tell other models: bus clocks, the LTDC pixel
// clock, which peripheral clocks are switched on, and whether the SDRAM may be used. Answers come
// from the RCC and FMC models' current register state (host code, any context of the virtual board).
// Include it before the device header (stm32f4xx.h), which defines LTDC, DMA2D, TIM4, ... as macros.
#pragma once

#include <cstdint>

namespace vboard
{
// Peripheral clocks other models gate their register writes on.
enum class PeriphClock
{
    LTDC,  // APB2ENR.LTDCEN
    DMA2D, // AHB1ENR.DMA2DEN
    FMC,   // AHB3ENR.FMCEN
    TIM4,  // APB1ENR.TIM4EN
    TIM7,  // APB1ENR.TIM7EN
    I2C2,  // APB1ENR.I2C2EN
    PWR,   // APB1ENR.PWREN
    SYSCFG // APB2ENR.SYSCFGEN
};

bool peripheralClockOn(PeriphClock clock);

uint32_t sysclkHz();
uint32_t hclkHz(); // AHB clock = core clock (what vboard::coreClockHz() counts in)
uint32_t pclk1Hz();
uint32_t pclk2Hz();
// Clock of the timers on APB1 (TIM2..TIM7, TIM12..TIM14): PCLK1 when its divider is 1, else 2 x PCLK1.
uint32_t apb1TimerClockHz();
// LCD-TFT pixel clock: PLLSAI VCO / PLLSAIR / PLLSAIDIVR; 0 while the PLLSAI is not locked.
uint32_t ltdcPixelClockHz();

// True once the SDRAM on FMC bank 2 has had its full power-up sequence (clock enable, precharge all,
// auto-refresh, load mode register) and a refresh count: bus masters may then use 0xD0000000...
// A model that touches SDRAM while this is false reports vboard::diag(who, "SDRAM used before ...").
bool sdramReady();
} // namespace vboard
