#ifndef TW_WIDGETS_TEXTAREA_HPP
#define TW_WIDGETS_TEXTAREA_HPP

#include "tw/TypedText.hpp"
#include "tw/widgets/Widget.hpp"

namespace tw
{

/**
 * Shows one typed text with a colour, opacity, line spacing, indentation, rotation and wide-text
 * action, laid out by LCD::drawString inside the widget. Never opaque. An invalid or unregistered
 * typed text draws and measures nothing. Setters do not invalidate. GUI task only.
 */
class TextArea : public Widget
{
public:
    static constexpr uint16 TYPE_TEXT_AREA = 14;

    TextArea()
        : typedText(), color(0), linespace(0), alpha(255), indentation(0), rotation(TEXT_ROTATE_0),
          wideTextAction(WIDE_TEXT_NONE)
    {
    }

    void draw(const Rect& invalidatedArea) const override;
    Rect getSolidRect() const override { return Rect(); }
    uint16 getType() const override { return TYPE_TEXT_AREA; }

    /** Not used by this system: places the text's first baseline at y (the widget's top is moved). */
    virtual void setBaselineY(int16 baselineY);
    /** Not used by this system: setX(x), then setBaselineY(baselineY). */
    virtual void setXBaselineY(int16 x, int16 baselineY);
    /** n lines: n x line height + linespace x (n - 1) at the current width; 0 without a text. */
    virtual int16 getTextHeight();
    /** Width of the widest line; 0 without a text. */
    virtual uint16 getTextWidth() const;

    /** Stores t; a text area of size 0 by 0 is sized to the text. */
    void setTypedText(TypedText t);
    const TypedText& getTypedText() const { return typedText; }
    /** Sizes the text area to the text (rotated 90/270: width and height swapped). */
    void resizeToCurrentText();
    /** Sets only the height (the width when rotated 90/270) to the text height. */
    void resizeHeightToCurrentText();

    void setColor(colortype c) { color = c; }
    colortype getColor() const { return color; }
    void setAlpha(uint8 a) { alpha = a; }
    uint8 getAlpha() const { return alpha; }
    void setLinespacing(uint16 space) { linespace = space; }
    uint16 getLinespacing() const { return linespace; }
    void setIndentation(uint8 indent) { indentation = indent; }
    uint8 getIndentation() const { return indentation; }
    void setRotation(TextRotation r) { rotation = r; }
    TextRotation getRotation() const { return rotation; }
    void setWideTextAction(WideTextAction action) { wideTextAction = action; }
    WideTextAction getWideTextAction() const { return wideTextAction; }

protected:
    /** The typed text is valid, registered and has a font. */
    bool hasText() const;

    TypedText typedText;
    colortype color;
    uint16 linespace;
    uint8 alpha;
    uint8 indentation;
    TextRotation rotation;
    WideTextAction wideTextAction;
};

} // namespace tw

#endif // TW_WIDGETS_TEXTAREA_HPP
