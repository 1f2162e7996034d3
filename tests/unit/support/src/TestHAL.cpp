/*
 * Backs the HAL with host memory and turns its hardware hooks into counters, log entries and
 * FakeOS's masked flag.
 */
#include "tw_test/TestHAL.hpp"

namespace twtest
{
TestHAL::TestHAL(tw::DMA_Interface& dma, tw::LCD& lcd, tw::TouchController& tc, tw::uint16 width,
                 tw::uint16 height)
    : tw::HAL(dma, lcd, tc, width, height), mem(static_cast<std::size_t>(width) * height * 4U * 3U)
{
    // Done in the body because mem is built after the base. At 800 x 480 it holds 4,608,000 bytes;
    // three 24 bpp buffers need 3,456,000.
    layOutFrameBuffers(24, true, true);
}

void TestHAL::layOutFrameBuffers(tw::uint16 depth, bool doubleBuffering, bool animationStorage)
{
    setFrameBufferStartAddress(mem.data(), depth, doubleBuffering, animationStorage);
    tft = frameBuffer0;
}

void TestHAL::setTFTFrameBuffer(tw::uint16* adr)
{
    logCall("HAL::setTFTFrameBuffer");
    tft = adr;
    swaps++;
}

void TestHAL::enableInterrupts()
{
    logCall("HAL::enableInterrupts");
    enableInterruptsCalls++;
    // Does not nest: one enable ends any number of disables.
    FakeOS::setMasked(false);
}

void TestHAL::disableInterrupts()
{
    logCall("HAL::disableInterrupts");
    disableInterruptsCalls++;
    FakeOS::setMasked(true);
}
} // namespace twtest
