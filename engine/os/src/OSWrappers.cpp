// OSWrappers over the kernel: a one-item queue for the vertical sync, a binary semaphore for the
// frame buffer, and the optional idle-time hooks (compiled in; this firmware's kernel
// configuration has no idle hook, so nothing installs them).
#include "tw/hal/OSWrappers.hpp"

#include "FreeRTOS.h"
#include "queue.h"
#include "semphr.h"
#include "task.h"

#include "tw/hal/HAL.hpp"

namespace
{
SemaphoreHandle_t frame_buffer_sem = nullptr;
QueueHandle_t vsync_q = nullptr;
// The byte posted to and received from vsync_q; its value carries no meaning.
uint8_t dummy = 0x5A;

[[noreturn]] void haltForever()
{
    for (;;)
    {
        // Keeps the loop from being optimised away.
        __asm__ volatile("" ::: "memory");
    }
}
} // namespace

namespace tw
{
void OSWrappers::initialize()
{
    frame_buffer_sem = xSemaphoreCreateBinary();
    if (frame_buffer_sem != nullptr)
    {
        // Created empty; the frame buffer starts free.
        xSemaphoreGive(frame_buffer_sem);
    }
    vsync_q = xQueueGenericCreate(1, 1, queueQUEUE_TYPE_BASE);
}

void OSWrappers::signalVSync()
{
    if (vsync_q != nullptr)
    {
        BaseType_t higherPriorityTaskWoken = pdFALSE;
        // A sync still pending makes the queue full: this one is dropped.
        xQueueSendToBackFromISR(vsync_q, &dummy, &higherPriorityTaskWoken);
        portEND_SWITCHING_ISR(higherPriorityTaskWoken);
    }
}

void OSWrappers::waitForVSync()
{
    // A sync left over from before this frame finished is stale: wait for a fresh edge.
    xQueueReceive(vsync_q, &dummy, 0);
    xQueueReceive(vsync_q, &dummy, portMAX_DELAY);
}

void OSWrappers::takeFrameBufferSemaphore()
{
    xSemaphoreTake(frame_buffer_sem, portMAX_DELAY);
}

void OSWrappers::tryTakeFrameBufferSemaphore()
{
    xSemaphoreTake(frame_buffer_sem, 0);
}

void OSWrappers::giveFrameBufferSemaphore()
{
    xSemaphoreGive(frame_buffer_sem);
}

void OSWrappers::giveFrameBufferSemaphoreFromISR()
{
    BaseType_t higherPriorityTaskWoken = pdFALSE;
    xSemaphoreGiveFromISR(frame_buffer_sem, &higherPriorityTaskWoken);
    portEND_SWITCHING_ISR(higherPriorityTaskWoken);
}

void OSWrappers::taskDelay(uint16_t ms)
{
    // The tick is 1 ms.
    vTaskDelay(static_cast<TickType_t>(ms));
}

void OSWrappers::spinWait()
{
    portSPIN_WAIT();
}
} // namespace tw

// Called by the kernel when the idle task is switched out (p non-null) or in (p null): the GUI
// is active whenever the idle task is not running.
extern "C" BaseType_t IdleTaskHook(void* p)
{
    tw::HAL::getInstance()->setMCUActive(p != nullptr);
    return pdTRUE;
}

extern "C" void vApplicationIdleHook(void)
{
    vTaskSetApplicationTaskTag(xTaskGetIdleTaskHandle(), IdleTaskHook);
}

extern "C" void vApplicationMallocFailedHook(void)
{
    haltForever();
}

extern "C" void vApplicationStackOverflowHook(TaskHandle_t xTask, char* pcTaskName)
{
    (void)xTask;
    (void)pcTaskName;
    haltForever();
}
