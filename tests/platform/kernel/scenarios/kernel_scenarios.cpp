// The kernel scenarios and their expected logs. Plain C++ without the standard library, so that
// the same bodies build for the virtual core and for the Cortex-M4F test images.
#include "kernel_scenarios.hpp"

#include <stdarg.h>
#include <string.h>

#include "FreeRTOS.h"
#include "cmsis_os.h"
#include "core_cm4.h"
#include "queue.h"
#include "semphr.h"
#include "task.h"

volatile uint32_t kscenPendSvTaken = 0;

namespace kscen
{
namespace
{
// The scenarios' interrupt: a device line with no peripheral behind it, raised by set-pending only
// (from a task, or from the tick when a scenario asks for it N ms ahead).
constexpr IRQn_Type kIrq = EXTI0_IRQn;

void (*irqHandler)() = nullptr;
volatile uint32_t sysTicks = 0;
volatile uint32_t idleTicks = 0;      // ticks that found the idle task running
volatile uint32_t raiseCountdown = 0; // ticks until the scenario interrupt is raised; 0: none

// What HAL_Init does for the kernel: 4 bits of pre-emption priority, no sub-priority.
void boardBasics()
{
    NVIC_SetPriorityGrouping(3);
}

void isrAt(uint32_t priority, void (*handler)())
{
    irqHandler = handler;
    NVIC_SetPriority(kIrq, priority);
    NVIC_EnableIRQ(kIrq);
}

// The tick is 1 ms: the interrupt comes with the ms-th tick from now.
void raiseAfterMs(uint32_t ms)
{
    raiseCountdown = ms;
}

constexpr uint32_t kStackWords = 384; // room for the log's formatting and an FPU frame

TaskHandle_t spawn(const char* name, UBaseType_t priority, void (*entry)(void*), void* argument = nullptr)
{
    TaskHandle_t h = nullptr;
    if (xTaskCreate(entry, name, kStackWords, argument, priority, &h) != pdPASS)
    {
        kport::note("could not create %s", name);
    }
    return h;
}

unsigned tick()
{
    return static_cast<unsigned>(xTaskGetTickCount());
}

// Milliseconds since the scenario started, from the core's cycle count, independent of the tick.
unsigned ms()
{
    return static_cast<unsigned>(kport::cycles() / (SystemCoreClock / 1000u));
}

const char* yes(bool b)
{
    return b ? "yes" : "no";
}

[[noreturn]] void blockForEver()
{
    for (;;)
    {
        vTaskDelay(portMAX_DELAY);
    }
}

// ---- Scheduling --------------------------------------------------------------------------------------

SemaphoreHandle_t never;

void highestReadyRunsFirst()
{
    boardBasics();
    never = xSemaphoreCreateBinary();
    spawn("L", 1,
          [](void*)
          {
              kport::note("L runs at tick %u", tick());
              xSemaphoreTake(never, portMAX_DELAY);
              kport::note("L must not wake");
              blockForEver();
          });
    spawn("H", 3,
          [](void*)
          {
              kport::note("H runs at tick %u", tick());
              vTaskDelay(2);
              kport::note("H back at tick %u (%u ms), idle saw %u ticks", tick(), ms(),
                          static_cast<unsigned>(idleTicks));
              kport::finish();
          });
    spawn("M", 2,
          [](void*)
          {
              kport::note("M runs at tick %u", tick());
              vTaskDelay(1);
              kport::note("M back at tick %u (%u ms), idle saw %u ticks", tick(), ms(),
                          static_cast<unsigned>(idleTicks));
              xSemaphoreTake(never, portMAX_DELAY);
              blockForEver();
          });
    vTaskStartScheduler();
}

void equalPrioritiesTakeTurns()
{
    boardBasics();
    auto worker = [](void* name)
    {
        for (int i = 0; i < 3; ++i)
        {
            const TickType_t t = xTaskGetTickCount();
            kport::note("%s at tick %u", static_cast<const char*>(name), static_cast<unsigned>(t));
            while (xTaskGetTickCount() == t)
            {
                portSPIN_WAIT();
            }
        }
        if (*static_cast<const char*>(name) == 'B')
        {
            kport::finish();
        }
        blockForEver();
    };
    spawn("A", 2, worker, const_cast<char*>("A"));
    spawn("B", 2, worker, const_cast<char*>("B"));
    vTaskStartScheduler();
}

// A running task loses the processor the moment an interrupt readies a more urgent one.
volatile bool preempted = false;
volatile bool lowSpinning = false;
SemaphoreHandle_t wake;
TaskHandle_t lowTask;

void preemptionByPriority()
{
    boardBasics();
    wake = xSemaphoreCreateBinary();
    isrAt(9,
          []
          {
              BaseType_t woken = pdFALSE;
              const bool lowRunning = xTaskGetCurrentTaskHandle() == lowTask;
              xSemaphoreGiveFromISR(wake, &woken);
              kport::note("ISR at tick %u: interrupts L %s, woken %d", tick(), yes(lowRunning),
                          static_cast<int>(woken));
              portYIELD_FROM_ISR(woken);
          });
    lowTask = spawn("L", 1,
                    [](void*)
                    {
                        kport::note("L spins");
                        raiseAfterMs(2);
                        lowSpinning = true;
                        while (!preempted)
                        {
                            portSPIN_WAIT();
                        }
                        lowSpinning = false;
                        kport::note("L sees H's flag at tick %u", tick());
                        kport::finish();
                    });
    spawn("H", 2,
          [](void*)
          {
              kport::note("H waits");
              xSemaphoreTake(wake, portMAX_DELAY);
              kport::note("H runs at tick %u while L spins: %s", tick(), yes(lowSpinning));
              preempted = true;
              blockForEver();
          });
    vTaskStartScheduler();
}

// ---- CMSIS-RTOS layer ----------------------------------------------------------------------------

void threadEntry(void const*)
{
    blockForEver();
}
osThreadDef(defaultTask, threadEntry, osPriorityNormal, 0, 4096);

void cmsisPriorityMapping()
{
    const osPriority priorities[] = {osPriorityIdle,    osPriorityLow,         osPriorityBelowNormal,
                                     osPriorityNormal,  osPriorityAboveNormal, osPriorityHigh,
                                     osPriorityRealtime};
    for (osPriority p : priorities)
    {
        const osThreadDef_t def = {const_cast<char*>("t"), threadEntry, p, 0, 128};
        osThreadId id = osThreadCreate(&def, nullptr);
        kport::note("%d -> %u", static_cast<int>(p), static_cast<unsigned>(uxTaskPriorityGet(id)));
    }
    const size_t before = xPortGetFreeHeapSize();
    osThreadId id = osThreadCreate(osThread(defaultTask), nullptr);
    kport::note("%s at %u, %s", pcTaskGetName(id), static_cast<unsigned>(uxTaskPriorityGet(id)),
                before - xPortGetFreeHeapSize() >= 4096 * 4 ? "stack from the heap" : "stack missing");
    kport::finish();
}

void cmsisDelayCountsTicks()
{
    boardBasics();
    const osThreadDef_t def = {
        const_cast<char*>("delayer"),
        [](void const*)
        {
            static const uint32_t delays[] = {1u, 2u, 5u, 10u};
            for (uint32_t n : delays)
            {
                const uint32_t ticks = sysTicks;
                const uint32_t start = kport::cycles();
                osDelay(n);
                const uint32_t perMs = SystemCoreClock / 1000u;
                kport::note("osDelay(%u): %u SysTicks, %u ms", static_cast<unsigned>(n),
                            static_cast<unsigned>(sysTicks - ticks),
                            static_cast<unsigned>((kport::cycles() - start + perMs / 2) / perMs));
            }
            kport::finish();
        },
        osPriorityNormal, 0, kStackWords};
    osThreadCreate(&def, nullptr);
    osKernelStart();
}

// ---- Queues --------------------------------------------------------------------------------------------

QueueHandle_t queue;
uint8_t nextItem = 1;

void queueLengthOneFromIsr()
{
    boardBasics();
    queue = xQueueCreate(1, 1);
    isrAt(9,
          []
          {
              for (int i = 0; i < 2; ++i)
              {
                  BaseType_t woken = pdFALSE;
                  const uint8_t item = nextItem++;
                  const BaseType_t r = xQueueSendFromISR(queue, &item, &woken);
                  kport::note("ISR send %u: %s, woken %d", item, r == pdPASS ? "pass" : "full",
                              static_cast<int>(woken));
                  portYIELD_FROM_ISR(woken);
                  if (r == pdPASS && woken)
                  {
                      break;
                  }
              }
          });
    spawn("rx", 3,
          [](void*)
          {
              uint8_t got = 0;
              const unsigned before = tick();
              const BaseType_t r = xQueueReceive(queue, &got, 0);
              kport::note("empty, zero wait: %s, ticks waited %u", r == pdPASS ? "got one" : "nothing",
                          tick() - before);
              NVIC_SetPendingIRQ(kIrq);
              kport::note("waiting %u", static_cast<unsigned>(uxQueueMessagesWaiting(queue)));
              xQueueReceive(queue, &got, 0);
              kport::note("received %u", got);
              raiseAfterMs(5);
              xQueueReceive(queue, &got, portMAX_DELAY);
              kport::note("infinite wait received %u at %u ms", got, ms());
              kport::finish();
          });
    vTaskStartScheduler();
}

void queueReceiveTimesOut()
{
    boardBasics();
    queue = xQueueCreate(1, 4);
    spawn("rx", 3,
          [](void*)
          {
              uint32_t got = 0;
              const BaseType_t r = xQueueReceive(queue, &got, 7);
              kport::note("%s at tick %u", r == pdPASS ? "received" : "timed out", tick());
              kport::finish();
          });
    vTaskStartScheduler();
}

// ---- Binary semaphores ---------------------------------------------------------------------------------

SemaphoreHandle_t sem;
TaskHandle_t taker;
uint32_t pendSvAtIsrEnd;

void semaphoreGiveFromIsrSwitchesThroughPendSV()
{
    boardBasics();
    sem = xSemaphoreCreateBinary();
    isrAt(9,
          []
          {
              BaseType_t woken = pdFALSE;
              xSemaphoreGiveFromISR(sem, &woken);
              portYIELD_FROM_ISR(woken);
              kport::note("ISR ends: woken %d, running %s, PendSV pending %d", static_cast<int>(woken),
                          xTaskGetCurrentTaskHandle() == taker ? "taker" : "idle",
                          (SCB->ICSR & SCB_ICSR_PENDSVSET_Msk) != 0 ? 1 : 0);
              pendSvAtIsrEnd = kscenPendSvTaken;
          });
    taker = spawn("taker", 3,
                  [](void*)
                  {
                      auto show = [](const char* what, BaseType_t r)
                      { kport::note("%s: %s", what, r == pdPASS ? "pass" : "fail"); };
                      show("take new", xSemaphoreTake(sem, 0));
                      show("give", xSemaphoreGive(sem));
                      show("give again", xSemaphoreGive(sem));
                      show("take", xSemaphoreTake(sem, 0));
                      const unsigned before = tick();
                      show("take taken", xSemaphoreTake(sem, 0));
                      kport::note("ticks waited %u", tick() - before);
                      raiseAfterMs(3);
                      xSemaphoreTake(sem, portMAX_DELAY);
                      kport::note("taker woke at %u ms in thread mode %d, PendSV since ISR end %u", ms(),
                                  __get_IPSR() == 0 ? 1 : 0,
                                  static_cast<unsigned>(kscenPendSvTaken - pendSvAtIsrEnd));
                      kport::finish();
                  });
    vTaskStartScheduler();
}

// ---- Waiters in priority order --------------------------------------------------------------------

// Five tasks block on one object in this order; the waker, more urgent than all of them, then
// releases the object once per tick, so that each release wakes exactly one waiter, which logs
// itself. The most urgent waiter must wake first, and among equals the one that waited longest.
struct Waiter
{
    const char* name;
    UBaseType_t priority;
};
const Waiter kWaiters[] = {{"low", 1}, {"high-1", 3}, {"mid-1", 2}, {"high-2", 3}, {"mid-2", 2}};
constexpr unsigned kWaiterCount = sizeof kWaiters / sizeof kWaiters[0];

enum class WaitOn
{
    SemaphoreTake, // waiters take a binary semaphore, the waker gives it
    QueueReceive,  // waiters receive from an empty queue, the waker sends
    QueueSend,     // waiters send into a full queue (with a time limit), the waker receives
};
WaitOn waitOn;
QueueHandle_t waitObject;

void waiterEntry(void* argument)
{
    const Waiter& w = *static_cast<const Waiter*>(argument);
    uint8_t item = 0;
    switch (waitOn)
    {
    case WaitOn::SemaphoreTake:
        xSemaphoreTake(waitObject, portMAX_DELAY);
        kport::note("%s takes", w.name);
        break;
    case WaitOn::QueueReceive:
        xQueueReceive(waitObject, &item, portMAX_DELAY);
        kport::note("%s receives %u", w.name, static_cast<unsigned>(item));
        break;
    case WaitOn::QueueSend:
        item = static_cast<uint8_t>(&w - kWaiters);
        kport::note("%s sends: %s", w.name,
                    xQueueSend(waitObject, &item, 500) == pdPASS ? "pass" : "timed out");
        break;
    }
    blockForEver();
}

void wakerEntry(void*)
{
    uint8_t item = 0;
    if (waitOn == WaitOn::QueueSend)
    {
        xQueueSend(waitObject, &item, 0); // full: every sender blocks
    }
    for (const Waiter& w : kWaiters)
    {
        spawn(w.name, w.priority, waiterEntry, const_cast<Waiter*>(&w));
        vTaskDelay(1); // the new waiter runs and blocks
    }
    for (unsigned i = 1; i <= kWaiterCount; ++i)
    {
        switch (waitOn)
        {
        case WaitOn::SemaphoreTake:
            xSemaphoreGive(waitObject);
            break;
        case WaitOn::QueueReceive:
            item = static_cast<uint8_t>(i);
            xQueueSend(waitObject, &item, 0);
            break;
        case WaitOn::QueueSend:
            xQueueReceive(waitObject, &item, 0);
            break;
        }
        vTaskDelay(1); // the woken waiter runs
    }
    kport::finish();
}

void waitersWokenInPriorityOrder(WaitOn on)
{
    boardBasics();
    waitOn = on;
    waitObject = on == WaitOn::SemaphoreTake ? xSemaphoreCreateBinary() : xQueueCreate(1, 1);
    spawn("waker", 4, wakerEntry);
    vTaskStartScheduler();
}

// ---- Critical sections ---------------------------------------------------------------------------------

void criticalSectionMasksKernelPriorities()
{
    boardBasics();
    isrAt(0, [] { kport::note("  interrupt"); });
    spawn("t", 3,
          [](void*)
          {
              static const uint32_t priorities[] = {0u, 4u, 5u, 9u, 15u};
              for (uint32_t priority : priorities)
              {
                  NVIC_SetPriority(kIrq, priority);
                  kport::note("priority %u", static_cast<unsigned>(priority));
                  taskENTER_CRITICAL();
                  taskENTER_CRITICAL(); // nesting: only the outer exit unmasks
                  NVIC_SetPendingIRQ(kIrq);
                  taskEXIT_CRITICAL();
                  kport::note("  inner exit");
                  taskEXIT_CRITICAL();
                  kport::note("  outer exit");
              }
              kport::finish();
          });
    vTaskStartScheduler();
}

// ---- Floating point across preemption ------------------------------------------------------------------

// Eight sums kept live across calls sit in the callee-saved FPU registers (s16-s31), the step's
// own arithmetic in the scratch ones (s0-s15): a switch that loses either half changes the result.
__attribute__((noinline)) float fpuStep(float x, float k)
{
    return x * k + 0.25f;
}

__attribute__((noinline)) float fpuChain(float seed, int rounds, void (*between)())
{
    float a = seed, b = seed + 1.0f, c = seed + 2.0f, d = seed + 3.0f;
    float e = seed * 0.5f, f = seed * 0.25f, g = seed * 0.125f, h = seed * 0.0625f;
    for (int i = 0; i < rounds; ++i)
    {
        a = fpuStep(a, 0.5f);
        b = fpuStep(b, 0.75f) + a * 0.125f;
        c = fpuStep(c, 0.875f) - b * 0.0625f;
        d = fpuStep(d, 0.9375f) + c * 0.03125f;
        e = fpuStep(e, 0.625f) + d;
        f = fpuStep(f, 0.375f) - e * 0.5f;
        g = fpuStep(g, 0.3125f) + f * 0.25f;
        h = fpuStep(h, 0.1875f) + g * 1.5f;
        if (between != nullptr)
        {
            between();
        }
    }
    return a + b * 3.0f + c * 5.0f + d * 7.0f + e * 11.0f + f * 13.0f + g * 17.0f + h * 19.0f;
}

bool sameBits(float x, float y)
{
    uint32_t a;
    uint32_t b;
    memcpy(&a, &x, sizeof a);
    memcpy(&b, &y, sizeof b);
    return a == b;
}

constexpr int kHighRounds = 20;
constexpr int kLowRounds = 40;
float highReference;
float lowReference;
volatile int highRoundsDone = 0;
volatile bool highFinished = false;

void fpuContextOfTwoTasks()
{
    boardBasics();
    // Without preemption, before the scheduler runs.
    highReference = fpuChain(3.0f, kHighRounds, nullptr);
    lowReference = fpuChain(1.0f, kLowRounds, nullptr);
    spawn("H", 2,
          [](void*)
          {
              // Blocks once a round with its sums in FPU registers; L runs meanwhile.
              const float r = fpuChain(3.0f, kHighRounds,
                                       []
                                       {
                                           highRoundsDone = highRoundsDone + 1;
                                           vTaskDelay(1);
                                       });
              kport::note("H: %d rounds with a delay each, result equal to the reference: %s", kHighRounds,
                          yes(sameBits(r, highReference)));
              highFinished = true;
              blockForEver();
          });
    spawn("L", 1,
          [](void*)
          {
              // Computes without pause (a busy-wait turn is a delivery point on the host) while H
              // preempts it at each tick, until H has reported.
              bool allEqual = true;
              bool preemptedMidChain = false;
              int done;
              do
              {
                  done = highRoundsDone;
                  const float r = fpuChain(1.0f, kLowRounds, [] { portSPIN_WAIT(); });
                  allEqual = allEqual && sameBits(r, lowReference);
                  preemptedMidChain = preemptedMidChain || highRoundsDone != done;
              } while (!highFinished);
              kport::note("L: preempted by H mid-computation: %s, every result equal to the reference: %s",
                          yes(preemptedMidChain), yes(allEqual));
              kport::finish();
          });
    vTaskStartScheduler();
}

// ---- Task stacks ------------------------------------------------------------------------------------------

// The procedure-call standard keeps the stack 8-byte aligned at every call, and code relies on it
// without checking: 64-bit variadic arguments are read from an address aligned up to 8, so a task
// started on a misaligned stack reads them from the wrong words.
__attribute__((noinline)) bool variadicIntact(int count, ...)
{
    va_list ap;
    va_start(ap, count);
    bool intact = true;
    for (int i = 1; i <= count; ++i)
    {
        intact = intact && va_arg(ap, uint64_t) == 0x0101010101010101ull * static_cast<uint64_t>(i);
    }
    va_end(ap);
    return intact;
}

void reportStack(const char* who)
{
    kport::note("%s: 64-bit variadic arguments intact %s", who,
                yes(variadicIntact(3, 0x0101010101010101ull, 0x0202020202020202ull, 0x0303030303030303ull)));
}

void taskStacksAligned()
{
    boardBasics();
    spawn("first", 2,
          [](void*)
          {
              reportStack("first task");
              blockForEver();
          });
    spawn("second", 1,
          [](void*)
          {
              reportStack("second task");
              kport::finish();
          });
    vTaskStartScheduler();
}

// ---- Heap ------------------------------------------------------------------------------------------------

void heapServesStacksAndReportsExhaustion()
{
    const size_t total = xPortGetFreeHeapSize();
    kport::note("total %u", static_cast<unsigned>(total));
    TaskHandle_t big = nullptr;
    xTaskCreate([](void*) {}, "big", 4096, nullptr, 3, &big);
    const size_t used = total - xPortGetFreeHeapSize();
    kport::note("4096-word task uses %s",
                used > 4096 * 4 && used < 4096 * 4 + 256 ? "its stack and a control block" : "?");
    const size_t left = xPortGetFreeHeapSize();
    TaskHandle_t none = nullptr;
    const BaseType_t r = xTaskCreate([](void*) {}, "huge", 8000, nullptr, 3, &none);
    kport::note(
        "too big: %s, handle %s, heap %s", r == errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY ? "refused" : "created",
        none == nullptr ? "untouched" : "written", xPortGetFreeHeapSize() == left ? "unchanged" : "changed");
    // The firmware's own objects fit beside the GUI task: idle task, semaphore, queue.
    kport::note("firmware objects: %s",
                xSemaphoreCreateBinary() != nullptr && xQueueCreate(1, 1) != nullptr &&
                        xTaskCreate([](void*) {}, "idle-sized", configMINIMAL_STACK_SIZE, nullptr, 0,
                                    nullptr) == pdPASS
                    ? "fit"
                    : "do not fit");
    void* rest = pvPortMalloc(xPortGetFreeHeapSize() - 8); // all of it, less the block header
    kport::note("heap can run dry: %s", rest != nullptr && pvPortMalloc(8) == nullptr ? "null" : "?");
    kport::finish();
}
} // namespace

void sysTickEntry()
{
    sysTicks = sysTicks + 1;
    if (xTaskGetCurrentTaskHandle() == xTaskGetIdleTaskHandle())
    {
        idleTicks = idleTicks + 1;
    }
    xPortSysTickHandler();
    if (raiseCountdown != 0)
    {
        raiseCountdown = raiseCountdown - 1;
        if (raiseCountdown == 0)
        {
            NVIC_SetPendingIRQ(kIrq);
        }
    }
}

void scenarioIrqEntry()
{
    if (irqHandler != nullptr)
    {
        irqHandler();
    }
}

const Scenario kScenarios[] = {
    {"highest_ready_first",
     highestReadyRunsFirst,
     {"H runs at tick 0", "M runs at tick 0", "L runs at tick 0", "M back at tick 1 (1 ms), idle saw 1 ticks",
      "H back at tick 2 (2 ms), idle saw 2 ticks"}},
    // B was created last, so it starts; every tick hands the processor to the other one.
    {"equal_priorities_take_turns",
     equalPrioritiesTakeTurns,
     {"B at tick 0", "A at tick 1", "B at tick 2", "A at tick 3", "B at tick 4", "A at tick 5"}},
    {"preemption_by_priority",
     preemptionByPriority,
     {"H waits", "L spins", "ISR at tick 2: interrupts L yes, woken 1", "H runs at tick 2 while L spins: yes",
      "L sees H's flag at tick 2"}},
    {"cmsis_priority_mapping",
     cmsisPriorityMapping,
     {"-3 -> 0", "-2 -> 1", "-1 -> 2", "0 -> 3", "1 -> 4", "2 -> 5", "3 -> 6",
      "defaultTask at 3, stack from the heap"}},
    // Whole milliseconds of the cycle count: the first delay starts just after tick 0.
    {"cmsis_delay_counts_ticks",
     cmsisDelayCountsTicks,
     {"osDelay(1): 1 SysTicks, 1 ms", "osDelay(2): 2 SysTicks, 2 ms", "osDelay(5): 5 SysTicks, 5 ms",
      "osDelay(10): 10 SysTicks, 10 ms"}},
    {"queue_length_one_from_isr",
     queueLengthOneFromIsr,
     {"empty, zero wait: nothing, ticks waited 0", "ISR send 1: pass, woken 0", "ISR send 2: full, woken 0",
      "waiting 1", "received 1", "ISR send 3: pass, woken 1", "infinite wait received 3 at 5 ms"}},
    {"queue_receive_times_out", queueReceiveTimesOut, {"timed out at tick 7"}},
    {"semaphore_give_from_isr",
     semaphoreGiveFromIsrSwitchesThroughPendSV,
     {"take new: fail", "give: pass", "give again: fail", "take: pass", "take taken: fail", "ticks waited 0",
      "ISR ends: woken 1, running idle, PendSV pending 1",
      "taker woke at 3 ms in thread mode 1, PendSV since ISR end 1"}},
    // Waiters blocked in the order low, high-1, mid-1, high-2, mid-2.
    {"semaphore_waiters_by_priority",
     [] { waitersWokenInPriorityOrder(WaitOn::SemaphoreTake); },
     {"high-1 takes", "high-2 takes", "mid-1 takes", "mid-2 takes", "low takes"}},
    {"queue_receivers_by_priority",
     [] { waitersWokenInPriorityOrder(WaitOn::QueueReceive); },
     {"high-1 receives 1", "high-2 receives 2", "mid-1 receives 3", "mid-2 receives 4", "low receives 5"}},
    {"queue_senders_by_priority",
     [] { waitersWokenInPriorityOrder(WaitOn::QueueSend); },
     {"high-1 sends: pass", "high-2 sends: pass", "mid-1 sends: pass", "mid-2 sends: pass",
      "low sends: pass"}},
    // Priorities 0 and 4 are more urgent than the kernel's mask; 5 to 15 wait for the outer exit.
    {"critical_section_basepri",
     criticalSectionMasksKernelPriorities,
     {"priority 0",   "  interrupt",  "  inner exit", "  outer exit", "priority 4",
      "  interrupt",  "  inner exit", "  outer exit", "priority 5",   "  inner exit",
      "  interrupt",  "  outer exit", "priority 9",   "  inner exit", "  interrupt",
      "  outer exit", "priority 15",  "  inner exit", "  interrupt",  "  outer exit"}},
    {"fpu_context_of_two_tasks",
     fpuContextOfTwoTasks,
     {"H: 20 rounds with a delay each, result equal to the reference: yes",
      "L: preempted by H mid-computation: yes, every result equal to the reference: yes"}},
    // The first task starts through the supervisor call, the second by a PendSV switch.
    {"task_stacks_aligned",
     taskStacksAligned,
     {"first task: 64-bit variadic arguments intact yes",
      "second task: 64-bit variadic arguments intact yes"}},
    {"heap",
     heapServesStacksAndReportsExhaustion,
     {"total 32768", "4096-word task uses its stack and a control block",
      "too big: refused, handle untouched, heap unchanged", "firmware objects: fit",
      "heap can run dry: null"}},
};
const unsigned kScenarioCount = sizeof kScenarios / sizeof kScenarios[0];

const Scenario* find(const char* name)
{
    for (const Scenario& s : kScenarios)
    {
        if (strcmp(s.name, name) == 0)
        {
            return &s;
        }
    }
    return nullptr;
}
} // namespace kscen
