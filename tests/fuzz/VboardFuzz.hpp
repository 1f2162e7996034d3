// For fuzz targets on the virtual board (include in exactly one unit of the target). The virtual
// core turns a crash into a firmware fault that ends the process with a status; under libFuzzer a
// crash must stay a crash so that the input is saved: the core's signal handlers give way to
// libFuzzer's, and a run end (firmware fault, a wait that nothing ends) aborts. Host code.
#pragma once

#include <signal.h>

#include <cstdlib>
#include <functional>

#include "device/tw_host_hook.h"
#include "vboard/core.hpp"

namespace twfuzz
{
// After the core's own start-up (priority 101), before libFuzzer installs its handlers in main.
__attribute__((constructor(102))) inline void crashesStayCrashes()
{
    for (int signo : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
    {
        signal(signo, SIG_DFL);
    }
    vboard::onRunEnd([] { std::abort(); });
}

// Lets virtual time pass until done() holds or the given cycles have passed; true if done. The
// deadline is an event of its own, so the wait ends even when no model has anything scheduled.
inline bool runUntil(const std::function<bool()>& done, uint64_t cycles)
{
    bool expired = false;
    const uint64_t at = vboard::now() + cycles;
    const vboard::EventId deadline = vboard::schedule(at, [&expired] { expired = true; });
    // The wait that sees the deadline pass must still find something ahead of it.
    const vboard::EventId beyond = vboard::schedule(at + 1000000, [] {});
    while (!done() && !expired)
    {
        twhook::waitForInterrupt();
    }
    vboard::cancel(deadline);
    vboard::cancel(beyond);
    return done();
}
} // namespace twfuzz
