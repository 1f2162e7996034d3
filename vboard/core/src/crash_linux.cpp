// The one crash handler: a fatal signal ends the run with one line that names it and the virtual
// time, and the status its installer chose (a firmware fault on the simulator, an error of its own
// on the emulator), instead of a bare signal.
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

void onCrash(int signo)
{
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

void reportCrashes(const char* prefix, int status)
{
    crashPrefix = prefix;
    crashStatus = status;
    struct sigaction sa = {};
    sa.sa_handler = onCrash;
    sigemptyset(&sa.sa_mask);
    for (int signo : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
    {
        sigaction(signo, &sa, nullptr);
    }
}
} // namespace vboard
