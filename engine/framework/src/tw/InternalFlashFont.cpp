/*
 * Reads glyph pixels and kerning from the font's tables by offset.
 */
#include "tw/InternalFlashFont.hpp"

namespace tw
{

const uint8* InternalFlashFont::getPixelData(const GlyphNode* glyph) const
{
    return glyphData + glyph->dataOffset;
}

int8 InternalFlashFont::getKerning(UnicodeChar prevChar, const GlyphNode* glyph) const
{
    if (glyph == 0 || glyph->kerningTableSize == 0)
    {
        return 0;
    }
    // A glyph's kerning entries lie side by side from kerningTablePos on and are scanned in order;
    // the first match wins, and no match means no adjustment.
    const KerningNode* entry = kerningData + glyph->kerningTablePos;
    for (uint32 i = 0; i < glyph->kerningTableSize; i++, entry++)
    {
        if (entry->unicodePrevChar == prevChar)
        {
            return entry->distance;
        }
    }
    return 0;
}

} // namespace tw
