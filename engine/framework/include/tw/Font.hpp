#ifndef TW_FONT_HPP
#define TW_FONT_HPP

#include <cstdarg>

#include "tw/hal/Types.hpp"

namespace tw
{

/** Bits of GlyphNode::flags. Bits 0x02 and 0x04 are always 0. */
enum GlyphFlags
{
    GLYPH_DATA_FORMAT_A4 = 0x01,   ///< pixel data in the byte-aligned 4-bit row layout
    GLYPH_DATA_WIDTH_BIT8 = 0x08,  ///< width has a ninth bit (+256)
    GLYPH_DATA_HEIGHT_BIT8 = 0x10, ///< height has a ninth bit (+256)
    GLYPH_DATA_TOP_BIT8 = 0x20,    ///< top +256
    GLYPH_DATA_TOP_BIT9 = 0x40,    ///< top -512 (top is a signed 10-bit value)
    GLYPH_DATA_ADVANCE_BIT8 = 0x80 ///< advance has a ninth bit (+256)
};

/**
 * One glyph record of a font table in flash. Storage format: 14 bytes, little-endian, no padding;
 * a font's records form an array sorted by unicode. The 8-bit fields hold the low bits of width,
 * height, top and advance; the flags supply the high bits.
 */
struct __attribute__((packed, aligned(2))) GlyphNode
{
    uint32 dataOffset;      ///< offset of the pixel data from the font's pixel data start
    UnicodeChar unicode;    ///< character code
    uint8 _width;           ///< low 8 bits of the bitmap width
    uint8 _height;          ///< low 8 bits of the bitmap height
    uint8 _top;             ///< low 8 bits of the distance from the baseline up to the first row
    int8 left;              ///< first bitmap column relative to the pen position
    uint8 _advance;         ///< low 8 bits of the pen advance
    uint8 kerningTablePos;  ///< first kerning entry of this glyph
    uint8 kerningTableSize; ///< number of kerning entries (0 = none)
    uint8 flags;            ///< GlyphFlags

    uint16 width() const { return static_cast<uint16>(_width + ((flags & GLYPH_DATA_WIDTH_BIT8) ? 256 : 0)); }
    uint16 height() const
    {
        return static_cast<uint16>(_height + ((flags & GLYPH_DATA_HEIGHT_BIT8) ? 256 : 0));
    }
    int16 top() const
    {
        return static_cast<int16>(_top + ((flags & GLYPH_DATA_TOP_BIT8) ? 256 : 0) -
                                  ((flags & GLYPH_DATA_TOP_BIT9) ? 512 : 0));
    }
    uint16 advance() const
    {
        return static_cast<uint16>(_advance + ((flags & GLYPH_DATA_ADVANCE_BIT8) ? 256 : 0));
    }
};

static_assert(sizeof(GlyphNode) == 14, "GlyphNode is a 14-byte storage format");

/** One kerning entry. Storage format: 4 bytes, little-endian; the last byte is 0. */
struct KerningNode
{
    UnicodeChar unicodePrevChar; ///< the character that precedes the glyph
    int8 distance;               ///< pixels added to the pen position between the two
    uint8 reserved;              ///< always 0
};

static_assert(sizeof(KerningNode) == 4, "KerningNode is a 4-byte storage format");

/**
 * Abstract font: metrics, glyph lookup with fallback, kerning and string measuring.
 *
 * Fonts are immutable tables in flash wrapped by subclasses (ConstFont, InternalFlashFont); they
 * are read by the GUI task only. Strings are measured left to right through getStringWidthFunction.
 */
class Font
{
public:
    virtual ~Font() {}

    /**
     * The glyph for unicode, or for the fallback character; null if neither exists (and always null
     * for 0 and line feed). On success pixelData and bitsPerPixel are set, otherwise left alone.
     */
    virtual const GlyphNode* getGlyph(UnicodeChar unicode, const uint8*& pixelData,
                                      uint8& bitsPerPixel) const = 0;
    virtual const GlyphNode* getGlyph(UnicodeChar unicode) const;
    virtual UnicodeChar getFallbackChar() const { return falllbackCharacter; }
    virtual UnicodeChar getEllipsisChar() const { return ellipsisCharacter; }
    /** Width of the widest line of the formatted text, left to right. */
    virtual uint16 getStringWidth(const UnicodeChar* text, ...) const;
    virtual uint16 getStringWidth(TextDirection textDirection, const UnicodeChar* text, ...) const;
    /** Advance of the glyph getGlyph(c) finds, 0 without one. */
    virtual uint16 getCharWidth(UnicodeChar c) const;
    /** Smallest (fontHeight - top) mod 256 over the text's glyphs; 255 without glyphs. */
    virtual uint8 getSpacingAbove(const UnicodeChar* text, ...) const;
    /** Largest (fontHeight - top + height) over the text's glyphs; 0 without glyphs. */
    virtual uint16 getMaxTextHeight(const UnicodeChar* text, ...) const;
    virtual uint16 getFontHeight() const { return fontHeight; }
    /** Height of one text line: fontHeight + pixelsBelowBaseline. */
    virtual uint16 getMinimumTextHeight() const
    {
        return static_cast<uint16>(fontHeight + pixelsBelowBaseline);
    }
    virtual uint8 getBitsPerPixel() const { return bPerPixel; }
    /** Pixel adjustment between prevChar and glyph; 0 if none. */
    virtual int8 getKerning(UnicodeChar prevChar, const GlyphNode* glyph) const
    {
        (void)prevChar;
        (void)glyph;
        return 0;
    }
    /** 1 + the number of line feeds of the formatted text. */
    virtual uint16 getNumberOfLines(const UnicodeChar* text, ...) const;

    /**
     * How far a glyph moves the pen when it follows prevChar: the kerning between the two plus the
     * glyph's advance. String width, line layout and line breaking all measure with this.
     */
    int16 getKerningAndAdvance(UnicodeChar prevChar, const GlyphNode* glyph) const
    {
        return static_cast<int16>(getKerning(prevChar, glyph) + glyph->advance());
    }

    uint8 getMaxPixelsLeft() const { return maxPixelsLeft; }
    uint8 getMaxPixelsRight() const { return maxPixelsRight; }

    /** Widest line of the formatted text, read with the given direction; args supply wildcards. */
    uint16 getStringWidthLTR(TextDirection textDirection, const UnicodeChar* text, va_list pArg) const;
    /** Right-to-left measuring is not used by this system; it measures as getStringWidthLTR does. */
    uint16 getStringWidthRTL(TextDirection textDirection, const UnicodeChar* text, va_list pArg) const;

    /** The member that measures strings; Font::getStringWidthLTR for the whole run. */
    static uint16 (Font::*getStringWidthFunction)(TextDirection textDirection, const UnicodeChar* text,
                                                  va_list pArg) const;

protected:
    Font(uint16 height, uint8 pixBelowBase, uint8 bitsPerPixel, uint8 maxLeft, uint8 maxRight,
         UnicodeChar fallbackChar, UnicodeChar ellipsisChar)
        : fontHeight(height), pixelsBelowBaseline(pixBelowBase), bPerPixel(bitsPerPixel),
          maxPixelsLeft(maxLeft), maxPixelsRight(maxRight), falllbackCharacter(fallbackChar),
          ellipsisCharacter(ellipsisChar)
    {
    }

    uint16 fontHeight;              ///< from the top of a line down to the baseline
    uint8 pixelsBelowBaseline;      ///< extra line height below the baseline
    uint8 bPerPixel;                ///< bits per coverage value
    uint8 maxPixelsLeft;            ///< the most any glyph reaches left of its pen position
    uint8 maxPixelsRight;           ///< the most any glyph reaches right of its advance
    UnicodeChar falllbackCharacter; ///< drawn for characters without a glyph; 0 = none
    UnicodeChar ellipsisCharacter;  ///< ends a line that is cut short; 0 = none

private:
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
};

} // namespace tw

#endif // TW_FONT_HPP
