// Kernel behaviour scenarios shared by both ports: the host port runs each on the virtual core in
// a child process, the board port in its own Cortex-M4F test image on the emulator. A scenario
// starts from reset, writes its log with kport::note and ends with kport::finish; both runs are
// compared with the one expected log below.
//
// Each port supplies the kport functions and routes its SysTick, PendSV and EXTI0 vectors to the
// entries here (PendSV: count in kscenPendSvTaken, then the kernel's handler unchanged).
#pragma once

#include <stdint.h>

extern "C"
{
    // PendSV exceptions taken; incremented by the port's PendSV entry before the kernel's handler.
    extern volatile uint32_t kscenPendSvTaken;
}

namespace kport
{
// One line of the scenario's log (task or interrupt context; at most 127 characters).
void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Ends the run with status 0.
[[noreturn]] void finish();
// Free-running count of core cycles since the scenario started (wraps at 2^32).
uint32_t cycles();
} // namespace kport

namespace kscen
{
constexpr unsigned kMaxLines = 24;

struct Scenario
{
    const char* name; // also the name of the board port's test image: kernel_<name>
    void (*body)();
    const char* expected[kMaxLines]; // the log, unused entries null
};

extern const Scenario kScenarios[];
extern const unsigned kScenarioCount;

// Null when there is no scenario of that name.
const Scenario* find(const char* name);

// Vector entries the ports route here.
void sysTickEntry();     // counts the tick, raises the scenario interrupt when due, then the kernel's tick
void scenarioIrqEntry(); // the scenario interrupt (EXTI0): its handler, bound by the scenario
} // namespace kscen
