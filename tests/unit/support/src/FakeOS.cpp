/*
 * Plays the OS on the caller's own thread, with one state record and one call log shared by the
 * whole process. A call that would block goes through waitUntil(), which runs the test's interrupt
 * function again and again; that function is expected to call back into signalVSync() or a
 * semaphore give, which sets the flag being waited for. A wait that fails records a test failure
 * and returns, so the code after it still runs.
 */
#include "tw_test/FakeOS.hpp"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tw/hal/OSWrappers.hpp"

namespace twtest
{
namespace
{
// More interrupts than any test needs to satisfy one wait.
const int MAX_INTERRUPTS_PER_WAIT = 100000;

// Built on first use, so it is ready even for a caller that runs during static initialisation.
std::function<void()>& interruptFn()
{
    static std::function<void()> fn;
    return fn;
}

// Runs the interrupt once; false when there is none or the board has interrupts masked.
bool runInterrupt(const char* waiter)
{
    FakeOSState& s = FakeOS::state();
    if (s.masked)
    {
        ADD_FAILURE() << waiter << " would wait for an interrupt while interrupts are disabled";
        return false;
    }
    if (!interruptFn())
    {
        ADD_FAILURE() << waiter << " would wait for ever: no interrupt set (twtest::FakeOS::setInterrupt)";
        return false;
    }
    // Counted before the call, so the function already sees its own run in the count.
    s.interruptsRun++;
    interruptFn()();
    return true;
}

// Repeats the interrupt until done() holds; false (after a test failure) if it never does.
template <class Pred>
bool waitUntil(const char* waiter, Pred done)
{
    // done() is asked first, so a wait that is already satisfied runs no interrupt at all.
    for (int i = 0; !done(); i++)
    {
        if (i == MAX_INTERRUPTS_PER_WAIT)
        {
            ADD_FAILURE() << waiter << ": " << i << " interrupts did not end the wait";
            return false;
        }
        if (!runInterrupt(waiter))
        {
            return false;
        }
    }
    return true;
}
} // namespace

FakeOSState& FakeOS::state()
{
    static FakeOSState s;
    return s;
}

void FakeOS::reset()
{
    // Assigns into the same object, so references from state() stay valid and see the fresh
    // values.
    state() = FakeOSState();
    interruptFn() = nullptr;
    callLog().clear();
}

void FakeOS::setInterrupt(std::function<void()> isr)
{
    interruptFn() = std::move(isr);
}

std::vector<std::string>& callLog()
{
    static std::vector<std::string> log;
    return log;
}

void logCall(const std::string& entry)
{
    callLog().push_back(entry);
}
} // namespace twtest

namespace tw
{
using twtest::FakeOS;
using twtest::logCall;

void OSWrappers::initialize()
{
    logCall("OS::initialize");
    FakeOS::state().initializeCalls++;
    FakeOS::state().semaphoreAvailable = true;
    FakeOS::state().vsyncPending = false;
}

void OSWrappers::signalVSync()
{
    logCall("OS::signalVSync");
    twtest::FakeOSState& s = FakeOS::state();
    s.vsyncSignals++;
    // Two signals with no wait between them leave one sync pending: vsyncSignals is 2,
    // vsyncDropped 1.
    if (s.vsyncPending)
    {
        s.vsyncDropped++;
    }
    s.vsyncPending = true;
}

void OSWrappers::waitForVSync()
{
    logCall("OS::waitForVSync");
    twtest::FakeOSState& s = FakeOS::state();
    s.vsyncWaits++;
    s.vsyncPending = false; // a stale sync is discarded
    twtest::waitUntil("waitForVSync", [&s] { return s.vsyncPending; });
    // Uses up the sync, so the next signal is not counted as dropped.
    s.vsyncPending = false;
}

void OSWrappers::takeFrameBufferSemaphore()
{
    logCall("OS::take");
    twtest::FakeOSState& s = FakeOS::state();
    s.takes++;
    twtest::waitUntil("takeFrameBufferSemaphore", [&s] { return s.semaphoreAvailable; });
    // Marked as taken even when the wait failed.
    s.semaphoreAvailable = false;
}

void OSWrappers::tryTakeFrameBufferSemaphore()
{
    logCall("OS::tryTake");
    twtest::FakeOSState& s = FakeOS::state();
    s.tryTakes++;
    // The caller gets no result; only tryTakesSucceeded tells a test which way it went.
    if (s.semaphoreAvailable)
    {
        s.tryTakesSucceeded++;
        s.semaphoreAvailable = false;
    }
}

void OSWrappers::giveFrameBufferSemaphore()
{
    logCall("OS::give");
    FakeOS::state().gives++;
    // A flag, not a count: two gives in a row still allow just one take.
    FakeOS::state().semaphoreAvailable = true;
}

void OSWrappers::giveFrameBufferSemaphoreFromISR()
{
    logCall("OS::giveFromISR");
    FakeOS::state().givesFromISR++;
    FakeOS::state().semaphoreAvailable = true;
}

void OSWrappers::taskDelay(uint16_t ms)
{
    logCall("OS::taskDelay");
    FakeOS::state().taskDelays++;
    FakeOS::state().lastTaskDelayMs = ms;
}

void OSWrappers::spinWait()
{
    logCall("OS::spinWait");
    twtest::FakeOSState& s = FakeOS::state();
    // Adds up over all spins since the last reset, so the limit below is 1,000,000 calls in total,
    // not per loop.
    s.spinWaits++;
    // The caller loops on a flag only an interrupt can change: without one it never ends.
    if (!twtest::runInterrupt("spinWait") || s.spinWaits > 10 * twtest::MAX_INTERRUPTS_PER_WAIT)
    {
        std::fprintf(stderr, "twtest::FakeOS: spinWait cannot end (see the failure above); aborting\n");
        std::abort();
    }
}
} // namespace tw
