// The firmware's bring-up units (Core/Src/main.cpp with its main() renamed, and target/HW_Init.cpp
// where a test needs the SDRAM) are linked into the platform tests for their init functions and
// values. What else those units call (the GUI's configuration, the kernel) is not under test: these
// stand-ins satisfy the link, give way to the real definitions where a test links them, and must
// never run.
#include <cstdio>
#include <cstdlib>

#include "BoardConfiguration.hpp"
#include "HW_Init.hpp"
#include "cmsis_os.h"
#include "tw/hal/GPIO.hpp"

namespace
{
[[noreturn]] void notInThisTest(const char* what)
{
    std::fprintf(stderr, "%s called: the platform tests link the firmware's bring-up only\n", what);
    std::abort();
}
} // namespace

// The graphics bring-up (target/HW_Init.cpp) where a test does not link it.
__attribute__((weak)) void GRAPHICS_HW_Init(void)
{
    notInThisTest("GRAPHICS_HW_Init");
}

__attribute__((weak)) void GRAPHICS_Init(void)
{
    notInThisTest("GRAPHICS_Init");
}

__attribute__((weak)) void StartDefaultTask(void const* argument)
{
    (void)argument;
    notInThisTest("StartDefaultTask");
}

__attribute__((weak)) osThreadId osThreadCreate(const osThreadDef_t* thread_def, void* argument)
{
    (void)thread_def;
    (void)argument;
    notInThisTest("osThreadCreate");
}

__attribute__((weak)) osStatus osKernelStart(void)
{
    notInThisTest("osKernelStart");
}

// The engine's debug-signal pins, which the graphics bring-up initialises: none on this board.
__attribute__((weak)) void tw::GPIO::init() {}
