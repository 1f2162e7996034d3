// The time base on TIM4 and the free-running TIM7: prescaler, period, update interrupt, the APB1
// timer clock rule, and HAL_Delay on top of it.

#include "vboard/board.hpp"
#include "vboard/core.hpp"
#include "vboard/periph/timer.hpp"
#include "vboard/rcc.hpp"

// After the models' headers: the device header defines LTDC, TIM4, ... as macros.
#include "board_setup.hpp"

using periph_test::BoardTest;
using periph_test::elapsedUs;

namespace
{
class TimerTest : public BoardTest
{
protected:
    void boardClocks()
    {
        ASSERT_EQ(HAL_Init(), HAL_OK);
        ASSERT_NO_FATAL_FAILURE(periph_test::systemClockConfig());
    }

    // Cycle count at the next tick of the HAL time base.
    uint64_t nextTick()
    {
        const uint32_t t = HAL_GetTick();
        while (HAL_GetTick() == t)
        {
            twhook::waitForInterrupt();
        }
        return vboard::now();
    }
};

TEST_F(TimerTest, BoardTimeBaseTicksEveryMillisecond)
{
    ASSERT_NO_FATAL_FAILURE(boardClocks());
    EXPECT_EQ(TIM4->PSC, 89u);
    EXPECT_EQ(TIM4->ARR, 999u);
    EXPECT_EQ(uwTickPrio, 0u);
    EXPECT_EQ(NVIC_GetPriority(TIM4_IRQn), 0u);

    const uint64_t first = nextTick();
    const uint32_t t0 = HAL_GetTick();
    uint64_t last = first;
    for (int i = 0; i < 100; ++i)
    {
        last = nextTick();
    }
    EXPECT_EQ(HAL_GetTick() - t0, 100u);
    // 100 periods of 90 x 1000 counts at 90 MHz, in 180 MHz core cycles (interrupt entry adds a
    // few cycles to each measurement, never to the period).
    EXPECT_NEAR(static_cast<double>(last - first), 100.0 * 180000.0, 64.0);
    EXPECT_TRUE(newDiagnostics().empty());
}

TEST_F(TimerTest, DelayLastsAtLeastItsTicksAndAtMostOneMore)
{
    ASSERT_NO_FATAL_FAILURE(boardClocks());
    struct Case
    {
        uint32_t delayMs;
        uint64_t phaseUs; // where in the tick period the delay starts
    };
    const Case cases[] = {{1, 0}, {1, 300}, {1, 999}, {2, 500}, {10, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "delay " << c.delayMs << " ms from phase " << c.phaseUs << " us");
        nextTick();
        if (c.phaseUs > 0)
        {
            periph_test::runForUs(c.phaseUs);
        }
        const uint64_t start = vboard::now();
        HAL_Delay(c.delayMs);
        const double us = elapsedUs(start);
        EXPECT_GE(us, 1000.0 * c.delayMs);
        EXPECT_LE(us, 1000.0 * (c.delayMs + 1) + 1.0);
    }
}

// Timers on APB1 run at PCLK1 while its divider is 1 and at twice PCLK1 otherwise.
TEST_F(TimerTest, Apb1TimerClockFollowsTheDivider)
{
    struct Case
    {
        uint32_t divider;
        uint32_t timerHz;
    };
    const Case cases[] = {{RCC_HCLK_DIV1, 16000000u},
                          {RCC_HCLK_DIV2, 16000000u},
                          {RCC_HCLK_DIV4, 8000000u},
                          {RCC_HCLK_DIV16, 2000000u}};
    __HAL_RCC_TIM4_CLK_ENABLE();
    HAL_NVIC_EnableIRQ(TIM4_IRQn);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "timer clock " << c.timerHz);
        RCC_ClkInitTypeDef clk = {};
        clk.ClockType = RCC_CLOCKTYPE_PCLK1;
        clk.APB1CLKDivider = c.divider;
        ASSERT_EQ(HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_0), HAL_OK);
        EXPECT_EQ(vboard::apb1TimerClockHz(), c.timerHz);

        htim4 = TIM_HandleTypeDef{};
        htim4.Instance = TIM4;
        htim4.Init.Prescaler = 15;
        htim4.Init.Period = 999;
        ASSERT_EQ(HAL_TIM_Base_Init(&htim4), HAL_OK);
        ASSERT_EQ(HAL_TIM_Base_Start_IT(&htim4), HAL_OK);
        const uint64_t first = nextTick();
        const uint64_t second = nextTick();
        // 16 x 1000 timer clocks per update, in 16 MHz core cycles.
        EXPECT_NEAR(static_cast<double>(second - first), 16000.0 * 16000000.0 / c.timerHz, 16.0);
        ASSERT_EQ(HAL_TIM_Base_Stop_IT(&htim4), HAL_OK);
    }
}

TEST_F(TimerTest, InstrumentationTimerCountsOnlyWithAPeriod)
{
    ASSERT_NO_FATAL_FAILURE(boardClocks());
    struct Case
    {
        uint32_t period;
        uint32_t countAfter100us;
    };
    // Period 0 blocks the counter; 0xFFFF lets it run at the 90 MHz timer clock.
    const Case cases[] = {{0, 0}, {0xFFFF, 9000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "period " << c.period);
        __HAL_RCC_TIM7_CLK_ENABLE();
        TIM_HandleTypeDef htim7 = {};
        htim7.Instance = TIM7;
        htim7.Init.Prescaler = 0;
        htim7.Init.CounterMode = TIM_COUNTERMODE_UP;
        htim7.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_DISABLE;
        htim7.Init.Period = c.period;
        ASSERT_EQ(HAL_TIM_Base_Init(&htim7), HAL_OK);
        TIM_MasterConfigTypeDef master = {TIM_TRGO_RESET, TIM_MASTERSLAVEMODE_DISABLE};
        ASSERT_EQ(HAL_TIMEx_MasterConfigSynchronization(&htim7, &master), HAL_OK);
        ASSERT_EQ(HAL_TIM_Base_Start(&htim7), HAL_OK);
        const uint32_t c0 = TIM7->CNT;
        periph_test::runForUs(100);
        EXPECT_NEAR(static_cast<double>(static_cast<uint32_t>(TIM7->CNT) - c0), c.countAfter100us, 2.0);
        ASSERT_EQ(HAL_TIM_Base_Stop(&htim7), HAL_OK);
    }
    EXPECT_TRUE(newDiagnostics().empty());
}
} // namespace
