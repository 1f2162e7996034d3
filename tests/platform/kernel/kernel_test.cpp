// The kernel and its CMSIS-RTOS layer on the virtual core. Each scenario runs in a child process
// from reset and reports what happened as lines of text. The scenarios of kernel_scenarios.cpp
// run here and, as test images, on the emulated Cortex-M4F; the rest need the host port (its
// assertion messages, its virtual time).
#include <gtest/gtest.h>

#include <regex>

#include "FreeRTOS.h"
#include "core_cm4.h"
#include "kernel_port_host.hpp"
#include "kernel_scenarios.hpp"
#include "scenario_table.hpp"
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
constexpr IRQn_Type kIsr = EXTI0_IRQn; // a device line for the host-only scenarios' interrupts

// What HAL_Init and the firmware's handlers do: 4 bits of pre-emption priority, the kernel's
// handlers on SysTick and PendSV.
void boardBasics()
{
    NVIC_SetPriorityGrouping(3);
    onIrq(SysTick_IRQn, [] { xPortSysTickHandler(); });
    onIrq(PendSV_IRQn, [] { xPortPendSVHandler(); });
}

// The handler is bound last, so callers must raise the line only once this has returned: from a
// task, or by an event scheduled for later. A lower number is more urgent here, the reverse of
// task priorities.
void isrAt(uint32_t priority, std::function<void()> handler)
{
    NVIC_SetPriority(kIsr, priority);
    NVIC_EnableIRQ(kIsr);
    onIrq(kIsr, std::move(handler));
}

// A failed creation doesn't stop the run: it leaves a line in the log and returns a null handle,
// and the extra line then breaks the caller's comparison with its expected log.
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

// A failed ASSERT returns from this helper only, so the calling test goes on to compare the log
// and reports that difference as well.
void expectClean(const twtest::Outcome& out)
{
    ASSERT_TRUE(out.exited) << "killed (hang?)\n" << out.err;
    ASSERT_EQ(out.status, 0) << out.err << twtest::joined(out.log);
}

// ---- The scenarios shared with the board port -----------------------------------------------------

class Scenarios : public ::testing::TestWithParam<const kscen::Scenario*>
{
};

TEST_P(Scenarios, LogIsTheExpectedOne)
{
    const kscen::Scenario& s = *GetParam();
    const auto out = runInChild(
        [&s]
        {
            // Has to come before the body: the shared scenarios' own setup sets the priority
            // grouping but binds no handlers, so without this call neither the ticks nor the
            // context switches would reach the kernel.
            kport::routeVectors();
            s.body();
        });
    expectClean(out);
    EXPECT_EQ(out.log, kscen::expectedLog(s));
}

// The scenario's name becomes the last part of the test's name, so it must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kernel, Scenarios, ::testing::ValuesIn(kscen::allScenarios()), kscen::scenarioName);

// ---- Host port only ---------------------------------------------------------------------------------

QueueHandle_t queue;
// The queue and the semaphore are globals because task entries are plain function pointers: their
// lambdas can't capture anything. Each child creates the objects it uses before starting its
// tasks.
SemaphoreHandle_t sem;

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

// The body has to end the child by itself with status 3. Most bodies write a line after the
// offending call, so a call that wrongly returns shows up in the log, which must stay empty.
TEST_P(Assertions, StopTheRunNamingFileAndLine)
{
    const AssertCase c = GetParam();
    const auto out = runInChild(c.body);
    ASSERT_TRUE(out.exited) << out.err;
    EXPECT_EQ(out.status, 3) << out.err << twtest::joined(out.log);
    // \S* takes whatever directory the build puts before the file name, and the digits accept any
    // line, so edits to the kernel sources don't break the test.
    const std::regex message(std::string("kernel assertion failed at \\S*") + c.file + ":[0-9]+");
    EXPECT_TRUE(std::regex_search(out.err, message)) << out.err;
    EXPECT_EQ(out.log, Lines{}) << "nothing after the assertion ran";
}

// The task pends the interrupt, whose handler runs before the task's next line. At priority 4 or 0
// the send stops the run inside the handler and nothing is logged; at 5 both lines appear, the
// handler's first.
void fromIsrAt(uint32_t priority)
{
    boardBasics();
    queue = xQueueCreate(1, 1);
    isrAt(priority,
          []
          {
              const uint8_t item = 0;
              BaseType_t woken = pdFALSE;
              // No task ever waits on this queue, so the send wakes nobody and the handler has no
              // switch to request.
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
                                     // A binary semaphore starts out empty, so a take with a wait
                                     // of 10 ticks must block, which needs a running scheduler.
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
                                     // The pointer lies 16 bytes into the array, so the memory
                                     // just before it, where an allocator may keep a block header,
                                     // is still readable.
                                     vPortFree(&notFromTheHeap[2]);
                                     note("returned");
                                 },
                                 "heap.cpp"}),
    [](const ::testing::TestParamInfo<AssertCase>& i) { return std::string(i.param.name); });

// The other side of the limit: 4 is refused above, 5 is the first priority accepted. The handler's
// message is the same in both cases, so here its wording marks success.
TEST(Assertions, AFromIsrCallAtTheLowestAllowedPriorityIsAccepted)
{
    const auto out = runInChild([] { fromIsrAt(5); });
    expectClean(out);
    EXPECT_EQ(out.log, (Lines{"send from a too urgent interrupt was accepted", "interrupt returned"}));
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
        // All four interrupts are queued before the scheduler starts, at 70001, 140002, 210003 and
        // 280004 cycles, so their times don't depend on what the tasks do.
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
                      // With no wait, a full queue drops the item instead of blocking "hi", which
                      // must be back at the semaphore for the next interrupt.
                      xQueueSend(queue, &b, 0);
                  }
                  // "hi" outranks "lo", so the run ends here before "lo" can act on the last item.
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
                      // While "lo" sleeps, the queue can hold one item for it; further ones are
                      // lost, so it logs fewer lines than "hi".
                      vTaskDelay(1);
                  }
              });
        vTaskStartScheduler();
    };
    const auto first = runInChild(scenario);
    const auto second = runInChild(scenario);
    expectClean(first);
    // Four lines from the interrupt, four from "hi" and two from "lo".
    EXPECT_EQ(first.log.size(), 10u) << twtest::joined(first.log);
    // The lines carry cycle counts, so equal logs mean equal times as well as equal order. No
    // absolute cycle is expected, which leaves the port free to change its costs.
    EXPECT_EQ(first.log, second.log);
}
} // namespace
