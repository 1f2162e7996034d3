/*
 * Draws lines, borders and text on top of fillRect and drawGlyph. drawString hands over to
 * drawStringLTR, which turns the rectangles into the text's upright coordinates, skips lines above
 * the redrawn area, locks the frame buffer and then works line by line. WideTextInternalStruct
 * decides how many characters a wrapped line takes, and drawStringInternal reads that number from
 * its own text provider and draws them. These readers of the same text have to advance by equal
 * character counts, or lines would break in the wrong place.
 */
#include "tw/lcd/LCD.hpp"

#include "tw/hal/HAL.hpp"

namespace tw
{

namespace
{

const UnicodeChar LINE_FEED = 0x000A;
const UnicodeChar SPACE = 0x0020;
const UnicodeChar ZERO_WIDTH_SPACE = 0x200B;
const UnicodeChar ZERO_WIDTH_NO_BREAK_SPACE = 0xFEFF;

/** Characters that are read but take no room. */
inline bool isZeroWidth(UnicodeChar c)
{
    return c == ZERO_WIDTH_NO_BREAK_SPACE || c == ZERO_WIDTH_SPACE;
}

} // namespace

void (LCD::*LCD::drawStringFunction)(const Rect&, const Rect&, const StringVisuals&, const UnicodeChar*,
                                     va_list) = &LCD::drawStringLTR;

void LCD::drawHorizontalLine(int16 x, int16 y, uint16 width, uint16 lineWidth, colortype color, uint8 alpha)
{
    fillRect(Rect(x, y, static_cast<int16>(width), static_cast<int16>(lineWidth)), color, alpha);
}

void LCD::drawVerticalLine(int16 x, int16 y, uint16 height, uint16 lineWidth, colortype color, uint8 alpha)
{
    fillRect(Rect(x, y, static_cast<int16>(lineWidth), static_cast<int16>(height)), color, alpha);
}

void LCD::drawBorder(const Rect& rect, uint16 lineWidth, colortype color, uint8 alpha)
{
    // The right and bottom lines end on the rectangle's last column and row, so a border wider than
    // one pixel stays inside the rectangle (and inside the frame buffer when the rectangle does).
    const int16 lw = static_cast<int16>(lineWidth);
    fillRect(Rect(rect.x, rect.y, lw, rect.height), color, alpha);
    // For x 10, width 20 and a line width of 2 this starts at 28 and covers columns 28 and 29.
    fillRect(Rect(static_cast<int16>(rect.x + rect.width - lw), rect.y, lw, rect.height), color, alpha);
    fillRect(Rect(rect.x, rect.y, rect.width, lw), color, alpha);
    fillRect(Rect(rect.x, static_cast<int16>(rect.y + rect.height - lw), rect.width, lw), color, alpha);
}

void LCD::drawRect(const Rect& rect, colortype color, uint8 alpha)
{
    drawBorder(rect, 1, color, alpha);
}

void LCD::drawString(Rect widgetArea, const Rect& invalidatedArea, const StringVisuals& stringVisuals,
                     const UnicodeChar* format, ...)
{
    va_list pArg;
    va_start(pArg, format);
    (this->*drawStringFunction)(widgetArea, invalidatedArea, stringVisuals, format, pArg);
    va_end(pArg);
}

// Converts a rectangle relative to parent into the coordinates of the rotated text. In a 100 x 40
// parent, (10, 5) sized 20 x 8 becomes (5, 70) sized 8 x 20 at 90 degrees, since 100 - 20 - 10 =
// 70. Only the parent's size is used.
void LCD::rotateRect(Rect& rect, const Rect& parent, TextRotation rotation)
{
    // Copies, because rect and parent may be the same object, as drawStringLTR does with area.
    const Rect r = rect;
    const Rect p = parent;
    switch (rotation)
    {
    case TEXT_ROTATE_90:
        rect = Rect(r.y, static_cast<int16>(p.width - r.width - r.x), r.height, r.width);
        break;
    case TEXT_ROTATE_180:
        rect = Rect(static_cast<int16>(p.width - r.width - r.x),
                    static_cast<int16>(p.height - r.height - r.y), r.width, r.height);
        break;
    case TEXT_ROTATE_270:
        rect = Rect(static_cast<int16>(p.height - r.height - r.y), r.x, r.height, r.width);
        break;
    default:
        break;
    }
}

// Undoes the rotation for a single pixel. The - 1 is needed because the last column of a widget
// 100 wide is 99: at 90 degrees, y 70 lies 100 - 70 - 1 = 29 columns from the widget's left edge.
int16 LCD::realX(const Rect& widgetArea, int16 x, int16 y, TextRotation rotation)
{
    switch (rotation)
    {
    case TEXT_ROTATE_90:
        return static_cast<int16>(widgetArea.x + widgetArea.width - y - 1);
    case TEXT_ROTATE_180:
        return static_cast<int16>(widgetArea.x + widgetArea.width - x - 1);
    case TEXT_ROTATE_270:
        return static_cast<int16>(widgetArea.x + y);
    default:
        return static_cast<int16>(widgetArea.x + x);
    }
}

int16 LCD::realY(const Rect& widgetArea, int16 x, int16 y, TextRotation rotation)
{
    switch (rotation)
    {
    case TEXT_ROTATE_90:
        return static_cast<int16>(widgetArea.y + x);
    case TEXT_ROTATE_180:
        return static_cast<int16>(widgetArea.y + widgetArea.height - y - 1);
    case TEXT_ROTATE_270:
        return static_cast<int16>(widgetArea.y + widgetArea.height - x - 1);
    default:
        return static_cast<int16>(widgetArea.y + y);
    }
}

// Reads the provider to its end. Without wrapping the result is the number of line feeds plus one,
// so empty text is one line; with wrapping the loop also counts at least one.
uint16 LCD::getNumLines(TextProvider& textProvider, WideTextAction wideTextAction,
                        TextDirection textDirection, const Font* font, int16 width)
{
    if (wideTextAction == WIDE_TEXT_NONE)
    {
        uint16 lines = 1;
        for (UnicodeChar c = textProvider.getNextLigature(textDirection); c != 0;
             c = textProvider.getNextLigature(textDirection))
        {
            if (c == LINE_FEED)
            {
                lines++;
            }
        }
        return lines;
    }
    WideTextInternalStruct wrap(textProvider, static_cast<uint16>(width), textDirection, font,
                                wideTextAction);
    uint16 lines = 0;
    do
    {
        wrap.getStringLengthForLine(false);
        lines++;
    } while (wrap.getCurrChar() != 0);
    return lines;
}

void LCD::drawStringLTR(const Rect& widgetArea, const Rect& invalidatedArea, const StringVisuals& visuals,
                        const UnicodeChar* format, va_list pArg)
{
    const Font* font = visuals.font;
    if (format == 0 || font == 0 || visuals.alpha == 0)
    {
        return;
    }

    // Both rectangles in the text's own upright coordinates.
    Rect toDraw = invalidatedArea;
    Rect area(0, 0, widgetArea.width, widgetArea.height);
    // toDraw is turned first, while area still has the unrotated size that rotateRect needs.
    rotateRect(toDraw, area, visuals.rotation);
    rotateRect(area, area, visuals.rotation);

    const bool wrapping = visuals.wideTextAction != WIDE_TEXT_NONE;
    const bool measuring = visuals.alignment != LEFT;
    TextProvider textProvider;
    textProvider.initialize(format, pArg);
    TextProvider textProviderForIndentation;
    if (measuring)
    {
        textProviderForIndentation.initialize(format, pArg);
    }
    TextProvider wrappedTextProvider;
    if (wrapping)
    {
        wrappedTextProvider.initialize(format, pArg);
    }
    WideTextInternalStruct wrap(wrappedTextProvider, static_cast<uint16>(area.width), visuals.textDirection,
                                font, visuals.wideTextAction);

    const int32 lineHeight = font->getMinimumTextHeight() + visuals.linespace;

    // Lines wholly above the redrawn area are only counted through, without glyph work.
    const int32 skip = lineHeight > 0 ? toDraw.y / lineHeight : 0;
    for (int32 line = 0; line < skip; line++)
    {
        if (wrapping)
        {
            // The flag marks the last line that fits: with 50 rows and lines of 20 the first call
            // gets false and the second, with 30 rows left, gets true. It must match the flag in
            // the drawing loop, or the breaks would differ.
            wrap.getStringLengthForLine(area.height < 2 * lineHeight);
            for (uint16 i = 0; i < wrap.getCharsRead(); i++)
            {
                textProvider.getNextLigature(visuals.textDirection);
                if (measuring)
                {
                    textProviderForIndentation.getNextLigature(visuals.textDirection);
                }
            }
            if (wrap.getCurrChar() == 0)
            {
                return;
            }
        }
        else
        {
            UnicodeChar c;
            do
            {
                c = textProvider.getNextLigature(visuals.textDirection);
                if (measuring)
                {
                    textProviderForIndentation.getNextLigature(visuals.textDirection);
                }
                if (c == 0)
                {
                    return;
                }
            } while (c != LINE_FEED);
        }
        area.y = static_cast<int16>(area.y + lineHeight);
        area.height = static_cast<int16>(area.height - lineHeight);
    }

    HAL* hal = HAL::getInstance();
    // Taken after the early returns above. The ways out of the loop below are breaks, so the
    // unlock at the end is reached.
    uint16* frameBuffer = hal->lockFrameBuffer();
    for (;;)
    {
        if (wrapping)
        {
            wrap.getStringLengthForLine(area.height < 2 * lineHeight);
        }
        // For an area 100 wide, a line of 60 and an indentation of 5, the offset is 5 for LEFT, 20
        // for CENTER, which ignores the indentation, and 35 otherwise.
        int32 offset;
        if (visuals.alignment == LEFT)
        {
            offset = visuals.indentation;
        }
        else
        {
            uint16 lineWidth = 0;
            if (wrapping)
            {
                lineWidth = wrap.getLineWidth();
            }
            else
            {
                UnicodeChar previous = 0;
                for (int32 n = 0; n < 32767; n++)
                {
                    const UnicodeChar c = textProviderForIndentation.getNextLigature(TEXT_DIRECTION_LTR);
                    if (c == 0 || c == LINE_FEED)
                    {
                        break;
                    }
                    const GlyphNode* glyph = font->getGlyph(c);
                    if (glyph == 0)
                    {
                        previous = c;
                        continue;
                    }
                    lineWidth = static_cast<uint16>(lineWidth + font->getKerningAndAdvance(previous, glyph));
                    previous = glyph->unicode;
                }
            }
            if (visuals.alignment == CENTER)
            {
                offset = (area.width - lineWidth) / 2;
            }
            else
            {
                offset = area.width - (lineWidth + visuals.indentation);
            }
        }

        const int16 numChars = wrapping ? static_cast<int16>(wrap.getCharsRead()) : 32767;
        const bool useEllipsis = wrapping && wrap.getUseEllipsis();
        if (drawStringInternal(frameBuffer, widgetArea, static_cast<int16>(area.x + offset), area.y, toDraw,
                               visuals, textProvider, numChars, useEllipsis))
        {
            break;
        }
        area.y = static_cast<int16>(area.y + lineHeight);
        area.height = static_cast<int16>(area.height - lineHeight);
        // Wrapped text stops when no full line fits any more; unwrapped text runs on until it ends
        // or leaves the redrawn area.
        if ((wrapping && area.height < lineHeight) || area.y >= toDraw.y + toDraw.height)
        {
            break;
        }
    }
    hal->unlockFrameBuffer();
}

// Draws one line. True means the caller should stop, as the text has ended or the line has no
// characters; false means another line may follow.
bool LCD::drawStringInternal(uint16* frameBuffer, const Rect& widgetArea, int16 x, int16 y,
                             const Rect& invalidatedArea, const StringVisuals& visuals,
                             TextProvider& provider, int16 numChars, bool useEllipsis)
{
    const Font* font = visuals.font;
    const int32 invRight = invalidatedArea.x + invalidatedArea.width;
    int32 n = numChars;
    if (useEllipsis)
    {
        // Ellipsis characters come after the numChars taken from the provider, so 8 characters
        // with a double ellipsis make 10 rounds.
        n += visuals.wideTextAction == WIDE_TEXT_CHARWRAP_DOUBLE_ELLIPSIS ? 2 : 1;
    }
    if (n <= 0)
    {
        return true;
    }

    const UnicodeChar fallback = font->getFallbackChar();
    UnicodeChar previous = 0;
    int32 previousAdvance = 0;
    int32 penX = x;
    UnicodeChar c = 0;
    int32 i = 0;
    for (; i < n; i++)
    {
        c = i < numChars ? provider.getNextLigature(visuals.textDirection) : font->getEllipsisChar();
        if (isZeroWidth(c))
        {
            // Counted as read, just as the line breaker counts it, but the pen stays where it is.
            previous = c;
            continue;
        }
        if (c == 0)
        {
            return true;
        }
        if (c == LINE_FEED)
        {
            return false;
        }
        const uint8* pixelData = 0;
        uint8 bitsPerPixel = 0;
        const GlyphNode* glyph = font->getGlyph(c, pixelData, bitsPerPixel);
        if (glyph == 0)
        {
            if (!isZeroWidth(fallback))
            {
                previousAdvance = 0;
            }
            previous = c;
            continue;
        }
        // A glyph's advance is added when the next one is placed, so that kerning can be applied
        // to the pair.
        penX += previousAdvance;
        previousAdvance = glyph->advance();
        if (previous != 0)
        {
            penX += font->getKerning(previous, glyph);
        }
        // A glyph may reach left of the pen by up to getMaxPixelsLeft, so the line is given up
        // only when even such a glyph would start beyond the right edge.
        if (penX - font->getMaxPixelsLeft() > invRight)
        {
            break;
        }
        const int32 left = penX + glyph->left;
        if (left + glyph->width() >= invalidatedArea.x && left < invRight)
        {
            // Top row of the glyph: y 0, font height 20 and top 15 give row 5.
            int32 glyphY = y + font->getFontHeight() - glyph->top();
            int32 offsetY = 0;
            bool visible = true;
            if (glyphY < invalidatedArea.y)
            {
                if (glyphY + glyph->height() < invalidatedArea.y)
                {
                    visible = false;
                }
                else
                {
                    // Rows above the redrawn area are cut: a glyph at row 5 with the area starting
                    // at 8 is drawn from row 8, 3 rows into its data.
                    offsetY = invalidatedArea.y - glyphY;
                    glyphY = invalidatedArea.y;
                }
            }
            if (visible)
            {
                const int32 offsetX = penX < invalidatedArea.x ? invalidatedArea.x - penX : 0;
                drawGlyph(frameBuffer, widgetArea, static_cast<int16>(penX + offsetX),
                          static_cast<int16>(glyphY), static_cast<int16>(offsetX),
                          static_cast<int16>(offsetY), invalidatedArea, glyph, pixelData, visuals.color,
                          bitsPerPixel, visuals.alpha, visuals.rotation);
            }
        }
        previous = glyph->unicode;
    }

    if (c == 0)
    {
        return true;
    }
    if (c == LINE_FEED)
    {
        return false;
    }
    // The rest of the line lies beyond the right edge: read through it to the start of the next line.
    for (int32 j = i + 1; j < numChars; j++)
    {
        c = provider.getNextLigature(visuals.textDirection);
        if (c == LINE_FEED)
        {
            return false;
        }
        if (c == 0)
        {
            return true;
        }
    }
    return false;
}

// Works out the ellipsis width in advance, as the last line has to stop early enough for it. A
// font without an ellipsis leaves it at 0. For the double form, an advance of 12 and a kerning of
// -1 give 12 + 11 = 23. The font must not be null.
LCD::WideTextInternalStruct::WideTextInternalStruct(TextProvider& provider, uint16 maxWidth_,
                                                    TextDirection direction, const Font* font_,
                                                    WideTextAction action)
    : currChar(0), textProvider(provider), textDirection(direction), wideTextAction(action), ellipsisGlyph(0),
      font(font_), maxWidth(maxWidth_), charsRead(0), width(0), charsReadAhead(0), widthAhead(0),
      widthWithoutWhiteSpaceAtEnd(0), ellipsisGlyphWidth(0), useEllipsis(false)
{
    const UnicodeChar ellipsis = font->getEllipsisChar();
    if (ellipsis != 0)
    {
        ellipsisGlyph = font->getGlyph(ellipsis);
        if (ellipsisGlyph != 0)
        {
            ellipsisGlyphWidth = ellipsisGlyph->advance();
            if (wideTextAction == WIDE_TEXT_CHARWRAP_DOUBLE_ELLIPSIS)
            {
                ellipsisGlyphWidth = static_cast<uint16>(ellipsisGlyphWidth +
                                                         font->getKerningAndAdvance(ellipsis, ellipsisGlyph));
            }
        }
    }
}

// charsRead and width describe what the line has accepted, charsReadAhead and widthAhead what has
// been read but may still go to the next line. This accepts all of it.
void LCD::WideTextInternalStruct::commit()
{
    charsRead = static_cast<uint16>(charsRead + charsReadAhead);
    width = static_cast<uint16>(width + widthAhead);
    widthWithoutWhiteSpaceAtEnd = width;
    charsReadAhead = 0;
    widthAhead = 0;
}

// Accepts everything read ahead except the last character, which becomes the new pending part.
// before is the pending width without that character: with width 40, widthAhead 30 and before 22,
// width becomes 62 and widthAhead 8.
void LCD::WideTextInternalStruct::keepBack(uint16 before, uint16 visibleWidth)
{
    charsRead = static_cast<uint16>(charsRead + charsReadAhead - 1);
    widthWithoutWhiteSpaceAtEnd = visibleWidth;
    width = static_cast<uint16>(width + before);
    charsReadAhead = 1;
    widthAhead = static_cast<uint16>(widthAhead - before);
}

// Works out one line and leaves the result in the fields. Pending characters from the previous
// call are not reset, because they open this line. Take a maximum of 100 and characters 10 wide in
// "aaaa bbbb cccc": at the first b, 5 characters and width 50 are accepted; at the first c, 110 is
// too wide, so the line ends with 10 characters, a visible width of 90, and c pending for the next
// call.
void LCD::WideTextInternalStruct::getStringLengthForLine(bool lastLine)
{
    const bool charWrap =
        wideTextAction == WIDE_TEXT_CHARWRAP || wideTextAction == WIDE_TEXT_CHARWRAP_DOUBLE_ELLIPSIS;
    const bool fitAtSpace = wideTextAction == WIDE_TEXT_WORDWRAP_ELLIPSIS_AFTER_SPACE;
    const bool fitAnywhere = !fitAtSpace;

    charsRead = 0;
    width = 0;
    uint16 wordEnd = 0;
    for (;;)
    {
        const UnicodeChar previous = currChar;
        currChar = textProvider.getNextLigature(textDirection);
        if (currChar == 0 || currChar == LINE_FEED)
        {
            if (currChar == LINE_FEED)
            {
                // The line feed belongs to this line, so that the drawing side reads past it as
                // well.
                charsReadAhead++;
            }
            commit();
            return;
        }
        charsReadAhead++;
        const GlyphNode* glyph = font->getGlyph(currChar);
        if (glyph == 0)
        {
            continue;
        }
        currChar = glyph->unicode;
        const bool isSpace = currChar == SPACE;
        if (isSpace && previous != SPACE)
        {
            // Pending width before the first of a run of spaces, so that these spaces can be left
            // out of the visible width.
            wordEnd = widthAhead;
        }
        const uint16 before = widthAhead;
        widthAhead = static_cast<uint16>(widthAhead + font->getKerningAndAdvance(previous, glyph));
        const bool overflow = width + widthAhead > maxWidth;

        if (lastLine)
        {
            // The ellipsis must still fit behind what is accepted. With a maximum of 100,
            // characters of 10, an ellipsis of 12 and breaks allowed anywhere, 8 characters are
            // accepted (92) and the ninth stays pending (102). Text ending at 100 is then shown
            // whole, while an eleventh character makes 110 and brings the ellipsis. The first
            // piece is accepted at any width, so the line is not left empty.
            if ((fitAnywhere || isSpace) &&
                (width + widthAhead + ellipsisGlyphWidth <= maxWidth || charsRead == 0))
            {
                commit();
            }
            else if (overflow && charsRead != 0)
            {
                useEllipsis = true;
                widthWithoutWhiteSpaceAtEnd =
                    static_cast<uint16>(widthWithoutWhiteSpaceAtEnd + ellipsisGlyphWidth);
                return;
            }
        }
        else if (overflow)
        {
            if (charWrap)
            {
                // A character wider than the line stays on it alone: keeping it back as well
                // would leave the line empty, which ends the drawing there.
                if (charsRead + charsReadAhead > 1)
                {
                    keepBack(before, static_cast<uint16>(width + before));
                    return;
                }
                continue;
            }
            // An overflowing space does not end the line when wrapping by words; it may hang over
            // the edge.
            if (!isSpace)
            {
                if (previous == SPACE)
                {
                    keepBack(before, static_cast<uint16>(width + wordEnd));
                    return;
                }
                if (charsRead != 0)
                {
                    return; // the pending word moves to the next line
                }
                // a word wider than the line stays whole
            }
        }
        else if (!isSpace && previous == SPACE)
        {
            // A new word starts within the width: what came before is accepted, spaces included,
            // and just its first character stays pending.
            keepBack(before, static_cast<uint16>(width + wordEnd));
        }
    }
}

} // namespace tw
