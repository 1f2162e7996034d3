// The board port's side of the shared kernel scenarios: the log goes out through semihosting, one
// line per call, time is the DWT cycle counter, and the vector table's SysTick, PendSV, SVCall
// and EXTI0 entries lead to the scenarios and the kernel port.
//
// The images leave the clock tree at reset. The kernel's tick and the cycle counter both count
// core cycles, so the scenarios see the 180 MHz core of the firmware whatever the clock runs at.
#include "kernel_port_board.hpp"

#include <stdarg.h>
#include <stdio.h>

#include "FreeRTOS.h"
#include "kernel_scenarios.hpp"
#include "semihosting.hpp"
#include "startup/vectors.h"

uint32_t SystemCoreClock = 180000000u;

namespace
{
// Debug exception and monitor control (trace enable) and the DWT cycle counter.
volatile uint32_t& demcr = *reinterpret_cast<volatile uint32_t*>(0xE000EDFCu);
volatile uint32_t& dwtCtrl = *reinterpret_cast<volatile uint32_t*>(0xE0001000u);
volatile uint32_t& dwtCyccnt = *reinterpret_cast<volatile uint32_t*>(0xE0001004u);
constexpr uint32_t kDemcrTrcena = 1u << 24;
constexpr uint32_t kDwtCtrlCyccntena = 1u << 0;

[[noreturn]] void stop(const char* why)
{
    semihosting::write0(why);
    semihosting::exit(3);
}
} // namespace

namespace kport
{
void startBoard()
{
    demcr = demcr | kDemcrTrcena;
    dwtCyccnt = 0;
    dwtCtrl = dwtCtrl | kDwtCtrlCyccntena;
}

void note(const char* fmt, ...)
{
    char line[130];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line - 1, fmt, ap);
    va_end(ap);
    if (n < 0)
    {
        n = 0;
    }
    if (n > static_cast<int>(sizeof line) - 2)
    {
        n = static_cast<int>(sizeof line) - 2;
    }
    line[n] = '\n';
    line[n + 1] = '\0';
    semihosting::write0(line); // one call per line: lines of interrupts never split a task's line
}

void finish()
{
    semihosting::exit(0);
}

uint32_t cycles()
{
    return dwtCyccnt;
}
} // namespace kport

// The kernel port's handlers work on the frame the hardware stacked: SVCall and PendSV reach them
// by a plain branch (PendSV after counting, with registers the hardware has already saved).
extern "C" __attribute__((naked)) void SVC_Handler(void)
{
    __asm volatile("b vPortSVCHandler");
}

extern "C" __attribute__((naked)) void PendSV_Handler(void)
{
    __asm volatile("ldr r0, =kscenPendSvTaken \n"
                   "ldr r1, [r0]              \n"
                   "adds r1, r1, #1           \n"
                   "str r1, [r0]              \n"
                   "b xPortPendSVHandler      \n"
                   ".ltorg                    \n");
}

void SysTick_Handler(void)
{
    kscen::sysTickEntry();
}

void EXTI0_IRQHandler(void)
{
    kscen::scenarioIrqEntry();
}

// A CPU fault ends the run with status 3 and says so, rather than looping.
void HardFault_Handler(void)
{
    stop("HardFault\n");
}
void MemManage_Handler(void)
{
    stop("MemManage fault\n");
}
void BusFault_Handler(void)
{
    stop("BusFault\n");
}
void UsageFault_Handler(void)
{
    stop("UsageFault\n");
}
