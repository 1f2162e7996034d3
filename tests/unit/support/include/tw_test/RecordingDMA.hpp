// A DMA_Interface whose "hardware" records instead of drawing, over a 96-entry blit queue like the
// board's. getBlitCaps() is settable. Every operation handed to addToQueue is kept in queued; every
// one the driver logic starts (setupDataCopy / setupDataFill) in started, with the alpha calls
// around it in the shared call log. Nothing completes by itself: complete() is one completion
// interrupt (it retires the running operation and starts the next), completeAll() runs them
// until the queue is empty. The pixels are not touched.
#pragma once

#include <vector>

#include "tw/hal/DMA.hpp"

namespace twtest
{
class RecordingDMA : public tw::DMA_Interface
{
public:
    static const tw::uint32 QUEUE_CAPACITY = 96;
    // What the board's blitter offers (everything but transparent-pixel copies).
    static const tw::uint32 BOARD_CAPS = 0x1EF;

    explicit RecordingDMA(tw::uint32 caps = BOARD_CAPS);

    tw::BlitOperations getBlitCaps() override { return static_cast<tw::BlitOperations>(caps); }
    void addToQueue(const tw::BlitOp& op) override;
    void initialize() override;
    void signalDMAInterrupt() override { executeCompleted(); }

    void setBlitCaps(tw::uint32 c) { caps = c; }
    // One completion interrupt, if an operation is running; false otherwise.
    bool complete();
    // Completions until nothing runs; returns how many ran.
    int completeAll();

    bool running() const { return isRunning; }
    bool allowed() const { return isAllowed; }
    void setAllowed(bool allowed) { isAllowed = allowed; }
    tw::DMA_Queue& getQueue() { return queue; }
    tw::LockFreeDMA_Queue& lockFreeQueue() { return dmaQueue; }

    std::vector<tw::BlitOp> queued;
    std::vector<tw::BlitOp> started;
    int initializeCalls = 0;

protected:
    void setupDataCopy(const tw::BlitOp& op) override;
    void setupDataFill(const tw::BlitOp& op) override;
    void enableAlpha(tw::uint8 alpha) override;
    void disableAlpha() override;

private:
    tw::uint32 caps;
    tw::BlitOp storage[QUEUE_CAPACITY];
    tw::LockFreeDMA_Queue dmaQueue;
};
} // namespace twtest
