#include "AppBoard.hpp"

#include "images/BitmapDatabase.hpp"
#include "tw/Bitmap.hpp"
#include "tw/FontManager.hpp"
#include "tw/TypedText.hpp"

namespace apptest
{

AppBoard& AppBoard::get(tw::uint32 blitCaps)
{
    static AppBoard board(blitCaps);
    return board;
}

AppBoard::AppBoard(tw::uint32 blitCaps) : dma(blitCaps), hal(dma, display, touch, 800, 480), frontendHeap(0)
{
    // A CPU renderer that locks the frame buffer behind queued blits waits for them, as on the board.
    twtest::FakeOS::setInterrupt([this] { dma.complete(); });

    hal.initialize();
    tw::Bitmap::registerBitmapDatabase(BitmapDatabase::getInstance(), BitmapDatabase::getInstanceSize(), 0, 0,
                                       0);
    tw::TypedText::registerTexts(&texts);
    tw::Texts::setLanguage(0);
    tw::FontManager::setFontProvider(&fontProvider);
    frontendHeap = &FrontendHeap::getInstance();
    hal.registerEventListener(*tw::Application::getInstance());

    // The frame buffers are laid out by the test board in host memory (24 bpp, double buffering,
    // animation storage), as setFrameBufferStartAddress does on the board.
    hal.setTouchSampleRate(2);
    hal.setFingerSize(1);
    hal.setFrameRateCompensation(false);
    hal.lockDMAToFrontPorch(false);
    mcu.init();
    hal.setMCUInstrumentation(&mcu);
    hal.enableMCULoadCalculation(true);
}

std::vector<tw::uint8> AppBoard::shownRgb() const
{
    std::vector<tw::uint8> rgb(800u * 480u * 3u);
    const tw::uint8* p = shown();
    for (size_t i = 0; i < rgb.size(); i += 3)
    {
        rgb[i + 0] = p[i + 2];
        rgb[i + 1] = p[i + 1];
        rgb[i + 2] = p[i + 0];
    }
    return rgb;
}

tw::uint32 AppBoard::pixel(int x, int y) const
{
    const tw::uint8* p = shown() + (static_cast<size_t>(y) * 800 + x) * 3;
    return (static_cast<tw::uint32>(p[2]) << 16) | (static_cast<tw::uint32>(p[1]) << 8) | p[0];
}

} // namespace apptest
