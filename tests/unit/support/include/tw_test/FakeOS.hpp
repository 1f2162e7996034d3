// Fake OSWrappers for engine unit tests (linked instead of the kernel-backed implementation).
//
// The frame-buffer semaphore is a flag, the sync queue a one-item flag; every call is counted and
// appended to the shared call log (twtest::callLog()). When the task would block (take of an
// unavailable semaphore, a wait for a sync that is not pending) or spin (OSWrappers::spinWait),
// the fake runs "the interrupt": the function set with setInterrupt, synchronously, until the
// wait is satisfied. A wait that nothing satisfies fails the test instead of hanging it (a spin
// aborts the process with a message, because the spinning caller cannot be left). While the test
// board's interrupts are disabled (setMasked) running the interrupt is itself a failure.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace twtest
{
struct FakeOSState
{
    bool semaphoreAvailable = true;
    bool vsyncPending = false;
    bool masked = false;

    int initializeCalls = 0;
    int takes = 0;
    int tryTakes = 0;
    int tryTakesSucceeded = 0;
    int gives = 0;
    int givesFromISR = 0;
    int vsyncSignals = 0;
    int vsyncDropped = 0;
    int vsyncWaits = 0;
    int spinWaits = 0;
    int taskDelays = 0;
    int lastTaskDelayMs = -1;
    int interruptsRun = 0;
};

class FakeOS
{
public:
    // Semaphore available, no sync pending, counters zero, no interrupt, call log cleared.
    static void reset();
    static FakeOSState& state();
    // What runs when the task would block or spin; one call is one interrupt.
    static void setInterrupt(std::function<void()> isr);
    static void setMasked(bool masked) { state().masked = masked; }
};

// One line per call, in order: "OS::take", "OS::tryTake", "OS::give", "OS::giveFromISR",
// "OS::signalVSync", "OS::waitForVSync", "OS::spinWait", "OS::taskDelay", "OS::initialize";
// the test board adds "HAL::disableInterrupts", "HAL::enableInterrupts", "HAL::setTFTFrameBuffer";
// the recording DMA adds "DMA::initialize", "DMA::enableAlpha", "DMA::disableAlpha",
// "DMA::setupDataCopy", "DMA::setupDataFill".
std::vector<std::string>& callLog();
void logCall(const std::string& entry);
} // namespace twtest
