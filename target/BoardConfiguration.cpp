#include "BoardConfiguration.hpp"

#include "cmsis_os.h"
#include "fonts/ApplicationFontProvider.hpp"
#include "gui/common/FrontendHeap.hpp"
#include "images/BitmapDatabase.hpp"
#include "tw/Bitmap.hpp"
#include "tw/FontManager.hpp"
#include "tw/Texts.hpp"
#include "tw/TypedText.hpp"
#include "tw/lcd/LCD24bpp.hpp"

#include "STM32F4DMA.hpp"
#include "STM32F4HAL.hpp"
#include "STM32F4Instrumentation.hpp"
#include "STM32F4TouchController.hpp"

namespace
{
// The engine's collaborators, constructed before main in this order.
ApplicationFontProvider fontProvider;
STM32F4DMA dma;
tw::STM32F4TouchController tc;
tw::STM32F4Instrumentation mcuInstr;
tw::LCD24bpp display;

// Start of the frame-buffer area: the first byte of the external SDRAM.
const tw::uint32 frameBuf0 = 0xD0000000;
const tw::uint16 bitdepth = 24;
tw::Texts texts;

const tw::int16 DISPLAY_WIDTH = 800;
const tw::int16 DISPLAY_HEIGHT = 480;
} // namespace

namespace tw
{
template <class HALType>
HAL& tw_generic_init(DMA_Interface& dma, LCD& display, TouchController& tc, int16 width, int16 height,
                     uint16* bitmapCache, uint32 bitmapCacheSize, uint32 numberOfDynamicBitmaps)
{
    static HALType hal(dma, display, tc, static_cast<uint16>(width), static_cast<uint16>(height));
    hal.initialize();

    Bitmap::registerBitmapDatabase(BitmapDatabase::getInstance(), BitmapDatabase::getInstanceSize(),
                                   bitmapCache, bitmapCacheSize, numberOfDynamicBitmaps);
    TypedText::registerTexts(&texts);
    Texts::setLanguage(0);
    FontManager::setFontProvider(&fontProvider);

    // Built on the first call only: the model, the application and the change to the start screen.
    (void)FrontendHeap::getInstance();
    hal.registerEventListener(*Application::getInstance());
    return hal;
}

template HAL& tw_generic_init<STM32F4HAL>(DMA_Interface&, LCD&, TouchController&, int16, int16, uint16*,
                                          uint32, uint32);

void tw_init()
{
    HAL& hal = tw_generic_init<STM32F4HAL>(dma, display, tc, DISPLAY_WIDTH, DISPLAY_HEIGHT, nullptr, 0, 0);

    // 0xD0000000 and 0xD0119400 alternate as display and draw buffer; 0xD0232800 is animation storage.
    hal.setFrameBufferStartAddress(reinterpret_cast<void*>(static_cast<uintptr_t>(frameBuf0)), bitdepth, true,
                                   true);
    // Touch on every second frame, at most one application tick per drawn frame, blits at any time.
    hal.setTouchSampleRate(2);
    hal.setFingerSize(1);
    hal.setFrameRateCompensation(false);
    hal.lockDMAToFrontPorch(false);

    mcuInstr.init();
    hal.setMCUInstrumentation(&mcuInstr);
    hal.enableMCULoadCalculation(true);
}
} // namespace tw

void GRAPHICS_Init(void)
{
    tw::tw_init();
}

void GRAPHICS_MainTask(void)
{
    tw::HAL::getInstance()->taskEntry();
}

void StartDefaultTask(void const* argument)
{
    (void)argument;
    GRAPHICS_MainTask();
    // taskEntry never returns; if it did, the task would idle here and the GUI would stop.
    for (;;)
    {
        osDelay(1);
    }
}
