// Kernel port for the Cortex-M4F. Tasks run in thread mode on the process stack; PendSV saves the
// callee-saved registers (and s16-s31 when the task has used the FPU, which the hardware signals
// in EXC_RETURN bit 4: lazy stacking keeps the other FPU registers in the hardware frame) onto
// the task's stack, asks the kernel for the next task and restores that one. SysTick is the tick;
// an SVC starts the first task.
#include "FreeRTOS.h"
#include "task.h"

#include "kernel_internal.hpp"

#define TW_STR2(x) #x
#define TW_STR(x) TW_STR2(x)

namespace
{
constexpr uint32_t kInitialXpsr = 0x01000000u;        // Thumb state
constexpr uint32_t kExcReturnThreadPsp = 0xFFFFFFFDu; // thread mode, process stack, no FPU frame

void taskReturned()
{
    // A task function must never return.
    vPortAssertFailed(__FILE__, __LINE__);
}

// Resets the main stack to its top (taken from the vector table), enables interrupts and makes the
// supervisor call that starts the first task.
__attribute__((naked, noreturn)) void startFirstTask()
{
    __asm volatile("ldr r0, =0xE000ED08 \n" // VTOR
                   "ldr r0, [r0]        \n"
                   "ldr r0, [r0]        \n" // initial main stack pointer
                   "msr msp, r0         \n"
                   "mov r0, #0          \n"
                   "msr control, r0     \n" // privileged, main stack, no FPU context yet
                   "cpsie i             \n"
                   "cpsie f             \n"
                   "dsb                 \n"
                   "isb                 \n"
                   "svc 0               \n"
                   "nop                 \n"
                   ".ltorg              \n");
}
} // namespace

extern "C" StackType_t* pxPortInitialiseStack(StackType_t* pxTopOfStack, void (*pxCode)(void*),
                                              void* pvParameters)
{
    // Hardware frame (as an exception entry would push it), then what PendSV restores. The frame
    // starts 8-byte aligned, so that the task starts on an aligned stack: pxTopOfStack is aligned
    // and the return unstacks to the frame's start plus 32, so the frame ends one word below it.
    StackType_t* sp = pxTopOfStack - 1;
    *sp-- = kInitialXpsr;
    *sp-- = static_cast<StackType_t>(reinterpret_cast<uintptr_t>(pxCode)) & ~1u;  // pc
    *sp-- = static_cast<StackType_t>(reinterpret_cast<uintptr_t>(&taskReturned)); // lr
    sp -= 4;                                                                      // r12, r3, r2, r1
    *sp-- = static_cast<StackType_t>(reinterpret_cast<uintptr_t>(pvParameters));  // r0
    *sp = kExcReturnThreadPsp;                                                    // EXC_RETURN
    sp -= 8;                                                                      // r11..r4
    return sp;
}

extern "C" BaseType_t xPortStartScheduler(void)
{
    twkernel::startTickTimer();

    twkernel::resetCriticalNesting();
    // Lazy stacking of the FPU context for every exception.
    FPU->FPCCR |= FPU_FPCCR_ASPEN_Msk | FPU_FPCCR_LSPEN_Msk;
    startFirstTask();
}

extern "C" void vPortAssertFailed(const char*, int)
{
    portDISABLE_INTERRUPTS();
    for (;;)
    {
    }
}

// Restores the first task's registers and returns into it in thread mode on the process stack.
extern "C" __attribute__((naked)) void vPortSVCHandler(void)
{
    __asm volatile("ldr r3, =pxCurrentTCB \n"
                   "ldr r1, [r3]          \n"
                   "ldr r0, [r1]          \n" // the task's saved stack top
                   "ldmia r0!, {r4-r11, lr} \n"
                   "msr psp, r0           \n"
                   "isb                   \n"
                   "mov r0, #0            \n"
                   "msr basepri, r0       \n"
                   "bx lr                 \n"
                   ".ltorg                \n");
}

extern "C" __attribute__((naked)) void xPortPendSVHandler(void)
{
    __asm volatile(
        "mrs r0, psp                \n"
        "isb                        \n"
        "tst lr, #0x10              \n" // bit 4 clear: the task has an FPU frame
        "it eq                      \n"
        "vstmdbeq r0!, {s16-s31}    \n"
        "stmdb r0!, {r4-r11, lr}    \n"
        "ldr r3, =pxCurrentTCB      \n"
        "ldr r2, [r3]               \n"
        "str r0, [r2]               \n" // save the outgoing task's stack top
        "mov r0, #" TW_STR(
            configMAX_SYSCALL_INTERRUPT_PRIORITY) " \n"
                                                  "msr basepri, r0            \n"
                                                  "dsb                        \n"
                                                  "isb                        \n"
                                                  "stmdb sp!, {r0, r3}        \n" // two words keep the stack
                                                                                  // 8-byte aligned
                                                  "bl vTaskSwitchContext      \n"
                                                  "ldmia sp!, {r0, r3}        \n"
                                                  "mov r0, #0                 \n"
                                                  "msr basepri, r0            \n"
                                                  "ldr r1, [r3]               \n"
                                                  "ldr r0, [r1]               \n" // the incoming task's stack
                                                                                  // top
                                                  "ldmia r0!, {r4-r11, lr}    \n"
                                                  "tst lr, #0x10              \n"
                                                  "it eq                      \n"
                                                  "vldmiaeq r0!, {s16-s31}    \n"
                                                  "msr psp, r0                \n"
                                                  "isb                        \n"
                                                  "bx lr                      \n"
                                                  ".ltorg                     \n");
}
