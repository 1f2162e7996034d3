#include "GraphicsBoard.hpp"

namespace gfxtest
{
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
    __HAL_RCC_PWR_CLK_ENABLE();
    __HAL_PWR_VOLTAGESCALING_CONFIG(PWR_REGULATOR_VOLTAGE_SCALE1);

    RCC_OscInitTypeDef osc = {};
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSE;
    osc.HSEState = RCC_HSE_ON;
    osc.PLL.PLLState = RCC_PLL_ON;
    osc.PLL.PLLSource = RCC_PLLSOURCE_HSE;
    osc.PLL.PLLM = 25;
    osc.PLL.PLLN = 360;
    osc.PLL.PLLP = RCC_PLLP_DIV2;
    osc.PLL.PLLQ = 4;
    (void)HAL_RCC_OscConfig(&osc);
    (void)HAL_PWREx_EnableOverDrive();

    RCC_ClkInitTypeDef clk = {};
    clk.ClockType = RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    clk.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
    clk.AHBCLKDivider = RCC_SYSCLK_DIV1;
    clk.APB1CLKDivider = RCC_HCLK_DIV4;
    clk.APB2CLKDivider = RCC_HCLK_DIV2;
    (void)HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_5);

    RCC_PeriphCLKInitTypeDef periph = {};
    periph.PeriphClockSelection = RCC_PERIPHCLK_LTDC;
    periph.PLLSAI.PLLSAIN = 288;
    periph.PLLSAI.PLLSAIR = 4;
    periph.PLLSAIDivR = RCC_PLLSAIDIVR_8;
    (void)HAL_RCCEx_PeriphCLKConfig(&periph);
}

bool waitUntil(const std::function<bool()>& done, uint64_t maxCycles)
{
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
            __HAL_RCC_LTDC_CLK_ENABLE();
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
        HAL_LTDC_IRQHandler(&hltdc);
    }

    void DMA2D_IRQHandler(void)
    {
        HAL_DMA2D_IRQHandler(&hdma2d);
    }
}
