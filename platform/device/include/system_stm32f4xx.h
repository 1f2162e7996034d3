// System clock variable and prescaler tables of the device layer. SystemCoreClock is the core clock
// in Hz (16 MHz HSI after reset); the RCC driver updates it when it changes the clock tree.
#pragma once

#include <cstdint>

// C linkage, as the kernel configuration declares SystemCoreClock too.
extern "C"
{
    extern uint32_t SystemCoreClock;
    extern const uint8_t AHBPrescTable[16]; // HPRE field -> shift of SYSCLK
    extern const uint8_t APBPrescTable[8];  // PPREx field -> shift of HCLK

    void SystemInit(void);
    // Recomputes SystemCoreClock from the RCC registers.
    void SystemCoreClockUpdate(void);
}
