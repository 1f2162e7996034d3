#ifndef TW_LCD_LCD_HPP
#define TW_LCD_LCD_HPP

#include <cstdarg>

#include "tw/Bitmap.hpp"
#include "tw/Font.hpp"
#include "tw/Rect.hpp"
#include "tw/TextProvider.hpp"
#include "tw/hal/Types.hpp"

namespace tw
{

/** One scan line of a texture-mapped polygon. Texture mapping is not used by this system. */
struct TextureMapScanLine;

/**
 * The abstract drawing back end of the GUI engine: fills, bitmap copies and glyphs into the frame
 * buffer, plus the text layout (lines, alignment, wrapping, ellipsis) shared by every display.
 *
 * No operation clips: callers pass rectangles already clipped to the frame buffer and the source.
 * Each operation asks the HAL for the blitter's capabilities and either queues a blit or draws
 * with the CPU between HAL::lockFrameBuffer and HAL::unlockFrameBuffer. GUI task only; no state.
 */
class LCD
{
public:
    /** Everything about how a string looks. */
    struct StringVisuals
    {
        const Font* font;
        Alignment alignment;
        TextDirection textDirection;
        TextRotation rotation;
        colortype color;
        uint16 linespace;  ///< extra pixels between lines
        uint8 alpha;       ///< opacity of the whole text
        uint8 indentation; ///< pixels kept free at the aligned end of each line
        WideTextAction wideTextAction;

        StringVisuals()
            : font(0), alignment(LEFT), textDirection(TEXT_DIRECTION_LTR), rotation(TEXT_ROTATE_0), color(0),
              linespace(0), alpha(255), indentation(0), wideTextAction(WIDE_TEXT_NONE)
        {
        }

        StringVisuals(const Font* font_, colortype color_, uint8 alpha_, Alignment alignment_,
                      uint16 linespace_, TextRotation rotation_, TextDirection textDirection_,
                      uint8 indentation_, WideTextAction wideTextAction_)
            : font(font_), alignment(alignment_), textDirection(textDirection_), rotation(rotation_),
              color(color_), linespace(linespace_), alpha(alpha_), indentation(indentation_),
              wideTextAction(wideTextAction_)
        {
        }
    };

    /**
     * The line breaker: reads a text provider and decides how many characters each line takes for a
     * given width and wide-text action. Characters read beyond the committed line (the look-ahead)
     * carry over to the next line. Lives for one draw or measure call.
     */
    class WideTextInternalStruct
    {
    public:
        WideTextInternalStruct(TextProvider& provider, uint16 maxWidth, TextDirection direction,
                               const Font* font, WideTextAction action);

        /**
         * Reads the next line. lastLine is true when less than two lines of room are left, so the line
         * may end in an ellipsis. Afterwards getCharsRead() characters belong to the line.
         */
        void getStringLengthForLine(bool lastLine);

        UnicodeChar getCurrChar() const { return currChar; }
        uint16 getCharsRead() const { return charsRead; }
        /** Width of the line without trailing spaces, plus the ellipsis when one is added. */
        uint16 getLineWidth() const { return widthWithoutWhiteSpaceAtEnd; }
        bool getUseEllipsis() const { return useEllipsis; }
        uint16 getEllipsisGlyphWidth() const { return ellipsisGlyphWidth; }

    private:
        void commit();
        void keepBack(uint16 before, uint16 visibleWidth);

        UnicodeChar currChar;
        TextProvider& textProvider;
        TextDirection textDirection;
        WideTextAction wideTextAction;
        const GlyphNode* ellipsisGlyph;
        const Font* font;
        uint16 maxWidth;
        uint16 charsRead;
        uint16 width;
        uint16 charsReadAhead;
        uint16 widthAhead;
        uint16 widthWithoutWhiteSpaceAtEnd;
        uint16 ellipsisGlyphWidth;
        bool useEllipsis;
    };

    virtual ~LCD() {}

    virtual void init() = 0;

    /**
     * Draws part of a bitmap whose top-left corner lies at (x, y) on the display; rect is the part,
     * in bitmap coordinates, and must lie inside the bitmap.
     */
    virtual void drawPartialBitmap(const Bitmap& bitmap, int16 x, int16 y, const Rect& rect,
                                   uint8 alpha = 255, bool useOptimized = true) = 0;

    /**
     * Copies part of a source in frame-buffer pixel format. source: where the whole source lies on the
     * display and its size (its width is the row length); blitRect: the part, relative to source.
     */
    virtual void blitCopy(const uint16* sourceData, const Rect& source, const Rect& blitRect, uint8 alpha,
                          bool hasTransparentPixels) = 0;

    /** As above for a source of the given format. */
    virtual void blitCopy(const uint8* sourceData, Bitmap::BitmapFormat sourceFormat, const Rect& source,
                          const Rect& blitRect, uint8 alpha, bool hasTransparentPixels) = 0;

    /** Frame-buffer snapshot; not used by this system. */
    virtual uint16* copyFrameBufferRegionToMemory(const Rect& region,
                                                  BitmapId bitmapId = BITMAP_ANIMATION_STORAGE) = 0;

    /** Fills rect (display coordinates) with color blended at alpha. */
    virtual void fillRect(const Rect& rect, colortype color, uint8 alpha = 255) = 0;

    /** Bits per pixel of the display. */
    virtual uint8 bitDepth() const = 0;

    /** Texture mapping; not used by this system. */
    virtual void drawTextureMapScanLine(const TextureMapScanLine& scanLine) = 0;

    /**
     * Draws one glyph of a string (see drawStringInternal). (x, y) is the first pixel in the text's
     * own coordinates relative to widgetArea; offsetX/offsetY are glyph columns/rows cut away by the
     * invalidated area (relative to the widget, in text coordinates).
     */
    virtual void drawGlyph(uint16* frameBuffer, Rect widgetArea, int16 x, int16 y, int16 offsetX,
                           int16 offsetY, const Rect& invalidatedArea, const GlyphNode* glyph,
                           const uint8* glyphData, colortype color, uint8 bitsPerPixel, uint8 alpha,
                           TextRotation rotation) = 0;

    /** Fills (x, y, width, lineWidth). */
    void drawHorizontalLine(int16 x, int16 y, uint16 width, uint16 lineWidth, colortype color,
                            uint8 alpha = 255);
    /** Fills (x, y, lineWidth, height). */
    void drawVerticalLine(int16 x, int16 y, uint16 height, uint16 lineWidth, colortype color,
                          uint8 alpha = 255);
    /** Left, right, top, bottom fills; corner pixels are filled twice. */
    void drawBorder(const Rect& rect, uint16 lineWidth, colortype color, uint8 alpha = 255);
    /** A one-pixel outline on the rectangle's outermost pixels. */
    void drawRect(const Rect& rect, colortype color, uint8 alpha = 255);

    /**
     * Lays out and draws a string inside widgetArea (absolute), only where it meets invalidatedArea
     * (relative to the widget). format may hold wildcards filled from the variable arguments.
     */
    void drawString(Rect widgetArea, const Rect& invalidatedArea, const StringVisuals& stringVisuals,
                    const UnicodeChar* format, ...);

    /** The number of lines the text takes at the given width. */
    static uint16 getNumLines(TextProvider& textProvider, WideTextAction wideTextAction,
                              TextDirection textDirection, const Font* font, int16 width);

    /** The left-to-right layout; what drawStringFunction holds. */
    void drawStringLTR(const Rect& widgetArea, const Rect& invalidatedArea, const StringVisuals& visuals,
                       const UnicodeChar* format, va_list pArg);

    /** The member that lays strings out: LCD::drawStringLTR for the whole run. */
    static void (LCD::*drawStringFunction)(const Rect& widgetArea, const Rect& invalidatedArea,
                                           const StringVisuals& visuals, const UnicodeChar* format,
                                           va_list pArg);

    /** Rotates rect within parent into the text's own upright coordinates. */
    static void rotateRect(Rect& rect, const Rect& parent, TextRotation rotation);
    /** Display x of the text-coordinate point (x, y) in widgetArea. */
    static int16 realX(const Rect& widgetArea, int16 x, int16 y, TextRotation rotation);
    /** Display y of the text-coordinate point (x, y) in widgetArea. */
    static int16 realY(const Rect& widgetArea, int16 x, int16 y, TextRotation rotation);

protected:
    /**
     * Draws one line: pen at x, line top at y (text coordinates relative to the widget), at most
     * numChars characters from provider, plus the ellipsis when useEllipsis. Leaves the provider at the
     * start of the next line. Returns true when the end of the text was reached.
     */
    bool drawStringInternal(uint16* frameBuffer, const Rect& widgetArea, int16 x, int16 y,
                            const Rect& invalidatedArea, const StringVisuals& visuals, TextProvider& provider,
                            int16 numChars, bool useEllipsis);
};

} // namespace tw

#endif // TW_LCD_LCD_HPP
