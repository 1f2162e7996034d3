// Queues of fixed-size items, copied in and out. Binary semaphores (semphr.h) are queues of one
// zero-size item. Task calls may block; the FromISR variants never block and report whether they
// woke a task of higher priority than the interrupted one.
#pragma once

#ifndef configMAX_PRIORITIES
#error "include FreeRTOS.h before queue.h"
#endif

#ifdef __cplusplus
extern "C"
{
#endif

    // Left incomplete here, so users hold only a handle and cannot reach into the queue.
    struct QueueDefinition;
    typedef struct QueueDefinition* QueueHandle_t;

// Values for xCopyPosition, which decides where a sent item lands. Items are received from the
// front, so sending to the back keeps first-in, first-out order.
#define queueSEND_TO_BACK ((BaseType_t)0)
#define queueSEND_TO_FRONT ((BaseType_t)1)
// Replaces the stored item even when the queue is full; meant for queues of length one.
#define queueOVERWRITE ((BaseType_t)2)

#define queueQUEUE_TYPE_BASE ((uint8_t)0U)
#define queueQUEUE_TYPE_BINARY_SEMAPHORE ((uint8_t)3U)

    // Queue and storage from the kernel heap; null when it is exhausted.
    QueueHandle_t xQueueGenericCreate(const UBaseType_t uxQueueLength, const UBaseType_t uxItemSize,
                                      const uint8_t ucQueueType);
    // Nothing may be using the queue or waiting on it, and the handle is invalid afterwards.
    void vQueueDelete(QueueHandle_t xQueue);

    // The item is copied, so the caller's buffer can be reused after the call. xTicksToWait limits
    // the wait for space: 0 returns at once, and with the 1 kHz tick 50 means 50 ms. A full queue
    // gives errQUEUE_FULL, which equals pdFALSE.
    BaseType_t xQueueGenericSend(QueueHandle_t xQueue, const void* const pvItemToQueue,
                                 TickType_t xTicksToWait, const BaseType_t xCopyPosition);
    // Set the woken flag to pdFALSE before the first call; the interrupt should request a context
    // switch at its end if it became pdTRUE. The calling interrupt's priority value must be 5 to
    // 15.
    BaseType_t xQueueGenericSendFromISR(QueueHandle_t xQueue, const void* const pvItemToQueue,
                                        BaseType_t* const pxHigherPriorityTaskWoken,
                                        const BaseType_t xCopyPosition);
    // Gives a semaphore from an interrupt. No item pointer is needed, because the items have size
    // zero.
    BaseType_t xQueueGiveFromISR(QueueHandle_t xQueue, BaseType_t* const pxHigherPriorityTaskWoken);
    // pvBuffer must have room for one full item. The received item is removed from the queue.
    BaseType_t xQueueReceive(QueueHandle_t xQueue, void* const pvBuffer, TickType_t xTicksToWait);
    BaseType_t xQueueReceiveFromISR(QueueHandle_t xQueue, void* const pvBuffer,
                                    BaseType_t* const pxHigherPriorityTaskWoken);
    // The task-side counterpart for semaphores: it waits like xQueueReceive but copies no data.
    BaseType_t xQueueSemaphoreTake(QueueHandle_t xQueue, TickType_t xTicksToWait);
    // A snapshot: other tasks or interrupts may change the count before the caller acts on it.
    UBaseType_t uxQueueMessagesWaiting(const QueueHandle_t xQueue);
    UBaseType_t uxQueueMessagesWaitingFromISR(const QueueHandle_t xQueue);

#define xQueueCreate(uxQueueLength, uxItemSize)                                                              \
    xQueueGenericCreate((uxQueueLength), (uxItemSize), queueQUEUE_TYPE_BASE)
// Expands to the same call as xQueueSendToBack, so the two are interchangeable.
#define xQueueSend(xQueue, pvItemToQueue, xTicksToWait)                                                      \
    xQueueGenericSend((xQueue), (pvItemToQueue), (xTicksToWait), queueSEND_TO_BACK)
#define xQueueSendToBack(xQueue, pvItemToQueue, xTicksToWait)                                                \
    xQueueGenericSend((xQueue), (pvItemToQueue), (xTicksToWait), queueSEND_TO_BACK)
// The item is received before those already waiting, which suits urgent messages.
#define xQueueSendToFront(xQueue, pvItemToQueue, xTicksToWait)                                               \
    xQueueGenericSend((xQueue), (pvItemToQueue), (xTicksToWait), queueSEND_TO_FRONT)
#define xQueueSendFromISR(xQueue, pvItemToQueue, pxHigherPriorityTaskWoken)                                  \
    xQueueGenericSendFromISR((xQueue), (pvItemToQueue), (pxHigherPriorityTaskWoken), queueSEND_TO_BACK)
#define xQueueSendToBackFromISR(xQueue, pvItemToQueue, pxHigherPriorityTaskWoken)                            \
    xQueueGenericSendFromISR((xQueue), (pvItemToQueue), (pxHigherPriorityTaskWoken), queueSEND_TO_BACK)
#define xQueueSendToFrontFromISR(xQueue, pvItemToQueue, pxHigherPriorityTaskWoken)                           \
    xQueueGenericSendFromISR((xQueue), (pvItemToQueue), (pxHigherPriorityTaskWoken), queueSEND_TO_FRONT)

#ifdef __cplusplus
}
#endif
