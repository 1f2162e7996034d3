// Shared pieces of the rendering tests: test fonts, a bitmap database and a recording back end.
//
// Font20: the metrics of the application's 20-pixel font (eight glyphs "!HWdelor", W-e and W-o
// kerning -1, height 20, 4 bpp A4) with synthetic coverage bits. WrapFont: a small font for the
// line breaker: 'a'..'z' advance 10 (8 x 8, rows 0..7 of the line), '^' (rows 0..1 only), space
// advance 5, '.' and the ellipsis U+2026 advance 6 (rows 6..7), fallback '?', line height 10. Both are
// function-local statics, as the generated getters make them.
//
// The bitmap database is process-wide (the first registration stands), so every test that needs
// bitmaps calls registerTestBitmaps() and uses the ids below.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "tw/Bitmap.hpp"
#include "tw/InternalFlashFont.hpp"
#include "tw/lcd/LCD24bpp.hpp"
#include "tw_test/TestSupport.hpp"

namespace rt
{
using namespace tw;

inline const UnicodeChar* u(const char16_t* s)
{
    return reinterpret_cast<const UnicodeChar*>(s);
}

const InternalFlashFont& font20();
const InternalFlashFont& wrapFont();
const InternalFlashFont& emptyFont();

// Test bitmap ids.
enum
{
    BMP_OPAQUE_100x50 = 0,   // ARGB8888, solid (0, 0, 100, 50): last word 0x4032
    BMP_BUTTON_UP = 1,       // ARGB8888 170 x 60, solid (11, 4, 148, 50)
    BMP_BUTTON_DOWN = 2,     // ARGB8888 170 x 60, solid (11, 4, 148, 50)
    BMP_RGB_21x10 = 3,       // RGB888 21 x 10, solid whole
    BMP_RGB565_4x4 = 4,      // RGB565 (not drawable here)
    BMP_SMALL_ARGB_10x8 = 5, // ARGB8888 10 x 8, solid (1, 1, 8, 7)
    NUMBER_OF_TEST_BITMAPS = 6
};

const BitmapData* testBitmapDatabase();
void registerTestBitmaps();

// Deterministic pixel bytes of a test bitmap.
const uint8* testPixels(int id);

/** An LCD24bpp that records every glyph it is asked to draw and then draws it. */
class RecordingLCD : public LCD24bpp
{
public:
    struct Glyph
    {
        UnicodeChar unicode;
        int16 x;
        int16 y;
        int16 offsetX;
        int16 offsetY;
        Rect widgetArea;
    };

    void drawGlyph(uint16* frameBuffer, Rect widgetArea, int16 x, int16 y, int16 offsetX, int16 offsetY,
                   const Rect& invalidatedArea, const GlyphNode* glyph, const uint8* glyphData,
                   colortype color, uint8 bitsPerPixel, uint8 alpha, TextRotation rotation) override
    {
        glyphs.push_back({glyph->unicode, x, y, offsetX, offsetY, widgetArea});
        LCD24bpp::drawGlyph(frameBuffer, widgetArea, x, y, offsetX, offsetY, invalidatedArea, glyph,
                            glyphData, color, bitsPerPixel, alpha, rotation);
    }

    std::string drawn() const
    {
        std::string s;
        for (const Glyph& g : glyphs)
        {
            s += g.unicode < 0x80 ? static_cast<char>(g.unicode) : '~';
        }
        return s;
    }

    std::vector<Glyph> glyphs;
};

/** The test board with the real 24-bpp back end; caps 0 forces every CPU path. */
struct Board : twtest::TestBoard<RecordingLCD>
{
    explicit Board(uint32 caps)
    {
        dma.setBlitCaps(caps);
        std::memset(hal.memory(), 0, hal.memorySize());
    }

    uint8* fb() { return hal.clientBytes(); }
    uint8* px(int x, int y) { return fb() + (x + y * HAL::FRAME_BUFFER_WIDTH) * 3; }
    // The board's HAL becomes HAL::getInstance(): keep one board alive at a time.
    /** Address in the draw buffer, as the HAL's blit entry points compute it. */
    uint16* dst(int x, int y) { return reinterpret_cast<uint16*>(px(x, y)); }
};

} // namespace rt
