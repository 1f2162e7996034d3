#include "tw/hal/DMA.hpp"

#include "tw/hal/HAL.hpp"
#include "tw/hal/OSWrappers.hpp"

namespace tw
{
void DMA_Interface::addToQueue(const BlitOp& op)
{
    // The completion interrupt frees entries; the wait lets it in.
    while (queue.isFull())
    {
        OSWrappers::spinWait();
    }
    // With the LCD and DMA interrupts off, no completion can retire the last running operation
    // (and give the semaphore) between the try-take and the push.
    HAL::getInstance()->disableInterrupts();
    OSWrappers::tryTakeFrameBufferSemaphore();
    queue.pushCopyOf(op);
    seedExecution();
    HAL::getInstance()->enableInterrupts();
}

void DMA_Interface::flush()
{
    waitForFrameBufferSemaphore();
}

void DMA_Interface::start()
{
    if (queue.isEmpty() || !isAllowed || isRunning)
    {
        return;
    }
    execute();
}

void DMA_Interface::execute()
{
    // An operation the hardware cannot be programmed for would never complete, and the queue
    // would wait behind it for good: it is retired at once and counted, and the next one goes.
    while (!queue.isEmpty())
    {
        BlitOp* op = queue.first();
        // Running before the hardware starts: its completion interrupt may come at once.
        isRunning = true;
        switch (op->operation)
        {
        case BLIT_OP_COPY:
        case BLIT_OP_COPY_ARGB8888:
        case BLIT_OP_COPY_ARGB8888_WITH_ALPHA:
        case BLIT_OP_COPY_A4:
        case BLIT_OP_COPY_A8:
            disableAlpha();
            setupDataCopy(*op);
            return;
        case BLIT_OP_COPY_WITH_ALPHA:
            enableAlpha(op->alpha);
            setupDataCopy(*op);
            return;
        case BLIT_OP_FILL:
            disableAlpha();
            setupDataFill(*op);
            return;
        case BLIT_OP_FILL_WITH_ALPHA:
            enableAlpha(op->alpha);
            setupDataFill(*op);
            return;
        default:
            break;
        }
        isRunning = false;
        queue.pop();
        unprogrammedOperations = unprogrammedOperations + 1;
    }
    // Whoever empties the queue frees the frame buffer; the interrupt variant never blocks, so the
    // task may use it as well.
    OSWrappers::giveFrameBufferSemaphoreFromISR();
}

void DMA_Interface::executeCompleted()
{
    if (!queue.isEmpty() && isRunning)
    {
        queue.pop();
        isRunning = false;
    }
    if (queue.isEmpty())
    {
        OSWrappers::giveFrameBufferSemaphoreFromISR();
    }
    else
    {
        // Back to back, without consulting the gate.
        execute();
    }
}

void DMA_Interface::seedExecution()
{
    start();
}

void DMA_Interface::waitForFrameBufferSemaphore()
{
    OSWrappers::takeFrameBufferSemaphore();
    OSWrappers::giveFrameBufferSemaphore();
}
} // namespace tw
