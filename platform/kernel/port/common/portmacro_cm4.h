// Port definitions shared by both substrates of the Cortex-M4F: the kernel's types, critical
// sections by BASEPRI, the yield request through PendSV and priority selection by count-leading-
// zeros. What differs between the substrates lives in each port's portmacro.h.
#pragma once

#include <stdint.h>

#include "core_cm4.h"

#ifdef __cplusplus
extern "C"
{
#endif

    typedef uint32_t StackType_t;
    typedef int32_t BaseType_t;
    typedef uint32_t UBaseType_t;
    typedef uint32_t TickType_t;

#define portMAX_DELAY ((TickType_t)0xFFFFFFFFUL)
#define portTICK_PERIOD_MS ((TickType_t)1000 / configTICK_RATE_HZ)
#define portSTACK_GROWTH (-1)
#define portBYTE_ALIGNMENT 8
#define portBYTE_ALIGNMENT_MASK (portBYTE_ALIGNMENT - 1)

    // Raises BASEPRI to the highest priority allowed to call the kernel (interrupts with values 5 to
    // 15 stay pending); returns the previous value for portCLEAR_INTERRUPT_MASK_FROM_ISR.
    static inline uint32_t ulPortRaiseBASEPRI(void)
    {
        const uint32_t previous = __get_BASEPRI();
        __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
        __DSB();
        __ISB();
        return previous;
    }

    static inline void vPortSetBASEPRI(uint32_t value)
    {
        __set_BASEPRI(value);
    }

#define portDISABLE_INTERRUPTS() ((void)ulPortRaiseBASEPRI())
#define portENABLE_INTERRUPTS() vPortSetBASEPRI(0)
#define portSET_INTERRUPT_MASK_FROM_ISR() ulPortRaiseBASEPRI()
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) vPortSetBASEPRI(x)
#define portENTER_CRITICAL() vPortEnterCritical()
#define portEXIT_CRITICAL() vPortExitCritical()

// A context switch is requested by pending PendSV; it happens when no other exception is active.
#define portYIELD()                                                                                          \
    do                                                                                                       \
    {                                                                                                        \
        SCB->ICSR = SCB_ICSR_PENDSVSET_Msk;                                                                  \
        __DSB();                                                                                             \
        __ISB();                                                                                             \
    } while (0)
#define portYIELD_WITHIN_API() portYIELD()
#define portEND_SWITCHING_ISR(xSwitchRequired)                                                               \
    do                                                                                                       \
    {                                                                                                        \
        if ((xSwitchRequired) != pdFALSE)                                                                    \
        {                                                                                                    \
            portYIELD();                                                                                     \
        }                                                                                                    \
    } while (0)
#define portYIELD_FROM_ISR(x) portEND_SWITCHING_ISR(x)

#define portASSERT_IF_INTERRUPT_PRIORITY_INVALID() vPortValidateInterruptPriority()

    static inline BaseType_t xPortIsInsideInterrupt(void)
    {
        return __get_IPSR() != 0U ? 1 : 0;
    }

// Ready priorities as a bit map; the highest ready one by count-leading-zeros.
#define portRECORD_READY_PRIORITY(uxPriority, uxReadyPriorities) (uxReadyPriorities) |= (1UL << (uxPriority))
#define portRESET_READY_PRIORITY(uxPriority, uxReadyPriorities) (uxReadyPriorities) &= ~(1UL << (uxPriority))
#define portGET_HIGHEST_PRIORITY(uxTopPriority, uxReadyPriorities)                                           \
    uxTopPriority = (31UL - (uint32_t)__CLZ((uxReadyPriorities)))

#define portNOP() __NOP()

#ifdef __cplusplus
}
#endif
