#ifndef TW_INTERNALFLASHFONT_HPP
#define TW_INTERNALFLASHFONT_HPP

#include "tw/ConstFont.hpp"

namespace tw
{

/**
 * A font whose glyph list, pixel data and kerning table are all constant arrays in internal flash.
 * Built once by a generated getter function and kept for the whole run.
 */
class InternalFlashFont : public ConstFont
{
public:
    InternalFlashFont(const GlyphNode* list, uint16 size, uint16 height, uint8 pixBelowBase,
                      uint8 bitsPerPixel, uint8 maxLeft, uint8 maxRight, const uint8* glyphDataInternalFlash,
                      const KerningNode* kerningList, UnicodeChar fallbackChar, UnicodeChar ellipsisChar)
        : ConstFont(list, size, height, pixBelowBase, bitsPerPixel, maxLeft, maxRight, fallbackChar,
                    ellipsisChar),
          glyphData(glyphDataInternalFlash), kerningData(kerningList)
    {
    }

    /** glyphData + the glyph's dataOffset. */
    const uint8* getPixelData(const GlyphNode* glyph) const override;
    /** Distance of the first of the glyph's kerning entries whose preceding character is prevChar. */
    int8 getKerning(UnicodeChar prevChar, const GlyphNode* glyph) const override;

protected:
    const uint8* glyphData;
    const KerningNode* kerningData;
};

} // namespace tw

#endif // TW_INTERNALFLASHFONT_HPP
