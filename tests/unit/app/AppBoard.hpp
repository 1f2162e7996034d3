// The application started on the test board, as the firmware's start-up does it (the engine part of
// tw_init): a 24-bpp LCD over host-memory frame buffers, a recording blitter, the generated bitmap
// database, texts and font provider registered, FrontendHeap built and its application made the
// HAL's listener, then the firmware's engine settings.
//
// Everything here is process-wide, as on the board (HAL::instance, Application::instance, the
// registries, FrontendHeap::getInstance()): a test executable starts the application once, with
// AppBoard::get(), and its tests share it. Frames are run with runFrame(): one vertical sync (the
// pending swap, then a frame).
#pragma once

#include "fonts/ApplicationFontProvider.hpp"
#include "gui/common/FrontendHeap.hpp"
#include "tw/Texts.hpp"
#include "tw/lcd/LCD24bpp.hpp"
#include "tw_test/TestSupport.hpp"

#include <vector>

namespace apptest
{

class AppBoard
{
public:
    /** The started application; the first call starts it with the given blitter capabilities. */
    static AppBoard& get(tw::uint32 blitCaps = twtest::RecordingDMA::BOARD_CAPS);

    /** One vertical sync: a finished frame is swapped onto the display, then the next one is made. */
    void runFrame() { hal.backPorchExited(); }

    /** The buffer the display shows, 800 x 480 pixels of blue, green, red. */
    const tw::uint8* shown() const { return reinterpret_cast<const tw::uint8*>(hal.tft); }

    /** The shown buffer as red, green, blue rows (for PNG files). */
    std::vector<tw::uint8> shownRgb() const;

    /** The shown pixel at (x, y) as 0xRRGGBB. */
    tw::uint32 pixel(int x, int y) const;

    FrontendHeap& heap() { return *frontendHeap; }

    twtest::TestBoard<>::Reset reset; // first: the fakes are clean before anything is built
    twtest::RecordingDMA dma;
    tw::LCD24bpp display;
    twtest::FakeTouchController touch;
    twtest::FakeInstrumentation mcu;
    twtest::TestHAL hal;

private:
    explicit AppBoard(tw::uint32 blitCaps);

    ApplicationFontProvider fontProvider;
    tw::Texts texts;
    FrontendHeap* frontendHeap;
};

} // namespace apptest
