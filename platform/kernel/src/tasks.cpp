// Tasks and the scheduler: fixed-priority pre-emptive, round robin among equal priorities at each
// tick, the highest ready priority found by count-leading-zeros over a bit map.
#include <string.h>

#include <new>

#include "kernel_internal.hpp"

// Keeps every task linked in lists and picks which one runs. A task's stateItem sits in a ready
// list, a delayed list or the suspended list, while its eventItem may at the same time sit in a
// queue's waiter list. Blocking moves the current task off its ready list; wakeHighest or
// xTaskIncrementTick moves it back, and vTaskSwitchContext then selects the head of the highest
// non-empty ready list. The lists and the bit map are shared by all these steps, so task code
// changes them inside critical sections. Tasks are created first, then vTaskStartScheduler adds
// the idle task and starts the port.
struct tskTaskControlBlock
{
    volatile StackType_t* pxTopOfStack; // first member: the port's context switch uses it
    twkernel::ListItem stateItem;       // in a ready, delayed or suspended list
    twkernel::ListItem eventItem;       // in a queue's list of waiters
    // Selects the ready list and its bit, and determines the eventItem's sort key, so it must not
    // change while the task is linked.
    UBaseType_t priority;
    StackType_t* stack;  // lowest word; the stack grows down towards it
    uint16_t stackDepth; // words
    TaskHookFunction_t tag;
    char name[configMAX_TASK_NAME_LEN];
};

// Volatile because a context switch changes it behind the running code. It is null until the first
// xTaskCreate.
tskTaskControlBlock* volatile pxCurrentTCB = nullptr; // declared with C linkage in task.h

#if configUSE_IDLE_HOOK
extern "C" void vApplicationIdleHook(void);
#endif

namespace twkernel
{
namespace
{
List readyLists[configMAX_PRIORITIES];
// Two lists handle the wrap of the tick count: each stays sorted by plain comparison, and
// xTaskIncrementTick swaps the pointers when the count reaches 0.
List delayedLists[2];
List* delayed = &delayedLists[0];         // wake ticks in the current tick epoch
List* overflowDelayed = &delayedLists[1]; // wake ticks after the tick count wraps
List suspended;                           // waiting without a time limit
bool listsReady = false;

volatile TickType_t tickCount = 0;
// Holds a set bit for each priority whose ready list is not empty. addToReady and
// removeFromStateList keep the two in step; vTaskSwitchContext relies on it to find a non-empty
// list.
volatile UBaseType_t readyPriorities = 0;
volatile bool schedulerRunning = false;
// Remembers a switch requested from an interrupt until vTaskSwitchContext has run.
volatile bool yieldPending = false;
UBaseType_t taskCount = 0;
TaskHandle_t idleTask = nullptr;

// Called by each xTaskCreate but effective once: a second run would empty lists that already hold
// tasks.
void initLists()
{
    if (listsReady)
    {
        return;
    }
    for (List& l : readyLists)
    {
        l.init();
    }
    delayedLists[0].init();
    delayedLists[1].init();
    suspended.init();
    listsReady = true;
}

void addToReady(tskTaskControlBlock* tcb)
{
    portRECORD_READY_PRIORITY(tcb->priority, readyPriorities);
    readyLists[tcb->priority].pushBack(&tcb->stateItem);
}

// Takes a task out of whichever state list holds it. The container is read first because
// listRemove clears it.
void removeFromStateList(tskTaskControlBlock* tcb)
{
    List* from = tcb->stateItem.container;
    if (from == nullptr)
    {
        return;
    }
    listRemove(&tcb->stateItem);
    // The bit is cleared only when the last task of that priority leaves: with two ready tasks at
    // priority 3, removing one keeps bit 3 set.
    if (from == &readyLists[tcb->priority] && from->empty())
    {
        portRESET_READY_PRIORITY(tcb->priority, readyPriorities);
    }
}

// Must run in a critical section. The current task leaves its ready list but goes on executing
// until the caller yields.
void delayCurrent(TickType_t ticks, bool mayWaitForEver)
{
    tskTaskControlBlock* const tcb = pxCurrentTCB;
    removeFromStateList(tcb);
    // Only a wait on a queue may be endless. For vTaskDelay the same value is an ordinary, very
    // long delay.
    if (ticks == portMAX_DELAY && mayWaitForEver)
    {
        suspended.pushBack(&tcb->stateItem);
        return;
    }
    const TickType_t now = tickCount;
    // The sum may wrap, and a result below the present tick shows that it did: with 32-bit ticks,
    // 0xFFFFFFF0 + 0x20 gives 0x10, which belongs in the overflow list. The value must be stored
    // before the sorted insert compares it.
    const TickType_t wake = now + ticks;
    tcb->stateItem.value = wake;
    (wake < now ? overflowDelayed : delayed)->insertSorted(&tcb->stateItem);
}

// This task must never block, nor may the idle hook it calls: it guarantees that
// vTaskSwitchContext finds a ready task.
void idleTaskEntry(void*)
{
    for (;;)
    {
#if configIDLE_SHOULD_YIELD
        // A running task stays linked in its ready list, so a count of 1 is the idle task itself
        // and 2 or more means another task of this priority is ready.
        if (readyLists[tskIDLE_PRIORITY].count > 1)
        {
            taskYIELD();
            continue;
        }
#endif
#if configUSE_IDLE_HOOK
        vApplicationIdleHook();
#endif
        portIDLE_WAIT();
    }
}
} // namespace

// The list is a ring closed by the end marker, so inserting and removing need no null checks, even
// for an empty list.
void List::init()
{
    end.next = &end;
    end.previous = &end;
    end.container = this;
    count = 0;
}

void List::pushBack(ListItem* item)
{
    item->previous = end.previous;
    item->next = &end;
    end.previous->next = item;
    end.previous = item;
    item->container = this;
    ++count;
}

void List::insertSorted(ListItem* item)
{
    ListItem* at = end.next;
    // Equal values are passed over, so the new item goes behind them: 5 inserted into 3, 5, 8
    // lands just before the 8. Waiters of equal priority are therefore woken in order of arrival.
    while (at != &end && at->value <= item->value)
    {
        at = at->next;
    }
    item->next = at;
    item->previous = at->previous;
    at->previous->next = item;
    at->previous = item;
    item->container = this;
    ++count;
}

// The item must be in a list. Clearing the container matters, as other code tests it to learn
// whether an item is still linked.
void listRemove(ListItem* item)
{
    List* l = item->container;
    item->previous->next = item->next;
    item->next->previous = item->previous;
    item->next = nullptr;
    item->previous = nullptr;
    item->container = nullptr;
    --l->count;
}

void blockCurrentOn(List& waiters, TickType_t ticksToWait)
{
    tskTaskControlBlock* const tcb = pxCurrentTCB;
    // The lists sort upwards, so the priority is inverted to put the most urgent task at the head:
    // with 8 priorities, priority 5 gets 3 and priority 2 gets 6.
    tcb->eventItem.value = static_cast<TickType_t>(configMAX_PRIORITIES - tcb->priority);
    waiters.insertSorted(&tcb->eventItem);
    delayCurrent(ticksToWait, true);
}

// The list must not be empty. Both items are unlinked, so a pending time limit can no longer fire
// for this task. The result is true only for a strictly higher priority; an equal one waits for
// its turn.
bool wakeHighest(List& waiters)
{
    tskTaskControlBlock* const tcb = waiters.head()->owner;
    listRemove(&tcb->eventItem);
    removeFromStateList(tcb);
    addToReady(tcb);
    return tcb->priority > pxCurrentTCB->priority;
}

void setYieldPending()
{
    yieldPending = true;
}

void assertMayBlock()
{
    configASSERT(schedulerRunning);
    configASSERT(!xPortIsInsideInterrupt());
    // Callers are inside exactly one critical section of their own. With a deeper nesting, leaving
    // it would not unmask interrupts, and the task could not be switched out.
    configASSERT(criticalNesting() == 1);
}

void startTimeOut(TimeOut& t)
{
    t.start = tickCount;
}

bool timedOut(const TimeOut& t, TickType_t wait, TickType_t& remaining)
{
    if (wait == portMAX_DELAY)
    {
        remaining = portMAX_DELAY;
        return false;
    }
    // Unsigned subtraction stays right across a wrap: with 32-bit ticks, start 0xFFFFFFFE and
    // present tick 3 give 5.
    const TickType_t elapsed = tickCount - t.start;
    if (elapsed >= wait)
    {
        remaining = 0;
        return true;
    }
    // At least 1 here, since the limit was not reached: a wait of 10 with 4 elapsed leaves 6.
    remaining = wait - elapsed;
    return false;
}
} // namespace twkernel

using namespace twkernel;

extern "C" BaseType_t xTaskCreate(TaskFunction_t pxTaskCode, const char* const pcName,
                                  const uint16_t usStackDepth, void* const pvParameters,
                                  UBaseType_t uxPriority, TaskHandle_t* const pxCreatedTask)
{
    configASSERT(pxTaskCode != nullptr);
    configASSERT(uxPriority < static_cast<UBaseType_t>(configMAX_PRIORITIES));
    // The initial frame the port builds must fit in the stack (one word may go to alignment).
    configASSERT(usStackDepth > portINITIAL_FRAME_WORDS + 1);

    // Stack first, then the control block (the order the stack's growth direction favours).
    auto* stack =
        static_cast<StackType_t*>(pvPortMalloc(static_cast<size_t>(usStackDepth) * sizeof(StackType_t)));
    if (stack == nullptr)
    {
        return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
    }
    void* memory = pvPortMalloc(sizeof(tskTaskControlBlock));
    if (memory == nullptr)
    {
        vPortFree(stack);
        return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
    }
    // A known pattern in every word, so that the deepest use of the stack can be read later.
    memset(stack, tskSTACK_FILL_BYTE, static_cast<size_t>(usStackDepth) * sizeof(StackType_t));
    // The parentheses zero the block first, so both items start outside any list and the name is
    // empty when none is given.
    auto* tcb = new (memory) tskTaskControlBlock();
    tcb->priority = uxPriority;
    tcb->stack = stack;
    tcb->stackDepth = usStackDepth;
    tcb->tag = nullptr;
    if (pcName != nullptr)
    {
        // Copies at most the length minus one characters, so a longer name is cut and the last
        // byte stays free for the terminator.
        strncpy(tcb->name, pcName, configMAX_TASK_NAME_LEN - 1);
    }
    tcb->name[configMAX_TASK_NAME_LEN - 1] = '\0';
    // The lists hold items, not tasks; the owner pointer leads from a list head back to its task.
    tcb->stateItem.owner = tcb;
    tcb->eventItem.owner = tcb;

    // The stack is used from its highest word down, and the start is rounded down to the
    // alignment: 128 four-byte words at 0x20000000 give 0x200001FC, which a mask of 7 turns into
    // 0x200001F8.
    StackType_t* top = stack + (usStackDepth - 1);
    top = reinterpret_cast<StackType_t*>(reinterpret_cast<uintptr_t>(top) &
                                         ~static_cast<uintptr_t>(portBYTE_ALIGNMENT_MASK));
    tcb->pxTopOfStack = pxPortInitialiseStack(top, pxTaskCode, pvParameters);

    bool preempt = false;
    taskENTER_CRITICAL();
    initLists();
    ++taskCount;
    if (pxCurrentTCB == nullptr)
    {
        pxCurrentTCB = tcb;
    }
    else if (!schedulerRunning)
    {
        // Before the start the running task is simply the most urgent one created so far.
        if (pxCurrentTCB->priority <= uxPriority)
        {
            pxCurrentTCB = tcb;
        }
    }
    else
    {
        preempt = uxPriority > pxCurrentTCB->priority;
    }
    addToReady(tcb);
    taskEXIT_CRITICAL();

    if (pxCreatedTask != nullptr)
    {
        *pxCreatedTask = tcb;
    }
    if (preempt)
    {
        portYIELD_WITHIN_API();
    }
    return pdPASS;
}

extern "C" void vTaskStartScheduler(void)
{
    const BaseType_t created =
        xTaskCreate(idleTaskEntry, "IDLE", configMINIMAL_STACK_SIZE, nullptr, tskIDLE_PRIORITY, &idleTask);
    // The test after the assertion still stops the start if configASSERT expands to nothing.
    configASSERT(created == pdPASS);
    if (created != pdPASS)
    {
        return;
    }
    // No tick may arrive between here and the first task.
    portDISABLE_INTERRUPTS();
    tickCount = 0;
    // From here ticks are counted, tasks may block and xTaskCreate may pre-empt its caller.
    schedulerRunning = true;
    (void)xPortStartScheduler();
}

// A delay of zero just yields, giving ready tasks of equal priority a turn. Otherwise the delay
// ends at a tick boundary: a delay of 1 begun at tick 100 ends at tick 101, so it can be shorter
// than a full period.
extern "C" void vTaskDelay(const TickType_t xTicksToDelay)
{
    if (xTicksToDelay > 0)
    {
        taskENTER_CRITICAL();
        assertMayBlock();
        delayCurrent(xTicksToDelay, false);
        taskEXIT_CRITICAL();
    }
    if (schedulerRunning)
    {
        portYIELD_WITHIN_API();
    }
}

extern "C" TickType_t xTaskGetTickCount(void)
{
    return tickCount;
}

extern "C" TickType_t xTaskGetTickCountFromISR(void)
{
    portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
    return tickCount;
}

extern "C" TaskHandle_t xTaskGetIdleTaskHandle(void)
{
    // Only the scheduler's start creates it.
    configASSERT(idleTask != nullptr);
    return idleTask;
}

extern "C" TaskHandle_t xTaskGetCurrentTaskHandle(void)
{
    return pxCurrentTCB;
}

extern "C" BaseType_t xTaskGetSchedulerState(void)
{
    return schedulerRunning ? taskSCHEDULER_RUNNING : taskSCHEDULER_NOT_STARTED;
}

extern "C" UBaseType_t uxTaskPriorityGet(TaskHandle_t xTask)
{
    taskENTER_CRITICAL();
    const UBaseType_t p = (xTask != nullptr ? xTask : pxCurrentTCB)->priority;
    taskEXIT_CRITICAL();
    return p;
}

// Returns a pointer into the control block, not a copy.
extern "C" char* pcTaskGetName(TaskHandle_t xTaskToQuery)
{
    tskTaskControlBlock* tcb = xTaskToQuery != nullptr ? xTaskToQuery : pxCurrentTCB;
    configASSERT(tcb != nullptr);
    return tcb->name;
}

extern "C" UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t xTask)
{
    const tskTaskControlBlock* tcb = xTask != nullptr ? xTask : pxCurrentTCB;
    configASSERT(tcb != nullptr);
    // Words at the far end of the stack that still hold the fill pattern: never used so far.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(tcb->stack);
    const size_t bytes = static_cast<size_t>(tcb->stackDepth) * sizeof(StackType_t);
    size_t at = 0;
    // Scans upwards from the lowest address, the end that the stack reaches last. The bound stops
    // the scan on a stack that was never touched.
    while (at < bytes && p[at] == tskSTACK_FILL_BYTE)
    {
        ++at;
    }
    // A partly overwritten word counts as used: 403 untouched bytes give 100 words of four bytes.
    return static_cast<UBaseType_t>(at / sizeof(StackType_t));
}

extern "C" void vTaskSetApplicationTaskTag(TaskHandle_t xTask, TaskHookFunction_t pxHookFunction)
{
    tskTaskControlBlock* tcb = xTask != nullptr ? xTask : pxCurrentTCB;
    configASSERT(tcb != nullptr);
    taskENTER_CRITICAL();
    tcb->tag = pxHookFunction;
    taskEXIT_CRITICAL();
}

extern "C" TaskHookFunction_t xTaskGetApplicationTaskTag(TaskHandle_t xTask)
{
    tskTaskControlBlock* tcb = xTask != nullptr ? xTask : pxCurrentTCB;
    configASSERT(tcb != nullptr);
    return tcb->tag;
}

// The hook runs in the caller's context, even when the tag belongs to another task, and its result
// is passed through.
extern "C" BaseType_t xTaskCallApplicationTaskHook(TaskHandle_t xTask, void* pvParameter)
{
    tskTaskControlBlock* tcb = xTask != nullptr ? xTask : pxCurrentTCB;
    if (tcb == nullptr || tcb->tag == nullptr)
    {
        return pdFAIL;
    }
    return tcb->tag(pvParameter);
}

extern "C" BaseType_t xTaskIncrementTick(void)
{
    if (!schedulerRunning)
    {
        return pdFALSE;
    }
    bool switchDue = false;
    const TickType_t now = ++tickCount;
    // On the wrap the old list is already empty, because its wake ticks have all passed. Swapping
    // before the loop lets a task due at tick 0 wake in this same tick.
    if (now == 0)
    {
        List* t = delayed;
        delayed = overflowDelayed;
        overflowDelayed = t;
    }
    // The list is sorted, so the loop ends at the first task due later. Several tasks may be due
    // at once.
    while (!delayed->empty() && delayed->head()->value <= now)
    {
        tskTaskControlBlock* tcb = delayed->head()->owner;
        listRemove(&tcb->stateItem);
        // A task that waited on a queue with a limit is still in the waiter list; left there, a
        // later send could wake it for a wait that has ended.
        if (tcb->eventItem.container != nullptr)
        {
            listRemove(&tcb->eventItem); // the wait timed out
        }
        addToReady(tcb);
        // Unlike wakeHighest, an equal priority is enough to ask for a switch at the tick.
        switchDue = switchDue || tcb->priority >= pxCurrentTCB->priority;
    }
#if configUSE_TIME_SLICING
    switchDue = switchDue || readyLists[pxCurrentTCB->priority].count > 1;
#endif
    switchDue = switchDue || yieldPending;
    return switchDue ? pdTRUE : pdFALSE;
}

// Chooses the next task; the port then restores it from its saved stack pointer. The switched-out
// trace comes first, while pxCurrentTCB still names the old task.
extern "C" void vTaskSwitchContext(void)
{
    traceTASK_SWITCHED_OUT();
    UBaseType_t top;
    portGET_HIGHEST_PRIORITY(top, readyPriorities);
    List& l = readyLists[top];
    // Round robin: the task at the head runs and moves to the tail.
    ListItem* item = l.head();
    // Removed and re-added without touching the bit map, since the list ends up non-empty again. A
    // task alone at its priority is simply chosen once more.
    listRemove(item);
    l.pushBack(item);
    pxCurrentTCB = item->owner;
    yieldPending = false;
    traceTASK_SWITCHED_IN();
}
