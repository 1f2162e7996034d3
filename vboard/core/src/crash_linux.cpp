// The one handler of fatal signals. A write into an SDRAM page that a write watch holds is served
// first and the write is made again. Any other fault ends the run with one line that names it and
// the virtual time, and the status its installer chose (a firmware fault on the simulator, an error
// of its own on the emulator), instead of a bare signal; without an installer it takes the action
// that was there before.
#include <signal.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core_internal.hpp"

namespace vboard
{
namespace
{
const char* crashPrefix = "vboard: crashed";
int crashStatus = 1;
bool reporting = false;
bool installed = false;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

void onSignal(int signo, siginfo_t* info, void*)
{
    if ((signo == SIGSEGV || signo == SIGBUS) && detail::writeWatchFault(info->si_addr))
    {
        return;
    }
    if (!reporting)
    {
        // Back to what was there: the fault happens again when this returns and takes that action.
        for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        {
            if (kSignals[i] == signo)
            {
                sigaction(signo, &previous[i], nullptr);
            }
        }
        installed = false;
        return;
    }
    char msg[200];
    // Only a machine that exists: none is created from inside a signal handler.
    const bool running = detail::currentState != nullptr;
    const int n = std::snprintf(
        msg, sizeof msg, "%s (%s) at %" PRIu64 " ms of virtual time (cycle %" PRIu64 ")\n", crashPrefix,
        strsignal(signo), running ? nowMs() : 0, running ? detail::currentState->cycles : 0);
    if (n > 0 && write(2, msg, static_cast<size_t>(n)) < 0)
    {
        _exit(crashStatus);
    }
    _exit(crashStatus);
}
} // namespace

namespace detail
{
void installWriteFaultHandler()
{
    if (installed)
    {
        return;
    }
    installed = true;
    struct sigaction sa = {};
    sa.sa_sigaction = onSignal;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    {
        sigaction(kSignals[i], &sa, &previous[i]);
    }
}
} // namespace detail

void reportCrashes(const char* prefix, int status)
{
    crashPrefix = prefix;
    crashStatus = status;
    reporting = true;
    installed = false; // again: a library may have put a handler of its own since
    detail::installWriteFaultHandler();
}
} // namespace vboard
