// Kernel port on the virtual core. Each task runs on its own execution context (a carrier of the
// virtual core); PendSV selects the next task and the switch itself happens when the core returns
// to thread mode, as the hardware's exception return would unstack the next task. SysTick and
// PendSV are the virtual core's; critical sections are its BASEPRI.
#include <stdio.h>

#include <new>

#include "FreeRTOS.h"
#include "task.h"

#include "kernel_internal.hpp"

namespace
{
// Kept at the top of the task's stack area (which the heap provides, as on the board).
struct TaskCarrier
{
    TaskFunction_t code;
    void* parameters;
    unsigned context; // 0 until the task first runs
};
static_assert(sizeof(TaskCarrier) <= portINITIAL_FRAME_WORDS * sizeof(StackType_t),
              "carrier record fits the frame");

bool switchRequested = false;

TaskCarrier* carrierOf(tskTaskControlBlock* tcb)
{
    return reinterpret_cast<TaskCarrier*>(
        const_cast<StackType_t*>(*reinterpret_cast<volatile StackType_t* volatile*>(tcb)));
}

[[noreturn]] void taskReturned()
{
    // A task function must never return.
    vPortAssertFailed(__FILE__, __LINE__);
}

void runTask(void* argument)
{
    auto* c = static_cast<TaskCarrier*>(argument);
    // The first task starts from the reset context with the kernel's interrupts still masked.
    twkernel::resetCriticalNesting();
    __set_BASEPRI(0);
    c->code(c->parameters);
    taskReturned();
}

void switchToCurrentTask()
{
    TaskCarrier* c = carrierOf(pxCurrentTCB);
    if (c->context == 0)
    {
        c->context = twhook::createContext(runTask, c);
        twhook::nameContext(c->context, pcTaskGetName(pxCurrentTCB));
    }
    twhook::switchTo(c->context);
}

void onThreadModeReturn()
{
    if (switchRequested)
    {
        switchRequested = false;
        switchToCurrentTask();
    }
}
} // namespace

extern "C" StackType_t* pxPortInitialiseStack(StackType_t* pxTopOfStack, void (*pxCode)(void*),
                                              void* pvParameters)
{
    // pxTopOfStack is 8-byte aligned; the record goes just below it.
    StackType_t* frame = pxTopOfStack - portINITIAL_FRAME_WORDS;
    new (frame) TaskCarrier{pxCode, pvParameters, 0};
    return frame;
}

extern "C" BaseType_t xPortStartScheduler(void)
{
    twkernel::startTickTimer();
    twhook::setThreadModeReturnHook(onThreadModeReturn);
    switchToCurrentTask();
    // The reset context is never resumed.
    for (;;)
    {
        twhook::waitForInterrupt();
    }
}

extern "C" void vPortAssertFailed(const char* file, int line)
{
    char what[256];
    snprintf(what, sizeof what, "kernel assertion failed at %s:%d", file, line);
    twhook::fault(what);
}

extern "C" void vPortSVCHandler(void)
{
    // The host starts the first task without a supervisor call.
    twhook::fault("SVC taken: the kernel's host port makes no supervisor calls");
}

extern "C" void xPortPendSVHandler(void)
{
    const uint32_t mask = ulPortRaiseBASEPRI();
    vTaskSwitchContext();
    vPortSetBASEPRI(mask);
    switchRequested = true;
}
