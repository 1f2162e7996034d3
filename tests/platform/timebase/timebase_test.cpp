// The HAL time base as the firmware sets it up, before the clock tree is configured: the core runs
// on the 16 MHz HSI with APB1 undivided, and the tick must still be one millisecond.

#include "vboard/core.hpp"

#include <gtest/gtest.h>

// The test board supplies the links between TIM4 and the millisecond counter; the time base itself
// is the firmware's.
#include "board_setup.hpp"
#include "main.h"

namespace
{
double msSince(uint64_t startCycle)
{
    return static_cast<double>(vboard::now() - startCycle) * 1e3 / vboard::coreClockHz();
}

TEST(TimeBase, TicksEveryMillisecondOnTheResetClock)
{
    ASSERT_EQ(HAL_Init(), HAL_OK);
    ASSERT_EQ(vboard::coreClockHz(), 16000000u);
    // 16 MHz timer clock to a 1 MHz count.
    EXPECT_EQ(htim4.Init.Prescaler, 15u);
    EXPECT_EQ(htim4.Init.Period, 999u);

    const uint64_t start = vboard::now();
    HAL_Delay(10);
    const double elapsed = msSince(start);
    EXPECT_GE(elapsed, 10.0);
    EXPECT_LT(elapsed, 11.1); // HAL_Delay waits one tick more than asked, plus register-access time
    EXPECT_EQ(vboard::diagCount(), 0u) << vboard::diagnostics().front();
}
} // namespace
