/*
 * Records blit operations while the base class does the real queueing, so tests see the driver
 * logic's own order. An operation enters queued through addToQueue() and started once the base
 * calls a setup function.
 */
#include "tw_test/RecordingDMA.hpp"

#include <string>

#include "tw_test/FakeOS.hpp"

namespace twtest
{
// The queue is a member declared after the base: the base only stores the reference.
RecordingDMA::RecordingDMA(tw::uint32 c)
    : tw::DMA_Interface(dmaQueue), caps(c), dmaQueue(storage, QUEUE_CAPACITY)
{
}

void RecordingDMA::addToQueue(const tw::BlitOp& op)
{
    // Recorded first, so queued already holds the operation if the base starts it within the call.
    queued.push_back(op);
    tw::DMA_Interface::addToQueue(op);
}

void RecordingDMA::initialize()
{
    logCall("DMA::initialize");
    initializeCalls++;
}

bool RecordingDMA::complete()
{
    if (!isRunning)
    {
        return false;
    }
    signalDMAInterrupt();
    return true;
}

int RecordingDMA::completeAll()
{
    int n = 0;
    while (complete())
    {
        n++;
    }
    return n;
}

void RecordingDMA::setupDataCopy(const tw::BlitOp& op)
{
    logCall("DMA::setupDataCopy");
    // Keeps a copy, which outlives the operation's queue slot.
    started.push_back(op);
}

void RecordingDMA::setupDataFill(const tw::BlitOp& op)
{
    logCall("DMA::setupDataFill");
    started.push_back(op);
}

void RecordingDMA::enableAlpha(tw::uint8 alpha)
{
    logCall("DMA::enableAlpha(" + std::to_string(alpha) + ")");
}

void RecordingDMA::disableAlpha()
{
    logCall("DMA::disableAlpha");
}
} // namespace twtest
