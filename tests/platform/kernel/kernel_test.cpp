// The kernel and its CMSIS-RTOS layer on the virtual core. Each scenario runs in a child process
// from reset and reports what happened as lines of text.
#include <gtest/gtest.h>

#include <regex>

#include "FreeRTOS.h"
#include "cmsis_os.h"
#include "core_cm4.h"
#include "queue.h"
#include "scenario.hpp"
#include "semphr.h"
#include "task.h"
#include "vboard/core.hpp"

using twtest::finish;
using twtest::note;
using twtest::onIrq;
using twtest::runInChild;
using Lines = std::vector<std::string>;

namespace
{
constexpr IRQn_Type kIsr = EXTI0_IRQn; // a device line for the scenarios' interrupts

int idleTicks = 0;

// What HAL_Init and the firmware's handlers do: 4 bits of pre-emption priority, the kernel's
// handlers on SysTick and PendSV (counting the ticks that find the idle task running).
void boardBasics()
{
    NVIC_SetPriorityGrouping(3);
    onIrq(SysTick_IRQn,
          []
          {
              if (xTaskGetCurrentTaskHandle() == xTaskGetIdleTaskHandle())
              {
                  ++idleTicks;
              }
              xPortSysTickHandler();
          });
    onIrq(PendSV_IRQn, [] { xPortPendSVHandler(); });
}

void isrAt(uint32_t priority, std::function<void()> handler)
{
    NVIC_SetPriority(kIsr, priority);
    NVIC_EnableIRQ(kIsr);
    onIrq(kIsr, std::move(handler));
}

// Raises the scenario's interrupt after ms milliseconds of virtual time.
void raiseAfterMs(uint32_t ms)
{
    vboard::schedule(vboard::now() + static_cast<uint64_t>(ms) * 180000u, [] { vboard::raiseIrq(kIsr); });
}

TaskHandle_t spawn(const char* name, UBaseType_t priority, void (*entry)(void*))
{
    TaskHandle_t h = nullptr;
    if (xTaskCreate(entry, name, 256, nullptr, priority, &h) != pdPASS)
    {
        note("could not create %s", name);
    }
    return h;
}

unsigned tick()
{
    return static_cast<unsigned>(xTaskGetTickCount());
}
unsigned long long ms()
{
    return static_cast<unsigned long long>(vboard::nowMs());
}

void expectClean(const twtest::Outcome& out)
{
    ASSERT_TRUE(out.exited) << "killed (hang?)\n" << out.err;
    ASSERT_EQ(out.status, 0) << out.err << twtest::joined(out.log);
}

// ---- Scheduling -------------------------------------------------------------------------------------

SemaphoreHandle_t never;

TEST(Scheduling, HighestReadyRunsBlockingLetsLowerOnesRunIdleOnlyWhenNothingElseCan)
{
    const auto out = runInChild(
        []
        {
            boardBasics();
            never = xSemaphoreCreateBinary();
            spawn("L", 1,
                  [](void*)
                  {
                      note("L runs at tick %u", tick());
                      xSemaphoreTake(never, portMAX_DELAY);
                      note("L must not wake");
                  });
            spawn("H", 3,
                  [](void*)
                  {
                      note("H runs at tick %u", tick());
                      vTaskDelay(2);
                      note("H back at tick %u (%llu ms), idle saw %d ticks", tick(), ms(), idleTicks);
                      finish();
                  });
            spawn("M", 2,
                  [](void*)
                  {
                      note("M runs at tick %u", tick());
                      vTaskDelay(1);
                      note("M back at tick %u (%llu ms), idle saw %d ticks", tick(), ms(), idleTicks);
                      xSemaphoreTake(never, portMAX_DELAY);
                  });
            vTaskStartScheduler();
        });
    expectClean(out);
    EXPECT_EQ(out.log, (Lines{"H runs at tick 0", "M runs at tick 0", "L runs at tick 0",
                              "M back at tick 1 (1 ms), idle saw 1 ticks",
                              "H back at tick 2 (2 ms), idle saw 2 ticks"}));
}

TEST(Scheduling, EqualPrioritiesTakeTurnsAtEachTick)
{
    const auto out = runInChild(
        []
        {
            boardBasics();
            auto worker = [](void* name)
            {
                for (int i = 0; i < 3; ++i)
                {
                    const TickType_t t = xTaskGetTickCount();
                    note("%s at tick %u", static_cast<const char*>(name), static_cast<unsigned>(t));
                    while (xTaskGetTickCount() == t)
                    {
                        portSPIN_WAIT();
                    }
                }
                if (*static_cast<const char*>(name) == 'B')
                {
                    finish();
                }
                vTaskDelay(portMAX_DELAY);
            };
            xTaskCreate(worker, "A", 256, const_cast<char*>("A"), 2, nullptr);
            xTaskCreate(worker, "B", 256, const_cast<char*>("B"), 2, nullptr);
            vTaskStartScheduler();
        });
    expectClean(out);
    // B was created last, so it starts; every tick hands the processor to the other one.
    EXPECT_EQ(out.log, (Lines{"B at tick 0", "A at tick 1", "B at tick 2", "A at tick 3", "B at tick 4",
                              "A at tick 5"}));
}

// ---- CMSIS-RTOS layer -----------------------------------------------------------------------------

void threadEntry(void const*)
{
    vTaskDelay(portMAX_DELAY);
}
osThreadDef(defaultTask, threadEntry, osPriorityNormal, 0, 4096);

TEST(CmsisOs, PriorityIsOsPriorityMinusIdleAndTheThreadDefinitionIsUsedAsGiven)
{
    const auto out = runInChild(
        []
        {
            const osPriority priorities[] = {osPriorityIdle,    osPriorityLow,         osPriorityBelowNormal,
                                             osPriorityNormal,  osPriorityAboveNormal, osPriorityHigh,
                                             osPriorityRealtime};
            for (osPriority p : priorities)
            {
                const osThreadDef_t def = {const_cast<char*>("t"), threadEntry, p, 0, 128};
                osThreadId id = osThreadCreate(&def, nullptr);
                note("%d -> %u", static_cast<int>(p), static_cast<unsigned>(uxTaskPriorityGet(id)));
            }
            const size_t before = xPortGetFreeHeapSize();
            osThreadId id = osThreadCreate(osThread(defaultTask), nullptr);
            note("%s at %u, %s", pcTaskGetName(id), static_cast<unsigned>(uxTaskPriorityGet(id)),
                 before - xPortGetFreeHeapSize() >= 4096 * 4 ? "stack from the heap" : "stack missing");
        });
    expectClean(out);
    EXPECT_EQ(out.log, (Lines{"-3 -> 0", "-2 -> 1", "-1 -> 2", "0 -> 3", "1 -> 4", "2 -> 5", "3 -> 6",
                              "defaultTask at 3, stack from the heap"}));
}

TEST(CmsisOs, DelayReturnsAfterExactlyThatManySysTickInterrupts)
{
    const auto out = runInChild(
        []
        {
            boardBasics();
            const osThreadDef_t def = {
                const_cast<char*>("delayer"),
                [](void const*)
                {
                    for (uint32_t n : {1u, 2u, 5u, 10u})
                    {
                        const uint64_t ticks = vboard::exceptionsTaken(15);
                        const uint64_t start = vboard::now();
                        osDelay(n);
                        note("osDelay(%u): %llu SysTicks, %llu cycles", static_cast<unsigned>(n),
                             static_cast<unsigned long long>(vboard::exceptionsTaken(15) - ticks),
                             static_cast<unsigned long long>((vboard::now() - start + 90000) / 180000 *
                                                             180000));
                    }
                    finish();
                },
                osPriorityNormal, 0, 256};
            osThreadCreate(&def, nullptr);
            osKernelStart();
        });
    expectClean(out);
    // Cycles rounded to whole milliseconds: the first delay starts just after tick 0.
    EXPECT_EQ(out.log,
              (Lines{"osDelay(1): 1 SysTicks, 180000 cycles", "osDelay(2): 2 SysTicks, 360000 cycles",
                     "osDelay(5): 5 SysTicks, 900000 cycles", "osDelay(10): 10 SysTicks, 1800000 cycles"}));
}

// ---- Queues -------------------------------------------------------------------------------------------

QueueHandle_t queue;
uint8_t nextItem = 1;

TEST(Queue, LengthOneHoldsOneItemZeroWaitReturnsAtOnceInfiniteWaitEndsWithAnInterruptSend)
{
    const auto out = runInChild(
        []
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
                          note("ISR send %u: %s, woken %d", item, r == pdPASS ? "pass" : "full",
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
                      note("empty, zero wait: %s, ticks waited %u", r == pdPASS ? "got one" : "nothing",
                           tick() - before);
                      NVIC_SetPendingIRQ(kIsr);
                      note("waiting %u", static_cast<unsigned>(uxQueueMessagesWaiting(queue)));
                      xQueueReceive(queue, &got, 0);
                      note("received %u", got);
                      raiseAfterMs(5);
                      xQueueReceive(queue, &got, portMAX_DELAY);
                      note("infinite wait received %u at %llu ms", got, ms());
                      finish();
                  });
            vTaskStartScheduler();
        });
    expectClean(out);
    EXPECT_EQ(out.log, (Lines{"empty, zero wait: nothing, ticks waited 0", "ISR send 1: pass, woken 0",
                              "ISR send 2: full, woken 0", "waiting 1", "received 1",
                              "ISR send 3: pass, woken 1", "infinite wait received 3 at 5 ms"}));
}

TEST(Queue, ReceiveTimesOutAfterItsTicks)
{
    const auto out = runInChild(
        []
        {
            boardBasics();
            queue = xQueueCreate(1, 4);
            spawn("rx", 3,
                  [](void*)
                  {
                      uint32_t got = 0;
                      const BaseType_t r = xQueueReceive(queue, &got, 7);
                      note("%s at tick %u", r == pdPASS ? "received" : "timed out", tick());
                      finish();
                  });
            vTaskStartScheduler();
        });
    expectClean(out);
    EXPECT_EQ(out.log, (Lines{"timed out at tick 7"}));
}

// ---- Binary semaphores -------------------------------------------------------------------------------

SemaphoreHandle_t sem;
TaskHandle_t taker;
uint64_t pendSvAtIsrEnd;

TEST(BinarySemaphore, EmptyAtCreationNoCountingAndAGiveFromAnInterruptSwitchesThroughPendSV)
{
    const auto out = runInChild(
        []
        {
            boardBasics();
            sem = xSemaphoreCreateBinary();
            isrAt(9,
                  []
                  {
                      BaseType_t woken = pdFALSE;
                      xSemaphoreGiveFromISR(sem, &woken);
                      portYIELD_FROM_ISR(woken);
                      note("ISR ends: woken %d, running %s, PendSV pending %d", static_cast<int>(woken),
                           xTaskGetCurrentTaskHandle() == taker ? "taker" : "idle",
                           (SCB->ICSR & SCB_ICSR_PENDSVSET_Msk) != 0 ? 1 : 0);
                      pendSvAtIsrEnd = vboard::exceptionsTaken(14);
                  });
            taker =
                spawn("taker", 3,
                      [](void*)
                      {
                          auto show = [](const char* what, BaseType_t r)
                          { note("%s: %s", what, r == pdPASS ? "pass" : "fail"); };
                          show("take new", xSemaphoreTake(sem, 0));
                          show("give", xSemaphoreGive(sem));
                          show("give again", xSemaphoreGive(sem));
                          show("take", xSemaphoreTake(sem, 0));
                          const unsigned before = tick();
                          show("take taken", xSemaphoreTake(sem, 0));
                          note("ticks waited %u", tick() - before);
                          raiseAfterMs(3);
                          xSemaphoreTake(sem, portMAX_DELAY);
                          note("taker woke at %llu ms in thread mode %d, PendSV since ISR end %llu", ms(),
                               __get_IPSR() == 0 ? 1 : 0,
                               static_cast<unsigned long long>(vboard::exceptionsTaken(14) - pendSvAtIsrEnd));
                          finish();
                      });
            vTaskStartScheduler();
        });
    expectClean(out);
    EXPECT_EQ(out.log,
              (Lines{"take new: fail", "give: pass", "give again: fail", "take: pass", "take taken: fail",
                     "ticks waited 0", "ISR ends: woken 1, running idle, PendSV pending 1",
                     "taker woke at 3 ms in thread mode 1, PendSV since ISR end 1"}));
}

// ---- Critical sections ---------------------------------------------------------------------------------

TEST(CriticalSection, KernelInterruptsStayPendingUntilItEndsMoreUrgentOnesRun)
{
    const auto out = runInChild(
        []
        {
            boardBasics();
            onIrq(kIsr, [] { note("  interrupt"); });
            NVIC_EnableIRQ(kIsr);
            spawn("t", 3,
                  [](void*)
                  {
                      for (uint32_t priority : {0u, 4u, 5u, 9u, 15u})
                      {
                          NVIC_SetPriority(kIsr, priority);
                          note("priority %u", static_cast<unsigned>(priority));
                          taskENTER_CRITICAL();
                          taskENTER_CRITICAL(); // nesting: only the outer exit unmasks
                          NVIC_SetPendingIRQ(kIsr);
                          taskEXIT_CRITICAL();
                          note("  inner exit");
                          taskEXIT_CRITICAL();
                          note("  outer exit");
                      }
                      finish();
                  });
            vTaskStartScheduler();
        });
    expectClean(out);
    Lines expected;
    for (unsigned p : {0u, 4u, 5u, 9u, 15u})
    {
        expected.push_back("priority " + std::to_string(p));
        if (p < 5)
        {
            expected.insert(expected.end(), {"  interrupt", "  inner exit", "  outer exit"});
        }
        else
        {
            expected.insert(expected.end(), {"  inner exit", "  interrupt", "  outer exit"});
        }
    }
    EXPECT_EQ(out.log, expected);
}

// ---- Assertions ------------------------------------------------------------------------------------------

struct AssertCase
{
    const char* name;
    void (*body)();
    const char* file; // where the failed assertion is
};

class Assertions : public ::testing::TestWithParam<AssertCase>
{
};

TEST_P(Assertions, StopTheRunNamingFileAndLine)
{
    const AssertCase c = GetParam();
    const auto out = runInChild(c.body);
    ASSERT_TRUE(out.exited) << out.err;
    EXPECT_EQ(out.status, 3) << out.err << twtest::joined(out.log);
    const std::regex message(std::string("kernel assertion failed at \\S*") + c.file + ":[0-9]+");
    EXPECT_TRUE(std::regex_search(out.err, message)) << out.err;
    EXPECT_EQ(out.log, Lines{}) << "nothing after the assertion ran";
}

void fromIsrAt(uint32_t priority)
{
    boardBasics();
    queue = xQueueCreate(1, 1);
    isrAt(priority,
          []
          {
              const uint8_t item = 0;
              BaseType_t woken = pdFALSE;
              xQueueSendFromISR(queue, &item, &woken);
              note("send from a too urgent interrupt was accepted");
          });
    spawn("t", 3,
          [](void*)
          {
              NVIC_SetPendingIRQ(kIsr);
              note("interrupt returned");
              finish();
          });
    vTaskStartScheduler();
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, Assertions,
    ::testing::Values(AssertCase{"from_isr_call_at_priority_4", [] { fromIsrAt(4); }, "port_cm4.cpp"},
                      AssertCase{"from_isr_call_at_priority_0", [] { fromIsrAt(0); }, "port_cm4.cpp"},
                      AssertCase{"semaphore_take_that_would_block_before_the_scheduler",
                                 []
                                 {
                                     sem = xSemaphoreCreateBinary();
                                     xSemaphoreTake(sem, 10);
                                     note("returned");
                                 },
                                 "tasks.cpp"},
                      AssertCase{"queue_receive_for_ever_before_the_scheduler",
                                 []
                                 {
                                     queue = xQueueCreate(1, 1);
                                     uint8_t b;
                                     xQueueReceive(queue, &b, portMAX_DELAY);
                                     note("returned");
                                 },
                                 "tasks.cpp"},
                      AssertCase{"delay_before_the_scheduler",
                                 []
                                 {
                                     vTaskDelay(1);
                                     note("returned");
                                 },
                                 "tasks.cpp"},
                      AssertCase{"task_function_returns",
                                 []
                                 {
                                     boardBasics();
                                     spawn("t", 3, [](void*) {});
                                     vTaskStartScheduler();
                                 },
                                 "port_host.cpp"},
                      AssertCase{"free_of_memory_the_heap_never_gave",
                                 []
                                 {
                                     static uint64_t notFromTheHeap[4];
                                     vPortFree(&notFromTheHeap[2]);
                                     note("returned");
                                 },
                                 "heap.cpp"}),
    [](const ::testing::TestParamInfo<AssertCase>& i) { return std::string(i.param.name); });

TEST(Assertions, AFromIsrCallAtTheLowestAllowedPriorityIsAccepted)
{
    const auto out = runInChild([] { fromIsrAt(5); });
    expectClean(out);
    EXPECT_EQ(out.log, (Lines{"send from a too urgent interrupt was accepted", "interrupt returned"}));
}

// ---- Heap
// ---------------------------------------------------------------------------------------------------

TEST(KernelHeap, StacksAndControlBlocksComeFromTheHeapAndExhaustionIsReported)
{
    const auto out = runInChild(
        []
        {
            const size_t total = xPortGetFreeHeapSize();
            note("total %zu", total);
            TaskHandle_t big = nullptr;
            xTaskCreate([](void*) {}, "big", 4096, nullptr, 3, &big);
            const size_t used = total - xPortGetFreeHeapSize();
            note("4096-word task uses %s",
                 used > 4096 * 4 && used < 4096 * 4 + 256 ? "its stack and a control block" : "?");
            const size_t left = xPortGetFreeHeapSize();
            TaskHandle_t none = nullptr;
            const BaseType_t r = xTaskCreate([](void*) {}, "huge", 8000, nullptr, 3, &none);
            note("too big: %s, handle %s, heap %s",
                 r == errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY ? "refused" : "created",
                 none == nullptr ? "untouched" : "written",
                 xPortGetFreeHeapSize() == left ? "unchanged" : "changed");
            // The firmware's own objects fit beside the GUI task: idle task, semaphore, queue.
            note("firmware objects: %s",
                 xSemaphoreCreateBinary() != nullptr && xQueueCreate(1, 1) != nullptr &&
                         xTaskCreate([](void*) {}, "idle-sized", configMINIMAL_STACK_SIZE, nullptr, 0,
                                     nullptr) == pdPASS
                     ? "fit"
                     : "do not fit");
            void* rest = pvPortMalloc(xPortGetFreeHeapSize() - 8); // all of it, less the block header
            note("heap can run dry: %s", rest != nullptr && pvPortMalloc(8) == nullptr ? "null" : "?");
        });
    expectClean(out);
    EXPECT_EQ(out.log, (Lines{"total 32768", "4096-word task uses its stack and a control block",
                              "too big: refused, handle untouched, heap unchanged", "firmware objects: fit",
                              "heap can run dry: null"}));
}

// ---- Determinism -----------------------------------------------------------------------------------------

TEST(Determinism, SameScenarioSameEventsAtTheSameVirtualTimes)
{
    auto scenario = []
    {
        boardBasics();
        sem = xSemaphoreCreateBinary();
        queue = xQueueCreate(1, 1);
        isrAt(9,
              []
              {
                  note("isr at cycle %llu", static_cast<unsigned long long>(vboard::now()));
                  BaseType_t woken = pdFALSE;
                  xSemaphoreGiveFromISR(sem, &woken);
                  portYIELD_FROM_ISR(woken);
              });
        for (uint32_t i = 1; i <= 4; ++i)
        {
            vboard::schedule(i * 70001u, [] { vboard::raiseIrq(kIsr); });
        }
        spawn("hi", 4,
              [](void*)
              {
                  for (int i = 0; i < 4; ++i)
                  {
                      xSemaphoreTake(sem, portMAX_DELAY);
                      note("hi at cycle %llu tick %u", static_cast<unsigned long long>(vboard::now()),
                           tick());
                      const uint8_t b = 1;
                      xQueueSend(queue, &b, 0);
                  }
                  finish();
              });
        spawn("lo", 2,
              [](void*)
              {
                  for (;;)
                  {
                      uint8_t b;
                      xQueueReceive(queue, &b, portMAX_DELAY);
                      note("lo at cycle %llu", static_cast<unsigned long long>(vboard::now()));
                      vTaskDelay(1);
                  }
              });
        vTaskStartScheduler();
    };
    const auto first = runInChild(scenario);
    const auto second = runInChild(scenario);
    expectClean(first);
    EXPECT_EQ(first.log.size(), 10u) << twtest::joined(first.log);
    EXPECT_EQ(first.log, second.log);
}
} // namespace
