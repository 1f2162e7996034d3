// Kernel umbrella header: configuration, port types, common constants. Include first, before
// task.h, queue.h or semphr.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "FreeRTOSConfig.h"
#include "portmacro.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define pdFALSE ((BaseType_t)0)
#define pdTRUE ((BaseType_t)1)
#define pdPASS (pdTRUE)
#define pdFAIL (pdFALSE)
#define errQUEUE_EMPTY ((BaseType_t)0)
#define errQUEUE_FULL ((BaseType_t)0)
#define errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY (-1)

#define pdMS_TO_TICKS(xTimeInMs)                                                                             \
    ((TickType_t)(((TickType_t)(xTimeInMs) * (TickType_t)configTICK_RATE_HZ) / (TickType_t)1000))

#ifndef traceTASK_SWITCHED_OUT
#define traceTASK_SWITCHED_OUT()
#endif
#ifndef traceTASK_SWITCHED_IN
#define traceTASK_SWITCHED_IN()
#endif

    // Kernel heap (first fit, free neighbours coalesce). Returns null when exhausted or for size 0.
    void* pvPortMalloc(size_t xWantedSize);
    void vPortFree(void* pv);
    size_t xPortGetFreeHeapSize(void);
    size_t xPortGetMinimumEverFreeHeapSize(void);

    // Called by configASSERT; never returns.
    void vPortAssertFailed(const char* file, int line) __attribute__((noreturn));

    // Port services used by the kernel.
    StackType_t* pxPortInitialiseStack(StackType_t* pxTopOfStack, void (*pxCode)(void*), void* pvParameters);
    BaseType_t xPortStartScheduler(void);
    void vPortEnterCritical(void);
    void vPortExitCritical(void);
    void vPortValidateInterruptPriority(void);

    // Exception handlers of the port, called by the firmware's SVC_Handler, PendSV_Handler and
    // SysTick_Handler. On the board the first two work on the exception frame and EXC_RETURN as the
    // hardware left them: the handlers must reach them by a plain branch (a tail call), never by a
    // call that saves lr.
    void vPortSVCHandler(void);
    void xPortPendSVHandler(void);
    void xPortSysTickHandler(void);

#ifdef __cplusplus
}
#endif
