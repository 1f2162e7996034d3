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
    isRunning = true;
    BlitOp* op = queue.first();
    switch (op->operation)
    {
    case BLIT_OP_COPY:
    case BLIT_OP_COPY_ARGB8888:
    case BLIT_OP_COPY_ARGB8888_WITH_ALPHA:
    case BLIT_OP_COPY_A4:
    case BLIT_OP_COPY_A8:
        disableAlpha();
        setupDataCopy(*op);
        break;
    case BLIT_OP_COPY_WITH_ALPHA:
        enableAlpha(op->alpha);
        setupDataCopy(*op);
        break;
    case BLIT_OP_FILL:
        disableAlpha();
        setupDataFill(*op);
        break;
    case BLIT_OP_FILL_WITH_ALPHA:
        enableAlpha(op->alpha);
        setupDataFill(*op);
        break;
    default:
        // Never queued: the HAL's entry points only pass operations the blitter offers.
        break;
    }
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
