// Small stand-ins for the frame engine's collaborators.
//
// FakeLCD: an LCD whose bitDepth() is settable (24 by default) and whose drawing operations do
// nothing (fillRect calls are recorded). Use the real LCD24bpp where pixels matter.
// FakeTouchController: reports the finger state a test sets (setFinger / lift) at each sample.
// FakeInstrumentation: an MCU cycle counter the test advances by hand.
// FakeButtonController: reports the next queued key once.
#pragma once

#include <deque>
#include <vector>

#include "tw/Rect.hpp"
#include "tw/hal/ButtonController.hpp"
#include "tw/hal/MCUInstrumentation.hpp"
#include "tw/hal/TouchController.hpp"
#include "tw/lcd/LCD.hpp"

namespace twtest
{
class FakeLCD : public tw::LCD
{
public:
    struct Fill
    {
        tw::Rect rect;
        tw::colortype color;
        tw::uint8 alpha;
    };

    void init() override {}
    void drawPartialBitmap(const tw::Bitmap&, tw::int16, tw::int16, const tw::Rect&, tw::uint8, bool) override
    {
    }
    void blitCopy(const tw::uint16*, const tw::Rect&, const tw::Rect&, tw::uint8, bool) override {}
    void blitCopy(const tw::uint8*, tw::Bitmap::BitmapFormat, const tw::Rect&, const tw::Rect&, tw::uint8,
                  bool) override
    {
    }
    tw::uint16* copyFrameBufferRegionToMemory(const tw::Rect&, tw::BitmapId) override { return nullptr; }
    void fillRect(const tw::Rect& rect, tw::colortype color, tw::uint8 alpha) override
    {
        fills.push_back({rect, color, alpha});
    }
    tw::uint8 bitDepth() const override { return depth; }
    void drawTextureMapScanLine(const tw::TextureMapScanLine&) override {}
    void drawGlyph(tw::uint16*, tw::Rect, tw::int16, tw::int16, tw::int16, tw::int16, const tw::Rect&,
                   const tw::GlyphNode*, const tw::uint8*, tw::colortype, tw::uint8, tw::uint8,
                   tw::TextRotation) override
    {
    }

    tw::uint8 depth = 24;
    std::vector<Fill> fills;
};

class FakeTouchController : public tw::TouchController
{
public:
    void init() override { initCalls++; }
    bool sampleTouch(tw::int32& x, tw::int32& y) override
    {
        samples++;
        if (!down)
        {
            x = -1;
            y = -1;
            return false;
        }
        x = fingerX;
        y = fingerY;
        return true;
    }

    void setFinger(tw::int32 x, tw::int32 y)
    {
        down = true;
        fingerX = x;
        fingerY = y;
    }
    void lift() { down = false; }

    bool down = false;
    tw::int32 fingerX = 0;
    tw::int32 fingerY = 0;
    int samples = 0;
    int initCalls = 0;
};

class FakeInstrumentation : public tw::MCUInstrumentation
{
public:
    void init() override { initCalls++; }
    tw::uint32 getCPUCycles() override { return cycles; }

    tw::uint32 cycles = 0;
    int initCalls = 0;
};

class FakeButtonController : public tw::ButtonController
{
public:
    void init() override {}
    bool sample(tw::uint8& key) override
    {
        if (keys.empty())
        {
            return false;
        }
        key = keys.front();
        keys.pop_front();
        return true;
    }

    std::deque<tw::uint8> keys;
};
} // namespace twtest
