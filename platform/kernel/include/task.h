// Tasks: creation, the scheduler, delays, tick count, application tags, critical sections.
#pragma once

#ifndef configMAX_PRIORITIES
#error "include FreeRTOS.h before task.h"
#endif

#ifdef __cplusplus
extern "C"
{
#endif

    struct tskTaskControlBlock;
    typedef struct tskTaskControlBlock* TaskHandle_t;
    typedef void (*TaskFunction_t)(void*);
    typedef BaseType_t (*TaskHookFunction_t)(void*);

#define tskIDLE_PRIORITY ((UBaseType_t)0U)
// What every word of a new task's stack holds until the task first uses it.
#define tskSTACK_FILL_BYTE (0xA5U)

#define taskSCHEDULER_SUSPENDED ((BaseType_t)0)
#define taskSCHEDULER_NOT_STARTED ((BaseType_t)1)
#define taskSCHEDULER_RUNNING ((BaseType_t)2)

#define taskYIELD() portYIELD()
#define taskENTER_CRITICAL() portENTER_CRITICAL()
#define taskEXIT_CRITICAL() portEXIT_CRITICAL()
#define taskENTER_CRITICAL_FROM_ISR() portSET_INTERRUPT_MASK_FROM_ISR()
#define taskEXIT_CRITICAL_FROM_ISR(x) portCLEAR_INTERRUPT_MASK_FROM_ISR(x)
#define taskDISABLE_INTERRUPTS() portDISABLE_INTERRUPTS()
#define taskENABLE_INTERRUPTS() portENABLE_INTERRUPTS()

    // Creates a task whose stack (usStackDepth words) and control block come from the kernel heap.
    // Returns pdPASS, or errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY (the handle is then not written).
    // Task or start-up context.
    BaseType_t xTaskCreate(TaskFunction_t pxTaskCode, const char* const pcName, const uint16_t usStackDepth,
                           void* const pvParameters, UBaseType_t uxPriority,
                           TaskHandle_t* const pxCreatedTask);

    // Creates the idle task, starts the tick and runs the highest-priority ready task. Does not return
    // (it returns only if the idle task cannot be created).
    void vTaskStartScheduler(void);

    // Blocks the calling task for xTicksToDelay ticks (0: yields to equal-priority tasks). Task only.
    void vTaskDelay(const TickType_t xTicksToDelay);

    TickType_t xTaskGetTickCount(void);
    TickType_t xTaskGetTickCountFromISR(void);
    TaskHandle_t xTaskGetIdleTaskHandle(void);
    TaskHandle_t xTaskGetCurrentTaskHandle(void);
    BaseType_t xTaskGetSchedulerState(void);
    UBaseType_t uxTaskPriorityGet(TaskHandle_t xTask);
    char* pcTaskGetName(TaskHandle_t xTaskToQuery);
    // Least free stack a task has had since it was created, in words (null handle: the calling task).
    UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t xTask);

    // Application tag of a task (null handle: the calling task).
    void vTaskSetApplicationTaskTag(TaskHandle_t xTask, TaskHookFunction_t pxHookFunction);
    TaskHookFunction_t xTaskGetApplicationTaskTag(TaskHandle_t xTask);
    // Calls the task's tag with pvParameter; pdFAIL when the task has no tag.
    BaseType_t xTaskCallApplicationTaskHook(TaskHandle_t xTask, void* pvParameter);

    // ---- For the port only ----
    // The running task's control block; its first word is the task's saved stack top.
    extern struct tskTaskControlBlock* volatile pxCurrentTCB;
    // Selects the task to run next (PendSV, with the kernel's interrupts masked).
    void vTaskSwitchContext(void);
    // Advances the tick (SysTick, kernel interrupts masked); pdTRUE when a context switch is due.
    BaseType_t xTaskIncrementTick(void);

#ifdef __cplusplus
}
#endif
