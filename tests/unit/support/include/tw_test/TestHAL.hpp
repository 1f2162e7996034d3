// Test board for engine unit tests.
//
// TestHAL: a HAL whose "LCD controller" is a variable (tft: the buffer being shown) and whose
// frame buffers are host memory: the constructor lays out, as the firmware does, 24 bpp with
// double buffering and animation storage (three display-sized buffers) and shows buffer 0.
// Interrupt control is counted and logged; disableInterrupts masks FakeOS's interrupt. The
// frame-state members are exposed for inspection.
//
// TestApplication: an Application that makes itself Application::getInstance() (as the real
// frontend does) and records ticks, events and the draw-cache calls before passing them on.
//
// TestBoard<LcdT>: the usual bundle. Resets FakeOS and the GPIO counters, builds a RecordingDMA,
// an LCD (FakeLCD, or e.g. LCD24bpp), a FakeTouchController and the TestHAL, registers a
// TestApplication as the HAL's listener, and makes FakeOS's interrupt one DMA completion, so a
// CPU renderer that locks the frame buffer behind queued blits waits for them as on the board.
//
//   twtest::TestBoard<> board;             // or TestBoard<tw::LCD24bpp>
//   board.hal.blitFill(0xFF0000, 0, 0, 10, 10, 255);
//   EXPECT_EQ(board.dma.queued.size(), 1u);
//   tw::uint8* px = board.hal.clientBytes(); // the draw buffer, 800 x 480 x 3 bytes
//
// The HAL's statics (display geometry, buffering flags, the instance) and its touch-sampling
// counter (a function-local static) are process-wide: each TestHAL resets the geometry and the
// buffering flags, but the sampling phase carries over from earlier boards in the same process.
//
// Unit tests that use this library are built without RTTI (the engine's classes carry none, so
// subclasses of them cannot either); the library sets -fno-rtti on its users.
#pragma once

#include <string>
#include <vector>

#include "tw/Application.hpp"
#include "tw/hal/HAL.hpp"
#include "tw_test/FakeDevices.hpp"
#include "tw_test/FakeGPIO.hpp"
#include "tw_test/FakeOS.hpp"
#include "tw_test/RecordingDMA.hpp"

namespace twtest
{
class TestHAL : public tw::HAL
{
public:
    TestHAL(tw::DMA_Interface& dma, tw::LCD& lcd, tw::TouchController& tc, tw::uint16 width = 800,
            tw::uint16 height = 480);

    tw::uint16* getTFTFrameBuffer() const override { return tft; }
    void setTFTFrameBuffer(tw::uint16* adr) override;
    void configureInterrupts() override { configureInterruptsCalls++; }
    void enableInterrupts() override;
    void disableInterrupts() override;
    void enableLCDControllerInterrupt() override { enableLCDControllerInterruptCalls++; }
    tw::uint16 getTFTCurrentLine() override { return currentLine; }

    // Host memory for three buffers of the display size at up to 32 bpp.
    tw::uint8* memory() { return mem.data(); }
    std::size_t memorySize() const { return mem.size(); }
    // Re-lays the buffers out in host memory and shows buffer 0.
    void layOutFrameBuffers(tw::uint16 depth, bool doubleBuffering, bool animationStorage);

    tw::uint16* fb0() const { return frameBuffer0; }
    tw::uint16* fb1() const { return frameBuffer1; }
    tw::uint16* fb2() const { return frameBuffer2; }
    tw::uint8* clientBytes() { return reinterpret_cast<tw::uint8*>(getClientFrameBuffer()); }

    bool isSwapRequested() const { return swapRequested; }
    void setSwapRequested(bool v) { swapRequested = v; }
    bool isClientDirty() const { return clientDirty; }
    bool isFrameBufferUpdatedThisFrame() const { return frameBufferUpdatedThisFrame; }
    bool isLastTouched() const { return lastTouched; }
    tw::int32 getLastX() const { return lastX; }
    tw::int32 getLastY() const { return lastY; }
    tw::uint8 getVSyncCnt() const { return vSyncCnt; }
    tw::uint8 getVSyncForFrame() const { return vSyncForFrame; }
    bool isLockDMAToPorch() const { return lockDMAToPorch; }
    tw::uint32 getCCBegin() const { return cc_begin; }
    tw::DisplayOrientation getNativeOrientation() const { return nativeDisplayOrientation; }

    tw::uint16* tft = nullptr;
    tw::uint16 currentLine = 0xFFFF;
    int swaps = 0;
    int configureInterruptsCalls = 0;
    int enableInterruptsCalls = 0;
    int disableInterruptsCalls = 0;
    int enableLCDControllerInterruptCalls = 0;

private:
    std::vector<tw::uint8> mem;
};

class TestApplication : public tw::Application
{
public:
    TestApplication() { instance = this; }

    void handleClickEvent(const tw::ClickEvent& e) override
    {
        clicks.push_back(e);
        log.push_back("click");
        tw::Application::handleClickEvent(e);
    }
    void handleDragEvent(const tw::DragEvent& e) override
    {
        drags.push_back(e);
        log.push_back("drag");
        tw::Application::handleDragEvent(e);
    }
    void handleGestureEvent(const tw::GestureEvent& e) override
    {
        gestures.push_back(e);
        log.push_back("gesture");
        tw::Application::handleGestureEvent(e);
    }
    void handleKeyEvent(tw::uint8 key) override
    {
        keys.push_back(key);
        log.push_back("key");
        tw::Application::handleKeyEvent(key);
    }
    void handleTickEvent() override
    {
        ticks++;
        log.push_back("tick");
        if (onTick)
        {
            onTick();
        }
        tw::Application::handleTickEvent();
    }
    void handlePendingScreenTransition() override
    {
        log.push_back("transition");
        tw::Application::handlePendingScreenTransition();
    }
    void cacheDrawOperations(bool enable) override
    {
        log.push_back(enable ? "cache(on)" : "cache(off)");
        tw::Application::cacheDrawOperations(enable);
    }

    std::vector<tw::ClickEvent> clicks;
    std::vector<tw::DragEvent> drags;
    std::vector<tw::GestureEvent> gestures;
    std::vector<tw::uint8> keys;
    std::vector<std::string> log;
    int ticks = 0;
    // Runs inside each application tick (e.g. to flush the frame buffer, as a drawing would).
    std::function<void()> onTick;
};

template <class LcdT = FakeLCD>
struct TestBoard
{
    struct Reset
    {
        Reset()
        {
            FakeOS::reset();
            resetGPIOCounts();
        }
    };

    TestBoard() : hal(dma, lcd, touch)
    {
        hal.registerEventListener(app);
        FakeOS::setInterrupt([this] { dma.complete(); });
    }
    ~TestBoard() { FakeOS::setInterrupt(nullptr); }

    Reset reset; // first: the fakes are clean before anything is built
    RecordingDMA dma;
    LcdT lcd;
    FakeTouchController touch;
    TestHAL hal;
    TestApplication app;
};
} // namespace twtest
