// The blit queue and the engine-independent half of the 2D DMA driver.
//
// BlitOp is one rectangle copy or fill; BlitOperations are its kinds and, OR-ed together, a
// blitter's capability mask. LockFreeDMA_Queue is a single-producer (GUI task) single-consumer
// (DMA completion interrupt) ring over caller-provided storage; one entry always stays free, so
// a queue over N entries holds at most N - 1 operations. DMA_Interface feeds the hardware one
// operation at a time: the task queues and starts, each completion interrupt retires the oldest
// operation and starts the next, and the last completion gives the frame-buffer semaphore back.
// An operation the hardware cannot be programmed for is retired at once and counted. A board
// subclass supplies the capabilities and the programming of one copy or fill.
#pragma once

#include <atomic>

#include "tw/hal/Types.hpp"

namespace tw
{
enum BlitOperations : uint32
{
    BLIT_OP_COPY = 1 << 0,                         // opaque copy of frame-buffer-format pixels
    BLIT_OP_FILL = 1 << 1,                         // opaque fill with one colour
    BLIT_OP_COPY_WITH_ALPHA = 1 << 2,              // copy blended with a global alpha
    BLIT_OP_FILL_WITH_ALPHA = 1 << 3,              // fill blended with a global alpha
    BLIT_OP_COPY_WITH_TRANSPARENT_PIXELS = 1 << 4, // copy skipping a transparency key
    BLIT_OP_COPY_ARGB8888 = 1 << 5,                // 32-bit pixels with per-pixel alpha
    BLIT_OP_COPY_ARGB8888_WITH_ALPHA = 1 << 6,     // as above, also scaled by a global alpha
    BLIT_OP_COPY_A4 = 1 << 7,                      // 4-bit glyph coverage in one colour
    BLIT_OP_COPY_A8 = 1 << 8                       // 8-bit glyph coverage in one colour
};

// One unit of work. Addresses are byte addresses (3 bytes per pixel at 24 bpp); counts and
// strides are in pixels.
struct BlitOp
{
    BlitOp()
        : operation(0), pSrc(nullptr), pDst(nullptr), nSteps(0), nLoops(0), srcLoopStride(0),
          dstLoopStride(0), color(), alpha(0)
    {
    }

    uint32 operation;     // exactly one BlitOperations value
    const uint16* pSrc;   // first source pixel; null for fills
    uint16* pDst;         // first destination pixel inside the draw buffer
    uint16 nSteps;        // pixels per line
    uint16 nLoops;        // lines
    uint16 srcLoopStride; // source pitch; 0 for fills
    uint16 dstLoopStride; // destination pitch (the frame buffer width)
    colortype color;      // fill or glyph colour
    uint8 alpha;          // global alpha, 255 = opaque
};

class DMA_Queue
{
public:
    virtual bool isEmpty() const = 0;
    virtual bool isFull() const = 0;
    // Precondition: not full.
    virtual void pushCopyOf(const BlitOp& op) = 0;
    virtual ~DMA_Queue() {}
    // Precondition: not empty.
    virtual void pop() = 0;
    // The oldest operation; only meaningful when not empty.
    virtual BlitOp* first() = 0;
};

// One aligned word, written in a single store by exactly one side.
typedef volatile uint32 atomic_t;

class LockFreeDMA_Queue : public DMA_Queue
{
public:
    LockFreeDMA_Queue(BlitOp* mem, uint32 n) : q(mem), capacity(n), head(0), tail(0) {}

    virtual bool isEmpty() const { return head == tail; }
    virtual bool isFull() const
    {
        int32 d = static_cast<int32>(tail) - static_cast<int32>(head);
        if (d <= 0)
        {
            d += static_cast<int32>(capacity);
        }
        return d <= 1;
    }
    virtual void pushCopyOf(const BlitOp& op)
    {
        q[head] = op;
        // The entry must be complete in memory before the consumer can see head move past it.
        std::atomic_signal_fence(std::memory_order_release);
        head = next(head);
    }
    virtual ~LockFreeDMA_Queue() {}
    virtual void pop()
    {
        // The consumer is done with the entry before the producer may reuse it.
        std::atomic_signal_fence(std::memory_order_release);
        tail = next(tail);
    }
    virtual BlitOp* first() { return &q[tail]; }

private:
    uint32 next(uint32 index) const
    {
        uint32 n = index + 1;
        return n >= capacity ? n - capacity : n;
    }

    BlitOp* q;
    atomic_t capacity;
    atomic_t head; // next write position; advanced by the producer only
    atomic_t tail; // oldest operation; advanced by the consumer only
};

class DMA_Interface
{
public:
    virtual BlitOperations getBlitCaps() = 0;
    // GUI task only. Waits while the queue is full, then queues a copy of op and starts the
    // hardware if it is idle and allowed. The frame buffer counts as busy from here on.
    virtual void addToQueue(const BlitOp& op);
    // GUI task only. Returns when no operation is pending or running (and no CPU renderer holds
    // the frame buffer).
    virtual void flush();
    virtual void initialize() = 0;
    // Starts the oldest operation unless the queue is empty, the gate is closed or the hardware
    // is busy.
    virtual void start();
    // Completion interrupt entry; a board implementation calls executeCompleted().
    virtual void signalDMAInterrupt() = 0;
    virtual ~DMA_Interface() {}

    bool isDmaQueueEmpty() const { return queue.isEmpty(); }
    bool isDmaQueueFull() const { return queue.isFull(); }
    // Operations retired without being started because the hardware cannot do them.
    uint32 getUnprogrammedOperationCount() const { return unprogrammedOperations; }

protected:
    explicit DMA_Interface(DMA_Queue& dmaQueue)
        : queue(dmaQueue), isRunning(false), isAllowed(false), unprogrammedOperations(0)
    {
    }

    virtual void execute();
    virtual void executeCompleted();
    virtual void seedExecution();
    virtual void setupDataCopy(const BlitOp& op) = 0;
    virtual void setupDataFill(const BlitOp& op) = 0;
    virtual void enableAlpha(uint8 alpha) { (void)alpha; }
    virtual void disableAlpha() {}
    virtual void enableCopyWithTransparentPixels(uint8 transparentColor) { (void)transparentColor; }
    virtual void waitForFrameBufferSemaphore();

    DMA_Queue& queue;
    bool isRunning;          // an operation is in the hardware and has not completed
    volatile bool isAllowed; // gate: the hardware may be started

private:
    volatile uint32 unprogrammedOperations; // written by execute(), in the task or the interrupt

    friend class HAL;
};
} // namespace tw
