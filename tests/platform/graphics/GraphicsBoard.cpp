/*
 * Connects the HAL drivers to the tests through one shared LTDC handle and one DMA2D handle. HAL
 * init calls reach the MspInit hooks, which turn on the peripheral clock and interrupt lines. An
 * interrupt then runs from its vector through the HAL handler and, for LTDC, on to the
 * std::function a test has installed. Tests sleep in waitUntil while this happens.
 */
#include "GraphicsBoard.hpp"

#include "board_clocks.hpp"

namespace gfxtest
{
// Zero-initialised, so Instance stays null until a fixture sets it; LtdcTest::TearDown relies on
// that.
LTDC_HandleTypeDef hltdc;
DMA2D_HandleTypeDef hdma2d;
std::function<void(LTDC_HandleTypeDef*)> onLineEvent;
std::function<void(LTDC_HandleTypeDef*)> onLtdcError;

void configureClocks()
{
    static bool done = false;
    if (done)
    {
        return;
    }
    done = true;
    board_test::systemClockConfig();
}

bool waitUntil(const std::function<bool()>& done, uint64_t maxCycles)
{
    // The deadline is tested only after done() fails, so a condition that already holds succeeds
    // even with maxCycles 0.
    const uint64_t deadline = vboard::now() + maxCycles;
    while (!done())
    {
        if (vboard::now() >= deadline)
        {
            return false;
        }
        __WFI();
    }
    return true;
}
} // namespace gfxtest

using gfxtest::hdma2d;
using gfxtest::hltdc;

extern "C"
{
    // The tests need no time base: clock changes must not start one.
    HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority)
    {
        (void)TickPriority;
        return HAL_OK;
    }

    // Low-level init as the board does it: clock on, interrupt lines enabled.
    void HAL_LTDC_MspInit(LTDC_HandleTypeDef* h)
    {
        if (h->Instance == LTDC)
        {
            // Register writes are ignored while this clock is off, so it must run before
            // HAL_LTDC_Init programs the timing.
            __HAL_RCC_LTDC_CLK_ENABLE();
            // All three lines share priority 5, so their handlers cannot preempt one another.
            HAL_NVIC_SetPriority(LTDC_IRQn, 5, 0);
            HAL_NVIC_EnableIRQ(LTDC_IRQn);
            HAL_NVIC_SetPriority(LTDC_ER_IRQn, 5, 0);
            HAL_NVIC_EnableIRQ(LTDC_ER_IRQn);
        }
    }

    void HAL_LTDC_MspDeInit(LTDC_HandleTypeDef* h)
    {
        if (h->Instance == LTDC)
        {
            __HAL_RCC_LTDC_CLK_DISABLE();
            HAL_NVIC_DisableIRQ(LTDC_IRQn);
            HAL_NVIC_DisableIRQ(LTDC_ER_IRQn);
        }
    }

    void HAL_DMA2D_MspInit(DMA2D_HandleTypeDef* h)
    {
        if (h->Instance == DMA2D)
        {
            __HAL_RCC_DMA2D_CLK_ENABLE();
            HAL_NVIC_SetPriority(DMA2D_IRQn, 5, 0);
            HAL_NVIC_EnableIRQ(DMA2D_IRQn);
        }
    }

    void HAL_DMA2D_MspDeInit(DMA2D_HandleTypeDef* h)
    {
        if (h->Instance == DMA2D)
        {
            __HAL_RCC_DMA2D_CLK_DISABLE();
            HAL_NVIC_DisableIRQ(DMA2D_IRQn);
        }
    }

    void HAL_LTDC_LineEventCallback(LTDC_HandleTypeDef* h)
    {
        // Calling an empty std::function throws, and the hook is empty unless a test sets it.
        if (gfxtest::onLineEvent)
        {
            gfxtest::onLineEvent(h);
        }
    }

    void HAL_LTDC_ErrorCallback(LTDC_HandleTypeDef* h)
    {
        if (gfxtest::onLtdcError)
        {
            gfxtest::onLtdcError(h);
        }
    }

    void LTDC_IRQHandler(void)
    {
        HAL_LTDC_IRQHandler(&hltdc);
    }

    void LTDC_ER_IRQHandler(void)
    {
        // Same handler as the line interrupt: it tells the causes apart by the status flags.
        HAL_LTDC_IRQHandler(&hltdc);
    }

    void DMA2D_IRQHandler(void)
    {
        HAL_DMA2D_IRQHandler(&hdma2d);
    }
}
