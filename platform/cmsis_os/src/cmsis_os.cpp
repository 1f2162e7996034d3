// CMSIS-RTOS v1 subset over the kernel.
#include "cmsis_os.h"

namespace
{
UBaseType_t kernelPriority(osPriority priority)
{
    // Out-of-range values pass through unchanged so that xTaskCreate's priority assertion sees them.
    return static_cast<UBaseType_t>(static_cast<int32_t>(priority) - static_cast<int32_t>(osPriorityIdle));
}
} // namespace

extern "C" osThreadId osThreadCreate(const osThreadDef_t* thread_def, void* argument)
{
    configASSERT(thread_def != nullptr);
    // A depth the kernel's 16-bit parameter cannot hold would silently become a tiny stack.
    configASSERT(thread_def->stacksize <= 0xFFFFU);
    TaskHandle_t handle = nullptr;
    // The entry takes a pointer to const; the kernel passes the same pointer as a plain void*.
    const TaskFunction_t entry = reinterpret_cast<TaskFunction_t>(thread_def->pthread);
    if (xTaskCreate(entry, thread_def->name, static_cast<uint16_t>(thread_def->stacksize), argument,
                    kernelPriority(thread_def->tpriority), &handle) != pdPASS)
    {
        return nullptr;
    }
    return handle;
}

extern "C" osThreadId osThreadGetId(void)
{
    return xTaskGetCurrentTaskHandle();
}

extern "C" osStatus osKernelStart(void)
{
    vTaskStartScheduler();
    return osOK;
}

extern "C" int32_t osKernelRunning(void)
{
    return xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED ? 0 : 1;
}

extern "C" void osSystickHandler(void)
{
    if (xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED)
    {
        xPortSysTickHandler();
    }
}

extern "C" osStatus osDelay(uint32_t millisec)
{
    TickType_t ticks = millisec / portTICK_PERIOD_MS;
    vTaskDelay(ticks != 0U ? ticks : 1U);
    return osOK;
}
