// The chip's and the board's facts in one place: the STM32F429's memory map and peripheral windows,
// its exception numbers and names, the register blocks the virtual board models, this board's
// wiring and its panel. Every part of the virtual board that needs one of these includes this
// header instead of writing the number again.
#pragma once

#include <cstdint>

namespace vboard::chip
{
// ---- Memory map ---------------------------------------------------------------------------------------
struct Range
{
    uint32_t base;
    uint32_t size;
    const char* name;
    constexpr bool contains(uint64_t address, uint64_t length = 1) const
    {
        return address >= base && address + length <= static_cast<uint64_t>(base) + size;
    }
};
constexpr Range kFlash{0x08000000u, 2u * 1024u * 1024u, "flash"};  // also aliased at 0 (boot from flash)
constexpr Range kSram{0x20000000u, 192u * 1024u, "SRAM"};          // SRAM1/2/3
constexpr Range kCcm{0x10000000u, 64u * 1024u, "CCM"};             // core data bus only: no fetch, no DMA
constexpr Range kSdram{0xD0000000u, 16u * 1024u * 1024u, "SDRAM"}; // FMC SDRAM bank 2

// Windows of registers (served by the models): APB1, APB2 and AHB1 (with the DMA2D), the FMC's
// registers, and the core's private peripheral bus (DWT, SCS).
constexpr Range kPeripheralWindows[] = {{0x40000000u, 0x00080000u, "APB/AHB1"},
                                        {0xA0000000u, 0x00001000u, "FMC registers"},
                                        {0xE0000000u, 0x00100000u, "private peripheral bus"}};

// ---- Register blocks ------------------------------------------------------------------------------------
constexpr uint32_t kTim4Base = 0x40000800u;
constexpr uint32_t kTim7Base = 0x40001400u;
constexpr uint32_t kI2c2Base = 0x40005800u;
constexpr uint32_t kPwrBase = 0x40007000u;
constexpr uint32_t kLtdcBase = 0x40016800u;
constexpr uint32_t kGpioBase = 0x40020000u; // GPIOA; ports every 0x400 up to GPIOK
constexpr uint32_t kGpioStride = 0x400u;
constexpr int kGpioPortCount = 11;
constexpr uint32_t kRccBase = 0x40023800u;
constexpr uint32_t kFlashIfBase = 0x40023C00u;
constexpr uint32_t kDma2dBase = 0x4002B000u;
constexpr uint32_t kFmcBase = 0xA0000000u;
constexpr uint32_t kDwtBase = 0xE0001000u;
constexpr uint32_t kDwtSize = 0x1000u;
constexpr uint32_t kScsBase = 0xE000E000u;
constexpr uint32_t kScsSize = 0x1000u;
constexpr uint32_t kScbVtor = 0xE000ED08u;
constexpr uint32_t kScbCcr = 0xE000ED14u;

// ---- Exceptions ---------------------------------------------------------------------------------------
// Exception number = IRQn + 16; device lines 0..90 (79, the crypto processor, exists only on the F439).
constexpr int kDeviceIrqCount = 91;
constexpr int kExceptionCount = 16 + kDeviceIrqCount;
constexpr int kExcNmi = 2;
constexpr int kExcHardFault = 3;
constexpr int kExcMemManage = 4;
constexpr int kExcBusFault = 5;
constexpr int kExcUsageFault = 6;
constexpr int kExcSvc = 11;
constexpr int kExcDebugMon = 12;
constexpr int kExcPendSV = 14;
constexpr int kExcSysTick = 15;

constexpr int kIrqExti0 = 6;
constexpr int kIrqTim4 = 30;
constexpr int kIrqI2c2Ev = 33;
constexpr int kIrqI2c2Er = 34;
constexpr int kIrqExti15_10 = 40;
constexpr int kIrqFmc = 48;
constexpr int kIrqTim7 = 55;
constexpr int kIrqLtdc = 88;
constexpr int kIrqLtdcEr = 89;
constexpr int kIrqDma2d = 90;

// Whether an exception number names an exception of this chip.
constexpr bool exceptionExists(int e)
{
    return e == kExcNmi || e == kExcHardFault || e == kExcMemManage || e == kExcBusFault ||
           e == kExcUsageFault || e == kExcSvc || e == kExcDebugMon || e == kExcPendSV || e == kExcSysTick ||
           (e >= 16 && e < kExceptionCount && e != 16 + 79);
}
// The short name of an exception the board uses ("HardFault", "TIM4", "LTDC_ER"), or nullptr.
constexpr const char* exceptionName(int e)
{
    switch (e)
    {
    case kExcNmi:
        return "NMI";
    case kExcHardFault:
        return "HardFault";
    case kExcMemManage:
        return "MemManage";
    case kExcBusFault:
        return "BusFault";
    case kExcUsageFault:
        return "UsageFault";
    case kExcSvc:
        return "SVCall";
    case kExcDebugMon:
        return "DebugMon";
    case kExcPendSV:
        return "PendSV";
    case kExcSysTick:
        return "SysTick";
    case 16 + kIrqExti0:
        return "EXTI0";
    case 16 + kIrqTim4:
        return "TIM4";
    case 16 + kIrqI2c2Ev:
        return "I2C2_EV";
    case 16 + kIrqI2c2Er:
        return "I2C2_ER";
    case 16 + kIrqExti15_10:
        return "EXTI15_10";
    case 16 + kIrqFmc:
        return "FMC";
    case 16 + kIrqTim7:
        return "TIM7";
    case 16 + kIrqLtdc:
        return "LTDC";
    case 16 + kIrqLtdcEr:
        return "LTDC_ER";
    case 16 + kIrqDma2d:
        return "DMA2D";
    default:
        return nullptr;
    }
}

// ---- The board ------------------------------------------------------------------------------------------
struct Pin
{
    char port; // 'A'..'K'
    int pin;
};
constexpr Pin kButtonPin{'A', 0};    // push button, pulled down, high while pressed
constexpr Pin kTouchRstPin{'D', 11}; // touch chip reset, pulled up on the board
constexpr Pin kTouchIntPin{'D', 13}; // touch chip interrupt
constexpr Pin kI2c2Scl{'H', 4};      // pulled up
constexpr Pin kI2c2Sda{'H', 5};      // pulled up

// The panel.
constexpr unsigned kPanelWidth = 800;
constexpr unsigned kPanelHeight = 480;
constexpr unsigned kPanelBytesPerPixel = 3;
} // namespace vboard::chip
