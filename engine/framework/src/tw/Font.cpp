/*
 * Measures formatted text: width, height, spacing above and number of lines. The variadic methods
 * turn their arguments into a va_list and let a TextProvider expand wildcards, then look up a
 * glyph for each character where glyph metrics are needed. Width requests go through a static
 * member function pointer shared by all fonts, which starts out as the left-to-right routine.
 */
#include "tw/Font.hpp"

#include "tw/TextProvider.hpp"

namespace tw
{

namespace
{
const UnicodeChar LINE_FEED = 0x000A;

// Calls visit(glyph) for every glyph of the formatted text read left to right; line feeds and
// characters without a glyph are passed over.
template <typename Visit>
void forEachGlyph(const Font& font, const UnicodeChar* text, va_list pArg, Visit visit)
{
    TextProvider provider;
    provider.initialize(text, pArg);
    for (UnicodeChar c = provider.getNextLigature(TEXT_DIRECTION_LTR); c != 0;
         c = provider.getNextLigature(TEXT_DIRECTION_LTR))
    {
        // Skipping line feeds makes the measurements treat several lines as if they lay on top of
        // each other.
        if (c == LINE_FEED)
        {
            continue;
        }
        const GlyphNode* glyph = font.getGlyph(c);
        if (glyph != 0)
        {
            visit(*glyph);
        }
    }
}
} // namespace

uint16 (Font::*Font::getStringWidthFunction)(TextDirection, const UnicodeChar*,
                                             va_list) const = &Font::getStringWidthLTR;

const GlyphNode* Font::getGlyph(UnicodeChar unicode) const
{
    // The pixel outputs are required by the full lookup but dropped here, as only the glyph's
    // metrics are wanted.
    const uint8* pixelData = 0;
    uint8 bitsPerPixel = 0;
    return getGlyph(unicode, pixelData, bitsPerPixel);
}

uint16 Font::getStringWidth(const UnicodeChar* text, ...) const
{
    va_list pArg;
    va_start(pArg, text);
    const uint16 width = (this->*getStringWidthFunction)(TEXT_DIRECTION_LTR, text, pArg);
    va_end(pArg);
    return width;
}

uint16 Font::getStringWidth(TextDirection textDirection, const UnicodeChar* text, ...) const
{
    va_list pArg;
    va_start(pArg, text);
    const uint16 width = (this->*getStringWidthFunction)(textDirection, text, pArg);
    va_end(pArg);
    return width;
}

// Returns the width of the widest line. If each glyph advances 10 without kerning, two characters,
// a line feed and one more character give lines of 20 and 10, so the result is 20.
uint16 Font::getStringWidthLTR(TextDirection textDirection, const UnicodeChar* text, va_list pArg) const
{
    TextProvider provider;
    provider.initialize(text, pArg);
    uint16 width = 0;
    uint16 widest = 0;
    UnicodeChar previous = 0;
    for (;;)
    {
        const UnicodeChar c = provider.getNextLigature(textDirection);
        if (c == 0 || c == LINE_FEED)
        {
            // The terminator also closes a line; without this the last line would not be counted.
            widest = width > widest ? width : widest;
            width = 0;
            if (c == 0)
            {
                return widest;
            }
            // Kerning must not pair the first glyph of a line with the last one of the line
            // before.
            previous = c;
            continue;
        }
        const GlyphNode* glyph = getGlyph(c);
        if (glyph == 0)
        {
            previous = c;
            continue;
        }
        width = static_cast<uint16>(width + getKerningAndAdvance(previous, glyph));
        // The glyph's own code is kept, not c, because a font may supply a fallback glyph and
        // kerning belongs to what is shown.
        previous = glyph->unicode;
    }
}

uint16 Font::getStringWidthRTL(TextDirection textDirection, const UnicodeChar* text, va_list pArg) const
{
    // The direction only influences which characters the provider hands out; the summing of
    // advances is the same.
    return getStringWidthLTR(textDirection, text, pArg);
}

uint16 Font::getCharWidth(UnicodeChar c) const
{
    const GlyphNode* glyph = getGlyph(c);
    return glyph ? glyph->advance() : 0;
}

uint8 Font::getSpacingAbove(const UnicodeChar* text, ...) const
{
    // This start value is also the result for text without any glyph.
    uint8 spacing = 255;
    va_list pArg;
    va_start(pArg, text);
    forEachGlyph(*this, text, pArg,
                 [this, &spacing](const GlyphNode& glyph)
                 {
                     // With a font height of 20, a glyph whose top is 18 leaves 2 free rows; the
                     // smallest gap wins.
                     const uint8 above = static_cast<uint8>(fontHeight - glyph.top());
                     spacing = above < spacing ? above : spacing;
                 });
    va_end(pArg);
    return spacing;
}

uint16 Font::getMaxTextHeight(const UnicodeChar* text, ...) const
{
    uint16 height = 0;
    va_list pArg;
    va_start(pArg, text);
    forEachGlyph(*this, text, pArg,
                 [this, &height](const GlyphNode& glyph)
                 {
                     // Distance from the top of the line to the bottom of the glyph: font height
                     // 20, top 15 and height 18 give 23, so descending parts count.
                     const uint16 reach = static_cast<uint16>(fontHeight - glyph.top() + glyph.height());
                     height = reach > height ? reach : height;
                 });
    va_end(pArg);
    return height;
}

uint16 Font::getNumberOfLines(const UnicodeChar* text, ...) const
{
    // The provider reads wildcard arguments as it goes: the list ends after the last character.
    va_list pArg;
    va_start(pArg, text);
    TextProvider provider;
    provider.initialize(text, pArg);
    // Counting starts at one, so empty text has one line and a trailing line feed adds another.
    uint16 lines = 1;
    for (UnicodeChar c = provider.getNextChar(); c != 0; c = provider.getNextChar())
    {
        if (c == LINE_FEED)
        {
            lines++;
        }
    }
    va_end(pArg);
    return lines;
}

} // namespace tw
