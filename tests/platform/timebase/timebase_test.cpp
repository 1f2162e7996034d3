// The HAL time base as the firmware sets it up, before the clock tree is configured: the core runs
// on the 16 MHz HSI with APB1 undivided, and the tick must still be one millisecond.

#include "vboard/core.hpp"

#include <gtest/gtest.h>

#include "main.h"
#include "startup/vectors.h"

// The two links between TIM4 and the millisecond counter that the firmware's interrupt and main
// units provide.
extern "C" void TIM4_IRQHandler(void)
{
    HAL_TIM_IRQHandler(&htim4);
}
void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef* htim)
{
    if (htim->Instance == TIM4)
    {
        HAL_IncTick();
    }
}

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
