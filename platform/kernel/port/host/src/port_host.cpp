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

// Interrupts that call the kernel stay masked from the first kernel call until the first task
// runs, so none of them can see a half-started kernel.
UBaseType_t nesting = 0xAAAAAAAAu;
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
    nesting = 0;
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

namespace twkernel
{
UBaseType_t criticalNesting()
{
    return nesting;
}
} // namespace twkernel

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
    NVIC_SetPriority(PendSV_IRQn, configLIBRARY_LOWEST_INTERRUPT_PRIORITY);
    NVIC_SetPriority(SysTick_IRQn, configLIBRARY_LOWEST_INTERRUPT_PRIORITY);

    const uint32_t reload = configCPU_CLOCK_HZ / configTICK_RATE_HZ - 1u;
    configASSERT(reload <= SysTick_LOAD_RELOAD_Msk);
    SysTick->CTRL = 0;
    SysTick->VAL = 0;
    SysTick->LOAD = reload;
    SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_ENABLE_Msk;

    twhook::setThreadModeReturnHook(onThreadModeReturn);
    switchToCurrentTask();
    // The reset context is never resumed.
    for (;;)
    {
        twhook::waitForInterrupt();
    }
}

extern "C" void vPortEnterCritical(void)
{
    portDISABLE_INTERRUPTS();
    ++nesting;
    if (nesting == 1)
    {
        // Interrupts use the FromISR calls, which do not nest.
        configASSERT(!xPortIsInsideInterrupt());
    }
}

extern "C" void vPortExitCritical(void)
{
    configASSERT(nesting != 0);
    --nesting;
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

extern "C" void xPortSysTickHandler(void)
{
    const uint32_t mask = portSET_INTERRUPT_MASK_FROM_ISR();
    if (xTaskIncrementTick() != pdFALSE)
    {
        SCB->ICSR = SCB_ICSR_PENDSVSET_Msk;
    }
    portCLEAR_INTERRUPT_MASK_FROM_ISR(mask);
}
