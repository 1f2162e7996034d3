// Queues and binary semaphores. Items are copied in and out; waiters are woken highest priority
// first. A blocked task is woken with no item reserved for it, so after waking it tries again
// (another task may have been faster) until its time is up.
#include <string.h>

#include "kernel_internal.hpp"
#include "queue.h"

// Implements fixed-length queues of equal-sized items as ring buffers, with semaphores as queues
// whose items have size zero. Task calls loop: inside a critical section they either copy an item
// and wake one waiter from the opposite list, or link themselves into a waiter list and yield.
// Finding the queue full or empty and joining the list share one critical section, so no wake-up
// can fall in between. Interrupt calls share the same copy helpers but never block. The separate
// count distinguishes a full ring from an empty one, since the two indexes are equal in both
// cases.
struct QueueDefinition
{
    uint8_t* storage;
    UBaseType_t length;
    UBaseType_t itemSize;
    volatile UBaseType_t count;
    UBaseType_t readIndex;  // next item to receive
    UBaseType_t writeIndex; // next free slot at the back
    uint8_t type;
    twkernel::List waitingToSend;
    twkernel::List waitingToReceive;
};

namespace
{
using twkernel::List;

// The caller holds the critical section or interrupt mask and has already checked hasRoom. For
// zero-size items neither index moves here; such a queue is nothing but its count.
void copyIn(QueueDefinition* q, const void* item, BaseType_t position)
{
    // Callers assert that only zero-size items come without a pointer.
    if (q->itemSize != 0 && item != nullptr)
    {
        UBaseType_t slot;
        if (position == queueSEND_TO_FRONT)
        {
            // Steps back to the slot before the oldest item, which makes the new item the next one
            // received. The index is unsigned, so zero is replaced by the length before
            // subtracting: with length 4, index 0 becomes 3 and index 2 becomes 1.
            q->readIndex = (q->readIndex == 0 ? q->length : q->readIndex) - 1;
            slot = q->readIndex;
        }
        else if (position == queueOVERWRITE && q->count == q->length)
        {
            // Length 1: the one item is replaced.
            slot = q->readIndex;
        }
        else
        {
            slot = q->writeIndex;
            // Wraps at the end of the ring: with length 4, index 3 goes to 0. An overwrite of an
            // empty queue also comes here, and with length 1 the index stays 0.
            q->writeIndex = (q->writeIndex + 1) % q->length;
        }
        memcpy(q->storage + slot * q->itemSize, item, q->itemSize);
    }
    // The count is already at the length only when an overwrite replaced the item; it must then
    // stay as it is.
    if (q->count < q->length)
    {
        ++q->count;
    }
}

// The caller must have seen a count above zero under the same lock, because the unsigned count
// would wrap below zero. The copy comes before the index moves, as readIndex still names the
// oldest item.
void copyOut(QueueDefinition* q, void* buffer)
{
    if (q->itemSize != 0 && buffer != nullptr)
    {
        memcpy(buffer, q->storage + q->readIndex * q->itemSize, q->itemSize);
    }
    q->readIndex = (q->readIndex + 1) % q->length;
    --q->count;
}

// An overwrite is accepted even when full, so it never waits. This relies on the senders'
// assertion that such a queue has length 1.
bool hasRoom(const QueueDefinition* q, BaseType_t position)
{
    return q->count < q->length || position == queueOVERWRITE;
}

// Shared by xQueueReceive and xQueueSemaphoreTake. Each pass of the loop tests the count afresh,
// so a task woken by its time limit still gets an item that arrived just before it ran.
BaseType_t receive(QueueDefinition* q, void* buffer, TickType_t ticksToWait)
{
    configASSERT(q != nullptr);
    configASSERT(buffer != nullptr || q->itemSize == 0);
    twkernel::TimeOut timeOut{};
    bool waiting = false;
    TickType_t remaining = ticksToWait;
    for (;;)
    {
        taskENTER_CRITICAL();
        if (q->count > 0)
        {
            copyOut(q, buffer);
            // One slot was freed, so one sender is woken. The empty test must come first because
            // wakeHighest takes the head of the list unconditionally.
            const bool yield = !q->waitingToSend.empty() && twkernel::wakeHighest(q->waitingToSend);
            taskEXIT_CRITICAL();
            if (yield)
            {
                portYIELD_WITHIN_API();
            }
            return pdPASS;
        }
        // A call with no wait returns before assertMayBlock, so polling is possible even before
        // the scheduler runs.
        if (ticksToWait == 0)
        {
            taskEXIT_CRITICAL();
            return errQUEUE_EMPTY;
        }
        // The start tick is taken once, on the first failed pass. Later passes measure from it, so
        // repeated wake-ups do not extend the wait: with a limit of 100 and a wake after 30 ticks,
        // the next wait lasts at most 70.
        if (!waiting)
        {
            twkernel::assertMayBlock();
            twkernel::startTimeOut(timeOut);
            waiting = true;
        }
        else if (twkernel::timedOut(timeOut, ticksToWait, remaining))
        {
            taskEXIT_CRITICAL();
            return errQUEUE_EMPTY;
        }
        twkernel::blockCurrentOn(q->waitingToReceive, remaining);
        taskEXIT_CRITICAL();
        // The task is already off its ready list but keeps running up to this yield. It continues
        // here once a sender or the tick has made it ready again, and then retries.
        portYIELD_WITHIN_API();
    }
}
} // namespace

extern "C" QueueHandle_t xQueueGenericCreate(const UBaseType_t uxQueueLength, const UBaseType_t uxItemSize,
                                             const uint8_t ucQueueType)
{
    configASSERT(uxQueueLength > 0);
    const size_t storageBytes = static_cast<size_t>(uxQueueLength) * uxItemSize;
    // Dividing back detects a wrapped product: with a 32-bit size_t, 65536 * 65536 gives 0, and 0
    // / 65536 is not 65536. Zero-size items are excluded to avoid dividing by zero.
    if (uxItemSize != 0 && storageBytes / uxItemSize != uxQueueLength)
    {
        return nullptr; // the size does not fit a size_t
    }
    // Rounds the header up so that the items start on an aligned offset: with a mask of 7, 77
    // bytes would become 80.
    const size_t header =
        (sizeof(QueueDefinition) + portBYTE_ALIGNMENT_MASK) & ~static_cast<size_t>(portBYTE_ALIGNMENT_MASK);
    if (storageBytes > SIZE_MAX - header)
    {
        return nullptr;
    }
    auto* memory = static_cast<uint8_t*>(pvPortMalloc(header + storageBytes));
    if (memory == nullptr)
    {
        return nullptr;
    }
    // The block is raw memory, so the fields are set one by one. Header and items share this one
    // allocation, which is why vQueueDelete frees a single pointer.
    auto* q = reinterpret_cast<QueueDefinition*>(memory);
    q->storage = memory + header;
    q->length = uxQueueLength;
    q->itemSize = uxItemSize;
    q->count = 0;
    q->readIndex = 0;
    q->writeIndex = 0;
    q->type = ucQueueType;
    // An empty list points at itself, so it must be initialised in place and the queue must not be
    // moved in memory afterwards.
    q->waitingToSend.init();
    q->waitingToReceive.init();
    return q;
}

extern "C" void vQueueDelete(QueueHandle_t xQueue)
{
    configASSERT(xQueue != nullptr);
    // Deleting a queue that tasks wait on would leave them linked into freed memory.
    configASSERT(xQueue->waitingToSend.empty() && xQueue->waitingToReceive.empty());
    vPortFree(xQueue);
}

extern "C" BaseType_t xQueueGenericSend(QueueHandle_t xQueue, const void* const pvItemToQueue,
                                        TickType_t xTicksToWait, const BaseType_t xCopyPosition)
{
    QueueDefinition* const q = xQueue;
    configASSERT(q != nullptr);
    configASSERT(pvItemToQueue != nullptr || q->itemSize == 0);
    // An overwrite skips the full test, and copyIn replaces a single slot, which is only
    // meaningful with one item.
    configASSERT(xCopyPosition != queueOVERWRITE || q->length == 1);
    twkernel::TimeOut timeOut{};
    bool waiting = false;
    TickType_t remaining = xTicksToWait;
    for (;;)
    {
        taskENTER_CRITICAL();
        if (hasRoom(q, xCopyPosition))
        {
            copyIn(q, pvItemToQueue, xCopyPosition);
            // The item stays in the queue while the receiver is made ready; the receiver fetches
            // it itself in its own loop.
            const bool yield = !q->waitingToReceive.empty() && twkernel::wakeHighest(q->waitingToReceive);
            taskEXIT_CRITICAL();
            if (yield)
            {
                portYIELD_WITHIN_API();
            }
            return pdPASS;
        }
        if (xTicksToWait == 0)
        {
            taskEXIT_CRITICAL();
            return errQUEUE_FULL;
        }
        if (!waiting)
        {
            twkernel::assertMayBlock();
            twkernel::startTimeOut(timeOut);
            waiting = true;
        }
        else if (twkernel::timedOut(timeOut, xTicksToWait, remaining))
        {
            taskEXIT_CRITICAL();
            return errQUEUE_FULL;
        }
        // The wait is for a free slot, so the task joins the senders' list, from which receive and
        // xQueueReceiveFromISR wake one task per item taken.
        twkernel::blockCurrentOn(q->waitingToSend, remaining);
        taskEXIT_CRITICAL();
        portYIELD_WITHIN_API();
    }
}

// Cannot wait, so a full queue is reported at once. A needed task switch is not made here but
// passed on through the flag and the pending yield.
extern "C" BaseType_t xQueueGenericSendFromISR(QueueHandle_t xQueue, const void* const pvItemToQueue,
                                               BaseType_t* const pxHigherPriorityTaskWoken,
                                               const BaseType_t xCopyPosition)
{
    QueueDefinition* const q = xQueue;
    configASSERT(q != nullptr);
    configASSERT(pvItemToQueue != nullptr || q->itemSize == 0);
    configASSERT(xCopyPosition != queueOVERWRITE || q->length == 1);
    portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
    BaseType_t result = errQUEUE_FULL;
    const uint32_t mask = portSET_INTERRUPT_MASK_FROM_ISR();
    if (hasRoom(q, xCopyPosition))
    {
        copyIn(q, pvItemToQueue, xCopyPosition);
        if (!q->waitingToReceive.empty() && twkernel::wakeHighest(q->waitingToReceive))
        {
            // The flag is only ever raised, never cleared, so the caller sets it to pdFALSE first
            // and may share it between several calls.
            if (pxHigherPriorityTaskWoken != nullptr)
            {
                *pxHigherPriorityTaskWoken = pdTRUE;
            }
            // Backs up the flag: if the caller does not act on it, the next xTaskIncrementTick
            // asks for the switch.
            twkernel::setYieldPending();
        }
        result = pdPASS;
    }
    portCLEAR_INTERRUPT_MASK_FROM_ISR(mask);
    return result;
}

// A give adds one to the count. A binary semaphore that is already given is full, so a second give
// returns errQUEUE_FULL and changes nothing.
extern "C" BaseType_t xQueueGiveFromISR(QueueHandle_t xQueue, BaseType_t* const pxHigherPriorityTaskWoken)
{
    configASSERT(xQueue != nullptr);
    configASSERT(xQueue->itemSize == 0);
    return xQueueGenericSendFromISR(xQueue, nullptr, pxHigherPriorityTaskWoken, queueSEND_TO_BACK);
}

extern "C" BaseType_t xQueueReceive(QueueHandle_t xQueue, void* const pvBuffer, TickType_t xTicksToWait)
{
    return receive(xQueue, pvBuffer, xTicksToWait);
}

// Taking removes one from the count; with item size zero no buffer is needed. The null check
// precedes the size check, which dereferences the handle.
extern "C" BaseType_t xQueueSemaphoreTake(QueueHandle_t xQueue, TickType_t xTicksToWait)
{
    configASSERT(xQueue != nullptr);
    configASSERT(xQueue->itemSize == 0);
    return receive(xQueue, nullptr, xTicksToWait);
}

// Mirror of the send from an interrupt: an empty queue fails at once, and a taken item frees a
// slot for one waiting sender.
extern "C" BaseType_t xQueueReceiveFromISR(QueueHandle_t xQueue, void* const pvBuffer,
                                           BaseType_t* const pxHigherPriorityTaskWoken)
{
    QueueDefinition* const q = xQueue;
    configASSERT(q != nullptr);
    configASSERT(pvBuffer != nullptr || q->itemSize == 0);
    portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
    BaseType_t result = errQUEUE_EMPTY;
    const uint32_t mask = portSET_INTERRUPT_MASK_FROM_ISR();
    if (q->count > 0)
    {
        copyOut(q, pvBuffer);
        if (!q->waitingToSend.empty() && twkernel::wakeHighest(q->waitingToSend))
        {
            if (pxHigherPriorityTaskWoken != nullptr)
            {
                *pxHigherPriorityTaskWoken = pdTRUE;
            }
            twkernel::setYieldPending();
        }
        result = pdPASS;
    }
    portCLEAR_INTERRUPT_MASK_FROM_ISR(mask);
    return result;
}

// The number is a snapshot: another task or an interrupt may change the count as soon as the
// critical section ends.
extern "C" UBaseType_t uxQueueMessagesWaiting(const QueueHandle_t xQueue)
{
    configASSERT(xQueue != nullptr);
    taskENTER_CRITICAL();
    const UBaseType_t n = xQueue->count;
    taskEXIT_CRITICAL();
    return n;
}

extern "C" UBaseType_t uxQueueMessagesWaitingFromISR(const QueueHandle_t xQueue)
{
    configASSERT(xQueue != nullptr);
    return xQueue->count;
}
