// Port parts that are the same on both substrates of the Cortex-M4F: the critical-section count
// over BASEPRI, the check of interrupt priorities, the tick timer and its handler.
#include "FreeRTOS.h"
#include "task.h"

#include "kernel_internal.hpp"

namespace
{
// Interrupts that call the kernel stay masked from the first kernel call until the first task
// runs, so none of them can see a half-started kernel.
volatile UBaseType_t nesting = 0xAAAAAAAAu;
} // namespace

namespace twkernel
{
UBaseType_t criticalNesting()
{
    return nesting;
}

void resetCriticalNesting()
{
    nesting = 0;
}

void startTickTimer()
{
    NVIC_SetPriority(PendSV_IRQn, configLIBRARY_LOWEST_INTERRUPT_PRIORITY);
    NVIC_SetPriority(SysTick_IRQn, configLIBRARY_LOWEST_INTERRUPT_PRIORITY);

    const uint32_t reload = configCPU_CLOCK_HZ / configTICK_RATE_HZ - 1u;
    configASSERT(reload <= SysTick_LOAD_RELOAD_Msk);
    SysTick->CTRL = 0;
    SysTick->VAL = 0;
    SysTick->LOAD = reload;
    SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_ENABLE_Msk;
}
} // namespace twkernel

extern "C" void vPortEnterCritical(void)
{
    portDISABLE_INTERRUPTS();
    nesting = nesting + 1;
    if (nesting == 1)
    {
        // Interrupts use the FromISR calls, which do not nest.
        configASSERT(!xPortIsInsideInterrupt());
    }
}

extern "C" void vPortExitCritical(void)
{
    configASSERT(nesting != 0);
    nesting = nesting - 1;
    if (nesting == 0)
    {
        portENABLE_INTERRUPTS();
    }
}

extern "C" void vPortValidateInterruptPriority(void)
{
    const uint32_t exception = __get_IPSR();
    if (exception >= 16u)
    {
        // An interrupt more urgent than the kernel's mask could run inside a critical section.
        const uint32_t priority = NVIC_GetPriority(static_cast<IRQn_Type>(exception - 16u))
                                  << (8 - configPRIO_BITS);
        configASSERT(priority >= configMAX_SYSCALL_INTERRUPT_PRIORITY);
    }
}

extern "C" void xPortSysTickHandler(void)
{
    const uint32_t mask = portSET_INTERRUPT_MASK_FROM_ISR();
    if (xTaskIncrementTick() != pdFALSE)
    {
        SCB->ICSR = SCB_ICSR_PENDSVSET_Msk;
    }
    portCLEAR_INTERRUPT_MASK_FROM_ISR(mask);
}
