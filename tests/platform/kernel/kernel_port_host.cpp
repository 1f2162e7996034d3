/*
 * Sends the kernel's log and end of run to twtest, takes cycles from virtual time, and binds
 * SysTick, PendSV and EXTI0 to their handlers.
 */
#include "kernel_port_host.hpp"

#include <cstdarg>
#include <cstdio>

#include "FreeRTOS.h"
#include "kernel_scenarios.hpp"
#include "scenario.hpp"
#include "task.h"
#include "vboard/core.hpp"

namespace kport
{
void note(const char* fmt, ...)
{
    char line[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // Passed through %s so that a percent sign in the finished text is not formatted again.
    twtest::note("%s", line);
}

void finish()
{
    twtest::finish(0);
}

uint32_t cycles()
{
    // Keeps the low 32 bits, so the count wraps.
    return static_cast<uint32_t>(vboard::now());
}

void routeVectors()
{
    twtest::onIrq(SysTick_IRQn, [] { kscen::sysTickEntry(); });
    twtest::onIrq(PendSV_IRQn,
                  []
                  {
                      kscenPendSvTaken = kscenPendSvTaken + 1;
                      xPortPendSVHandler();
                  });
    twtest::onIrq(EXTI0_IRQn, [] { kscen::scenarioIrqEntry(); });
}
} // namespace kport
