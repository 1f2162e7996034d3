// OSWrappers over the kernel on the virtual core. Two tasks: the GUI task at priority 3 and a
// helper at 1 that runs only while the GUI task is blocked, so the order of the notes shows
// whether (and until when) a call blocked. EXTI0 (priority 9, allowed to call the kernel) stands
// in for the LCD line and DMA completion interrupts.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "task.h"

#include "core_cm4.h"
#include "scenario.hpp"
#include "tw/hal/GPIO.hpp"
#include "tw/hal/OSWrappers.hpp"

using tw::OSWrappers;
using twtest::note;
using Log = std::vector<std::string>;

// The engine's debug signals drive nothing here.
namespace tw
{
void GPIO::init() {}
void GPIO::set(GPIO_ID) {}
void GPIO::clear(GPIO_ID) {}
void GPIO::toggle(GPIO_ID) {}
bool GPIO::get(GPIO_ID)
{
    return false;
}
} // namespace tw

namespace
{
enum Isr
{
    ISR_SIGNAL_VSYNC,
    ISR_GIVE_FROM_ISR
};
Isr isrAction = ISR_SIGNAL_VSYNC;

// Pends EXTI0; the interrupt is taken at the register access, before this returns.
void interrupt(Isr action)
{
    isrAction = action;
    NVIC_SetPendingIRQ(EXTI0_IRQn);
}

struct Scenario
{
    const char* name;
    TaskFunction_t gui;
    TaskFunction_t helper;
    Log expected;
};

void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << s.name;
}

twtest::Outcome run(const Scenario& s)
{
    return twtest::runInChild(
        [s]
        {
            NVIC_SetPriorityGrouping(3);
            twtest::onException(14, [] { xPortPendSVHandler(); });
            twtest::onException(15, [] { xPortSysTickHandler(); });
            twtest::onIrq(EXTI0_IRQn,
                          []
                          {
                              if (isrAction == ISR_SIGNAL_VSYNC)
                              {
                                  note("isr: signal");
                                  OSWrappers::signalVSync();
                              }
                              else
                              {
                                  note("isr: give");
                                  OSWrappers::giveFrameBufferSemaphoreFromISR();
                              }
                          });
            NVIC_SetPriority(EXTI0_IRQn, 9);
            NVIC_EnableIRQ(EXTI0_IRQn);

            OSWrappers::initialize();
            xTaskCreate(s.gui, "gui", 512, nullptr, 3, nullptr);
            xTaskCreate(s.helper, "helper", 512, nullptr, 1, nullptr);
            vTaskStartScheduler();
        });
}

class OSWrappersTest : public ::testing::TestWithParam<Scenario>
{
};

TEST_P(OSWrappersTest, BlocksExactlyWhereExpected)
{
    const Scenario& s = GetParam();
    const twtest::Outcome out = run(s);
    ASSERT_TRUE(out.exited) << out.err;
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.log, s.expected) << out.err;
}

void idleHelper(void*)
{
    note("helper: nothing blocked the gui task");
    twtest::finish(1);
}

// Two syncs before the wait: the second is dropped (queue of one), the pending one is discarded
// as stale, and the wait returns only on the helper's fresh signal.
const Scenario staleSync{
    "two_syncs_before_the_wait_are_stale",
    [](void*)
    {
        interrupt(ISR_SIGNAL_VSYNC);
        interrupt(ISR_SIGNAL_VSYNC);
        note("gui: waits");
        OSWrappers::waitForVSync();
        note("gui: woke");
        twtest::finish(0);
    },
    [](void*)
    {
        note("helper: signals");
        interrupt(ISR_SIGNAL_VSYNC);
        note("helper: signalled"); // never reached: the gui task preempts
    },
    {"isr: signal", "isr: signal", "gui: waits", "helper: signals", "isr: signal", "gui: woke"}};

// A try-take of a taken semaphore returns at once and leaves it taken: the next take blocks.
const Scenario tryTakeTaken{"try_take_of_a_taken_semaphore",
                            [](void*)
                            {
                                OSWrappers::takeFrameBufferSemaphore();
                                OSWrappers::tryTakeFrameBufferSemaphore();
                                note("gui: try-take returned");
                                OSWrappers::takeFrameBufferSemaphore();
                                note("gui: took");
                                twtest::finish(0);
                            },
                            [](void*)
                            {
                                note("helper: gives");
                                OSWrappers::giveFrameBufferSemaphore();
                                twtest::finish(2); // the give must have switched to the gui task
                            },
                            {"gui: try-take returned", "helper: gives", "gui: took"}};

// A try-take of an available semaphore takes it.
const Scenario tryTakeFree{"try_take_of_an_available_semaphore",
                           [](void*)
                           {
                               OSWrappers::tryTakeFrameBufferSemaphore();
                               note("gui: try-take returned");
                               OSWrappers::takeFrameBufferSemaphore();
                               note("gui: took");
                               twtest::finish(0);
                           },
                           [](void*)
                           {
                               note("helper: gives");
                               OSWrappers::giveFrameBufferSemaphore();
                               twtest::finish(2);
                           },
                           {"gui: try-take returned", "helper: gives", "gui: took"}};

// Giving an available binary semaphore does not count: one take succeeds, the second blocks.
const Scenario giveAvailable{"give_of_an_available_semaphore_does_not_count",
                             [](void*)
                             {
                                 OSWrappers::giveFrameBufferSemaphore();
                                 OSWrappers::giveFrameBufferSemaphore();
                                 OSWrappers::takeFrameBufferSemaphore();
                                 note("gui: first take");
                                 OSWrappers::takeFrameBufferSemaphore();
                                 note("gui: second take");
                                 twtest::finish(0);
                             },
                             [](void*)
                             {
                                 note("helper: gives");
                                 OSWrappers::giveFrameBufferSemaphore();
                                 twtest::finish(2);
                             },
                             {"gui: first take", "helper: gives", "gui: second take"}};

// The completion interrupt's give wakes the waiting task as the interrupt returns.
const Scenario giveFromIsr{"give_from_interrupt_switches_on_exit",
                           [](void*)
                           {
                               OSWrappers::takeFrameBufferSemaphore();
                               note("gui: waits");
                               OSWrappers::takeFrameBufferSemaphore();
                               note("gui: took");
                               twtest::finish(0);
                           },
                           [](void*)
                           {
                               interrupt(ISR_GIVE_FROM_ISR);
                               note("helper: after the interrupt");
                               twtest::finish(2);
                           },
                           {"gui: waits", "isr: give", "gui: took"}};

// The semaphore starts available after initialize().
const Scenario startsAvailable{"semaphore_starts_available",
                               [](void*)
                               {
                                   OSWrappers::takeFrameBufferSemaphore();
                                   note("gui: took");
                                   twtest::finish(0);
                               },
                               idleHelper,
                               {"gui: took"}};

INSTANTIATE_TEST_SUITE_P(Kernel, OSWrappersTest,
                         ::testing::Values(staleSync, tryTakeTaken, tryTakeFree, giveAvailable, giveFromIsr,
                                           startsAvailable),
                         [](const ::testing::TestParamInfo<Scenario>& i)
                         { return std::string(i.param.name); });
} // namespace
