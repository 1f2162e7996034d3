#ifndef TW_CONSTFONT_HPP
#define TW_CONSTFONT_HPP

#include "tw/Font.hpp"

namespace tw
{

/**
 * A font over a constant, sorted GlyphNode array: binary-search lookup with the fallback character.
 * Where the pixel data and the kerning table live is left to subclasses.
 */
class ConstFont : public Font
{
public:
    ConstFont(const GlyphNode* list, uint16 size, uint16 height, uint8 pixBelowBase, uint8 bitsPerPixel,
              uint8 maxLeft, uint8 maxRight, UnicodeChar fallbackChar, UnicodeChar ellipsisChar)
        : Font(height, pixBelowBase, bitsPerPixel, maxLeft, maxRight, fallbackChar, ellipsisChar),
          glyphList(list), listSize(size)
    {
    }

    using Font::getGlyph;
    const GlyphNode* getGlyph(UnicodeChar unicode, const uint8*& pixelData,
                              uint8& bitsPerPixel) const override;
    int8 getKerning(UnicodeChar prevChar, const GlyphNode* glyph) const override = 0;
    /** Start of the glyph's coverage bitmap. */
    virtual const uint8* getPixelData(const GlyphNode* glyph) const = 0;

    /** The record for unicode, or null; no fallback. */
    const GlyphNode* find(UnicodeChar unicode) const;

protected:
    const GlyphNode* glyphList;
    uint16 listSize;
};

} // namespace tw

#endif // TW_CONSTFONT_HPP
