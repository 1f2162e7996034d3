// The kernel heap: 32,768 bytes, first fit, free neighbours coalesce. Holds the tasks' stacks and
// control blocks and the queues; nothing else of the firmware allocates.
#include "FreeRTOS.h"
#include "task.h"

#include "first_fit_heap.hpp"

namespace
{
alignas(8) uint8_t ucHeap[configTOTAL_HEAP_SIZE];
twkernel::FirstFitHeap heap;

void ensureInitialised()
{
    if (!heap.initialised())
    {
        heap.init(ucHeap, sizeof ucHeap);
    }
}
} // namespace

extern "C" void* pvPortMalloc(size_t xWantedSize)
{
    taskENTER_CRITICAL();
    ensureInitialised();
    void* p = heap.allocate(xWantedSize);
    taskEXIT_CRITICAL();
    return p;
}

extern "C" void vPortFree(void* pv)
{
    if (pv == nullptr)
    {
        return;
    }
    taskENTER_CRITICAL();
    const bool ok = heap.release(pv);
    taskEXIT_CRITICAL();
    // Freeing something that is not an allocated block would corrupt the heap.
    configASSERT(ok);
}

extern "C" size_t xPortGetFreeHeapSize(void)
{
    ensureInitialised();
    return heap.freeBytes();
}

extern "C" size_t xPortGetMinimumEverFreeHeapSize(void)
{
    ensureInitialised();
    return heap.minimumEverFreeBytes();
}
