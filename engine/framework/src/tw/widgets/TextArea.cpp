/*
 * Draws a typed text and derives the widget's size and position from it. hasText guards drawing
 * and measuring, so a text without a valid id, registration or font draws nothing and measures
 * zero. Measured height depends on the widget's width, because that decides the number of lines.
 */
#include "tw/widgets/TextArea.hpp"

#include <cstdarg>

#include "tw/hal/HAL.hpp"
#include "tw/lcd/LCD.hpp"

namespace tw
{

namespace
{

/**
 * Lines of a text without wildcard arguments. Variadic so that the provider reads an argument list
 * that is alive while it is read.
 */
uint16 countLines(WideTextAction action, TextDirection direction, const Font* font, int16 width,
                  const UnicodeChar* text, ...)
{
    va_list pArg;
    va_start(pArg, text);
    TextProvider provider;
    provider.initialize(text, pArg);
    const uint16 lines = LCD::getNumLines(provider, action, direction, font, width);
    va_end(pArg);
    return lines;
}

} // namespace

bool TextArea::hasText() const
{
    // The order matters: the id is checked before the registration lookup, and the font is asked
    // for only once the text is known to be registered.
    return typedText.hasValidId() && TypedText::isRegistered(typedText.getId()) && typedText.getFont() != 0;
}

void TextArea::draw(const Rect& invalidatedArea) const
{
    if (!hasText())
    {
        return;
    }
    const LCD::StringVisuals visuals(typedText.getFont(), color, alpha, typedText.getAlignment(), linespace,
                                     rotation, typedText.getTextDirection(), indentation, wideTextAction);
    HAL::getInstance()->lcd().drawString(getAbsoluteRect(), invalidatedArea, visuals, typedText.getText());
}

uint16 TextArea::getTextWidth() const
{
    if (!hasText())
    {
        return 0;
    }
    return typedText.getFont()->getStringWidth(typedText.getTextDirection(), typedText.getText());
}

int16 TextArea::getTextHeight()
{
    if (!hasText())
    {
        return 0;
    }
    const Font* font = typedText.getFont();
    const int32 lines =
        countLines(wideTextAction, typedText.getTextDirection(), font, getWidth(), typedText.getText());
    // Line spacing counts only between lines: 3 lines of height 20 with a linespace of 4 give 3 *
    // 20 + 4 * 2 = 68.
    return static_cast<int16>(lines * font->getMinimumTextHeight() + linespace * (lines - 1));
}

void TextArea::setTypedText(TypedText t)
{
    typedText = t;
    // Only a widget with neither width nor height is fitted to the text; one that was sized before
    // keeps its dimensions.
    if (getWidth() == 0 && getHeight() == 0 && t.hasValidId())
    {
        resizeToCurrentText();
    }
}

void TextArea::resizeToCurrentText()
{
    if (!typedText.hasValidId())
    {
        return;
    }
    if (rotation == TEXT_ROTATE_0 || rotation == TEXT_ROTATE_180)
    {
        // The width has to be set first, because getTextHeight counts the lines at the current
        // width.
        setWidth(static_cast<int16>(getTextWidth()));
        setHeight(getTextHeight());
    }
    else
    {
        setWidth(getTextHeight());
        setHeight(static_cast<int16>(getTextWidth()));
    }
}

void TextArea::resizeHeightToCurrentText()
{
    if (!typedText.hasValidId())
    {
        return;
    }
    if (rotation == TEXT_ROTATE_0 || rotation == TEXT_ROTATE_180)
    {
        setHeight(getTextHeight());
    }
    else
    {
        setWidth(getTextHeight());
    }
}

void TextArea::setBaselineY(int16 baselineY)
{
    if (hasText())
    {
        // The top edge lies one font height above the baseline: baseline 50 and font height 18
        // give y = 32.
        setY(static_cast<int16>(baselineY - typedText.getFont()->getFontHeight()));
    }
}

void TextArea::setXBaselineY(int16 x, int16 baselineY)
{
    setX(x);
    setBaselineY(baselineY);
}

} // namespace tw
