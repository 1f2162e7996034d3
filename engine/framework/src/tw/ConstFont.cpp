/*
 * Looks up glyphs by binary search, so the glyph list must be sorted by ascending unicode value; a
 * missing character is replaced by the font's fallback glyph.
 */
#include "tw/ConstFont.hpp"

namespace tw
{

const GlyphNode* ConstFont::find(UnicodeChar unicode) const
{
    int32 lo = 0;
    // Signed bounds let an empty list start with hi at -1, which skips the loop.
    int32 hi = static_cast<int32>(listSize) - 1;
    while (lo <= hi)
    {
        const int32 mid = (lo + hi) / 2;
        const UnicodeChar u = glyphList[mid].unicode;
        if (u < unicode)
        {
            lo = mid + 1;
        }
        else if (u > unicode)
        {
            hi = mid - 1;
        }
        else
        {
            return &glyphList[mid];
        }
    }
    return 0;
}

const GlyphNode* ConstFont::getGlyph(UnicodeChar unicode, const uint8*& pixelData, uint8& bitsPerPixel) const
{
    const GlyphNode* glyph = find(unicode);
    if (glyph == 0)
    {
        // Terminators and line feeds get no fallback. On a null return the output arguments stay
        // untouched.
        if (unicode == 0 || unicode == 0x000A)
        {
            return 0;
        }
        glyph = find(getFallbackChar());
        if (glyph == 0)
        {
            return 0;
        }
    }
    pixelData = getPixelData(glyph);
    bitsPerPixel = getBitsPerPixel();
    return glyph;
}

} // namespace tw
