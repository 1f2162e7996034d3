// Runs a firmware scenario on the virtual core in a child process, so that each scenario starts
// from reset (fresh core, kernel and heap) and may end the run any way the firmware can: by
// finish(), or by a fault with exit status 3. The parent gets the exit status, the lines the
// scenario noted and what it wrote to stderr.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "device/irqn.h"

namespace twtest
{
struct Outcome
{
    bool exited = false; // false: killed by a signal (a hang hits the time limit)
    int status = -1;
    std::vector<std::string> log;
    std::string err;
};

// The core clock is 180 MHz when body starts.
Outcome runInChild(const std::function<void()>& body, unsigned timeLimitSeconds = 30);

// Appends one line to the scenario's log (child side).
void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Ends the run with this status; the log is handed to the parent.
[[noreturn]] void finish(int status = 0);

// Handler of an exception (number IRQn + 16) for the test's vector entries; SysTick, PendSV and the
// device lines EXTI0..EXTI4, TIM4, LTDC, LTDC_ER and DMA2D have entries that dispatch here.
void onException(int exceptionNumber, std::function<void()> handler);
inline void onIrq(IRQn_Type irq, std::function<void()> handler)
{
    onException(irq + 16, std::move(handler));
}

std::string joined(const std::vector<std::string>& lines);
} // namespace twtest
