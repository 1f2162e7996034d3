#ifndef TW_WIDGETS_CANVAS_CANVASWIDGET_HPP
#define TW_WIDGETS_CANVAS_CANVASWIDGET_HPP

#include "tw/Rect.hpp"
#include "tw/hal/Types.hpp"
#include "tw/widgets/Widget.hpp"
#include "tw/widgets/canvas/AbstractPainter.hpp"

namespace tw
{

/**
 * Base of the widgets that draw an anti-aliased vector shape. It points to the painter that colours
 * the covered pixels (not owned; must be set before the widget is drawn) and holds the shape's
 * opacity. draw splits every redraw into strips along the frame-buffer lines and calls
 * drawCanvasWidget per strip; a strip whose outline overflows the rasterizer's cell memory is
 * retried in halves down to single lines. The strip height that worked on the first draw is
 * remembered as the upper bound for later draws. Never reports a solid area. GUI task only.
 */
class CanvasWidget : public Widget
{
public:
    CanvasWidget();

    void draw(const Rect& invalidatedArea) const override;

    /** Always Rect(0, 0, 0, 0): anti-aliased edges are never opaque. */
    Rect getSolidRect() const override;

    /** Invalidates getMinimalRect() instead of the whole widget. */
    void invalidate() const override;

    uint16 getType() const override { return TYPE_CANVAS_WIDGET; }

    virtual void setPainter(AbstractPainter& painter);

    /** The painter; calling this with no painter set is a programming error. */
    virtual AbstractPainter& getPainter() const;

    virtual void setAlpha(uint8 a);
    virtual uint8 getAlpha() const;

    /** Bounding box of the shape, relative to the widget; by default the whole widget. */
    virtual Rect getMinimalRect() const;

    /** Draws the shape's part inside `invalidatedArea` (relative); false when the cell memory overflowed. */
    virtual bool drawCanvasWidget(const Rect& invalidatedArea) const = 0;

    /** The learned strip height: 0x7FFF not learned yet, 0x7FFE learned with no limit. */
    int16 getMaxRenderLines() const { return maxRenderLines; }

    static constexpr uint16 TYPE_CANVAS_WIDGET = 0x20;

private:
    AbstractPainter* canvasPainter;
    mutable int16 maxRenderLines;
    uint8 alpha;
};

} // namespace tw

#endif // TW_WIDGETS_CANVAS_CANVASWIDGET_HPP
