// The firmware's exception and interrupt handlers. Priorities (4 pre-emption bits, lower is more
// urgent): TIM4 0 (HAL tick only), LTDC error 5, LTDC line 9, DMA2D 9, PendSV and SysTick 15 (the
// kernel). Interrupts that call the kernel sit at 5 or below in urgency, as the kernel requires.
// Every other vector keeps the start-up code's default, which stops the firmware.
#include "main.h"

#include "FreeRTOS.h"
#include "startup/vectors.h"

void NMI_Handler(void) {}

// CPU faults stop the system here. The barrier keeps the loop a side effect the compiler must keep.
void HardFault_Handler(void)
{
    for (;;)
    {
        __DSB();
    }
}

void MemManage_Handler(void)
{
    for (;;)
    {
        __DSB();
    }
}

void BusFault_Handler(void)
{
    for (;;)
    {
        __DSB();
    }
}

void UsageFault_Handler(void)
{
    for (;;)
    {
        __DSB();
    }
}

// The kernel port's handlers work on the exception frame as the hardware left it; these are plain
// tail calls (the build makes sure they compile to a branch).
void SVC_Handler(void)
{
    vPortSVCHandler();
}

void DebugMon_Handler(void) {}

void PendSV_Handler(void)
{
    xPortPendSVHandler();
}

void SysTick_Handler(void)
{
    xPortSysTickHandler();
}

void TIM4_IRQHandler(void)
{
    HAL_TIM_IRQHandler(&htim4);
}

void LTDC_IRQHandler(void)
{
    HAL_LTDC_IRQHandler(&hltdc);
}

void LTDC_ER_IRQHandler(void)
{
    HAL_LTDC_IRQHandler(&hltdc);
}

void DMA2D_IRQHandler(void)
{
    HAL_DMA2D_IRQHandler(&hdma2d);
}
