// CMSIS-RTOS v1 subset over the kernel: thread definition records, thread creation, kernel start
// and delay. Thread priorities map onto kernel priorities as osPriority - osPriorityIdle, so
// osPriorityIdle (-3) is kernel priority 0 and osPriorityNormal (0) is 3.
#pragma once

#include <stdint.h>

#include "FreeRTOS.h"
#include "task.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define osCMSIS 0x10002U
#define osCMSIS_KERNEL 0x10000U
#define osKernelSystemId "KERNEL V1.00"
#define osWaitForever 0xFFFFFFFFU

    typedef enum
    {
        osPriorityIdle = -3,
        osPriorityLow = -2,
        osPriorityBelowNormal = -1,
        osPriorityNormal = 0,
        osPriorityAboveNormal = +1,
        osPriorityHigh = +2,
        osPriorityRealtime = +3,
        osPriorityError = 0x84
    } osPriority;

    typedef enum
    {
        osOK = 0,
        osEventSignal = 0x08,
        osEventMessage = 0x10,
        osEventMail = 0x20,
        osEventTimeout = 0x40,
        osErrorParameter = 0x80,
        osErrorResource = 0x81,
        osErrorTimeoutResource = 0xC1,
        osErrorISR = 0x82,
        osErrorISRRecursive = 0x83,
        osErrorPriority = 0x84,
        osErrorNoMemory = 0x85,
        osErrorValue = 0x86,
        osErrorOS = 0xFF,
        os_status_reserved = 0x7FFFFFFF
    } osStatus;

    typedef void (*os_pthread)(void const* argument);
    typedef TaskHandle_t osThreadId;

    // Thread definition record.
    typedef struct os_thread_def
    {
        char* name;           // thread name
        os_pthread pthread;   // entry function
        osPriority tpriority; // initial priority
        uint32_t instances;   // maximum number of instances (not used by this layer)
        uint32_t stacksize;   // stack size in words
    } osThreadDef_t;

#define osThreadDef(name, thread, priority, instances, stacksz)                                              \
    const osThreadDef_t os_thread_def_##name = {(char*)#name, (thread), (priority), (instances), (stacksz)}
#define osThread(name) &os_thread_def_##name

    // Creates the thread; its stack and control block come from the kernel heap. Returns its id, or
    // null when the heap is exhausted.
    osThreadId osThreadCreate(const osThreadDef_t* thread_def, void* argument);
    osThreadId osThreadGetId(void);

    // Starts the scheduler; does not return.
    osStatus osKernelStart(void);
    // 1 once the scheduler runs, else 0.
    int32_t osKernelRunning(void);

    // The kernel's tick, for the firmware's SysTick_Handler: does nothing until the scheduler runs.
    void osSystickHandler(void);

    // Blocks the calling thread for millisec milliseconds (at least one tick). Task only.
    osStatus osDelay(uint32_t millisec);

#ifdef __cplusplus
}
#endif
