// Test board for the LTDC and DMA2D driver tests on the virtual board: the board's clock tree, the
// two driver handles with their vectors and low-level init, per-test callback hooks, and waiting in
// virtual time. Everything runs in the reset context of the test process; the models persist from
// test to test, so every test programs what it uses.
#pragma once

// The virtual board's headers come before the device header, whose peripheral macros (LTDC, DMA2D)
// would otherwise rewrite the names of the trace channels.
#include "vboard/core.hpp"
#include "vboard/graphics.hpp"

namespace gfxtest
{
constexpr vboard::Trace TRACE_DMA2D = vboard::Trace::DMA2D;
} // namespace gfxtest

#include "stm32f4xx_hal.h"

#include <cstdint>
#include <functional>

namespace gfxtest
{
extern LTDC_HandleTypeDef hltdc;
extern DMA2D_HandleTypeDef hdma2d;

// Called from HAL_LTDC_LineEventCallback and HAL_LTDC_ErrorCallback (interrupt context).
extern std::function<void(LTDC_HandleTypeDef*)> onLineEvent;
extern std::function<void(LTDC_HandleTypeDef*)> onLtdcError;

// SYSCLK 180 MHz from the 25 MHz crystal, APB dividers 4 and 2, LTDC pixel clock 9 MHz from the
// PLLSAI: the board's clock tree. Idempotent.
void configureClocks();

// Waits in virtual time until done() holds or maxCycles core cycles have passed; true if done.
bool waitUntil(const std::function<bool()>& done, uint64_t maxCycles);

// Core cycles per second after configureClocks().
constexpr uint64_t CORE_HZ = 180000000;
} // namespace gfxtest
