// Text layout and string drawing against arbitrary UTF-16 (wildcards U+0002, U+200B, U+FEFF, line
// feeds, unpaired surrogates), wildcard arguments, every alignment, wrapping mode and rotation, and
// any widget position: no access outside the frame buffer, and no pixel written outside the area
// that was asked to be drawn.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzInput.hpp"
#include "RenderTestSupport.hpp"

namespace
{
using namespace tw;

UnicodeChar unit(twfuzz::FuzzInput& in)
{
    static const UnicodeChar special[] = {0x0002, 0x200B, 0xFEFF, 0x000A, 0x0020, 0xD800, 0xDBFF, 0xDC00,
                                          0xDFFF, 0x2026, 'H',    'e',    'l',    'o',    'W',    'r',
                                          'd',    '!',    'a',    'z',    '^',    '.',    '?',    0xFFFF};
    const uint8_t pick = in.u8();
    if (pick < 200)
    {
        return special[pick % (sizeof special / sizeof special[0])];
    }
    return in.u16();
}

// A zero-terminated string of up to max units.
std::vector<UnicodeChar> text(twfuzz::FuzzInput& in, unsigned max)
{
    std::vector<UnicodeChar> s;
    const unsigned n = in.below(max + 1);
    for (unsigned i = 0; i < n; ++i)
    {
        const UnicodeChar c = unit(in);
        s.push_back(c == 0 ? 0x0020 : c);
    }
    s.push_back(0);
    return s;
}

constexpr int W = 800;
constexpr int H = 480;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    twfuzz::FuzzInput in(data, size);
    static rt::Board* board = nullptr;
    if (board == nullptr)
    {
        board = new rt::Board(0);
    }
    rt::Board& b = *board;
    twtest::FakeOS::reset();
    twtest::callLog().clear();
    b.dma.queued.clear();
    b.dma.started.clear();
    // The CPU draws every glyph here (the blitter's glyph copies have their own tests).
    b.dma.setBlitCaps(0);
    std::memset(b.fb(), 0, W * H * 3);

    const Font* fonts[] = {&rt::font20(), &rt::wrapFont(), &rt::emptyFont()};
    const Font* font = fonts[in.below(3)];
    const Alignment alignment = static_cast<Alignment>(in.below(3));
    const WideTextAction action = static_cast<WideTextAction>(in.below(5));
    const uint16 linespace = in.u8();
    const uint8 indentation = in.u8();
    const TextRotation rotation = static_cast<TextRotation>(in.below(4));
    const uint8 alpha = in.u8();
    // The widget anywhere, partly or wholly off the screen.
    const Rect widget(static_cast<int16>(in.i16() % 1200), static_cast<int16>(in.i16() % 800),
                      static_cast<int16>(in.u16() % 1600), static_cast<int16>(in.u16() % 1000));
    // The area to draw, as the engine hands it over: inside the widget and on the screen (relative).
    Rect area(static_cast<int16>(in.u16() % 1600), static_cast<int16>(in.u16() % 1000),
              static_cast<int16>(in.u16() % 1600), static_cast<int16>(in.u16() % 1000));
    area &= Rect(0, 0, widget.width, widget.height);
    area &= Rect(static_cast<int16>(-widget.x), static_cast<int16>(-widget.y), W, H);

    std::vector<UnicodeChar> args[4];
    for (auto& a : args)
    {
        a = text(in, 12);
    }
    std::vector<UnicodeChar> format = text(in, 200);
    // Four arguments are passed: a fifth wildcard would read beyond them (a caller's error).
    unsigned wildcards = 0;
    for (UnicodeChar& c : format)
    {
        if (c == 0x0002 && ++wildcards > 4)
        {
            c = 0x0020;
        }
    }

    const LCD::StringVisuals visuals(font, 0x12C0FE, alpha, alignment, linespace, rotation,
                                     TEXT_DIRECTION_LTR, indentation, action);
    b.lcd.glyphs.clear();
    b.lcd.drawString(widget, area, visuals, format.data(), args[0].data(), args[1].data(), args[2].data(),
                     args[3].data());
    (void)font->getStringWidth(format.data(), args[0].data(), args[1].data(), args[2].data(), args[3].data());
    (void)font->getNumberOfLines(format.data(), args[0].data(), args[1].data(), args[2].data(),
                                 args[3].data());
    (void)font->getMaxTextHeight(format.data(), args[0].data(), args[1].data(), args[2].data(),
                                 args[3].data());

    // Nothing outside the area (absolute) was written.
    const Rect absolute(static_cast<int16>(area.x + widget.x), static_cast<int16>(area.y + widget.y),
                        area.width, area.height);
    const uint8_t* p = b.fb();
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x, p += 3)
        {
            if ((p[0] | p[1] | p[2]) != 0 && !absolute.intersect(x, y))
            {
                std::abort();
            }
        }
    }
    return 0;
}
