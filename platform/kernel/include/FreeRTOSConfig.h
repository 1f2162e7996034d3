// Kernel configuration of this firmware. Every value here is relied on by the rest of the system:
// 7 priorities, 1 kHz tick from SysTick at the core clock, a 128-word idle task that yields to
// equal-priority tasks, a 32,768-byte first-fit heap, kernel interrupt priority 15 and from-ISR
// calls allowed at priority values 5 to 15, assertions on, no hooks, no software timers.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif
    // Core clock in Hz, kept up to date by the clock configuration.
    extern uint32_t SystemCoreClock;
#ifdef __cplusplus
}
#endif

#define configUSE_PREEMPTION 1
#define configUSE_PORT_OPTIMISED_TASK_SELECTION 1
#define configUSE_TIME_SLICING 1
#define configIDLE_SHOULD_YIELD 1
#define configCPU_CLOCK_HZ (SystemCoreClock)
#define configTICK_RATE_HZ ((TickType_t)1000)
#define configMAX_PRIORITIES 7
#define configMINIMAL_STACK_SIZE ((uint16_t)128)
#define configTOTAL_HEAP_SIZE ((size_t)32768)
#define configMAX_TASK_NAME_LEN 16
#define configUSE_16_BIT_TICKS 0

#define configUSE_IDLE_HOOK 0
#define configUSE_TICK_HOOK 0
#define configUSE_MALLOC_FAILED_HOOK 0
#define configCHECK_FOR_STACK_OVERFLOW 0
#define configUSE_TIMERS 0
#define configUSE_APPLICATION_TASK_TAG 1
#define configSUPPORT_DYNAMIC_ALLOCATION 1
#define configSUPPORT_STATIC_ALLOCATION 0

#define INCLUDE_vTaskDelay 1
#define INCLUDE_vTaskSuspend 1 // portMAX_DELAY waits for ever
#define INCLUDE_xTaskGetIdleTaskHandle 1
#define INCLUDE_xTaskGetCurrentTaskHandle 1
#define INCLUDE_xTaskGetSchedulerState 1

// Interrupt priorities: 4 implemented bits, values as they sit in the top of the priority byte.
#define configPRIO_BITS 4
#define configLIBRARY_LOWEST_INTERRUPT_PRIORITY 15
#define configLIBRARY_MAX_SYSCALL_INTERRUPT_PRIORITY 5
#define configKERNEL_INTERRUPT_PRIORITY (configLIBRARY_LOWEST_INTERRUPT_PRIORITY << (8 - configPRIO_BITS))
#define configMAX_SYSCALL_INTERRUPT_PRIORITY                                                                 \
    (configLIBRARY_MAX_SYSCALL_INTERRUPT_PRIORITY << (8 - configPRIO_BITS))

// A failed assertion is a firmware bug: the port masks the kernel's interrupts and stops (board) or
// ends the run naming the file and line (host).
#define configASSERT(x)                                                                                      \
    do                                                                                                       \
    {                                                                                                        \
        if ((x) == 0)                                                                                        \
        {                                                                                                    \
            vPortAssertFailed(__FILE__, __LINE__);                                                           \
        }                                                                                                    \
    } while (0)

#if configUSE_IDLE_HOOK
// With the idle hook the application tag of the task switched out is called with a non-null
// argument and that of the task switched in with null (this firmware's build has no idle hook).
#define traceTASK_SWITCHED_OUT() xTaskCallApplicationTaskHook(pxCurrentTCB, (void*)1)
#define traceTASK_SWITCHED_IN() xTaskCallApplicationTaskHook(pxCurrentTCB, (void*)0)
#endif
