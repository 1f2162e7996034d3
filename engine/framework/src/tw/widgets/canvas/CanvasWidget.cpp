#include "tw/widgets/canvas/CanvasWidget.hpp"

#include "tw/hal/HAL.hpp"

namespace tw
{

CanvasWidget::CanvasWidget() : Widget(), canvasPainter(0), maxRenderLines(0x7FFF), alpha(255) {}

void CanvasWidget::setPainter(AbstractPainter& painter)
{
    canvasPainter = &painter;
}

AbstractPainter& CanvasWidget::getPainter() const
{
    return *canvasPainter;
}

void CanvasWidget::setAlpha(uint8 a)
{
    alpha = a;
}

uint8 CanvasWidget::getAlpha() const
{
    return alpha;
}

Rect CanvasWidget::getSolidRect() const
{
    return Rect(0, 0, 0, 0);
}

Rect CanvasWidget::getMinimalRect() const
{
    return Rect(0, 0, getWidth(), getHeight());
}

void CanvasWidget::invalidate() const
{
    Rect r = getMinimalRect();
    invalidateRect(r);
}

void CanvasWidget::draw(const Rect& invalidatedArea) const
{
    // Drawing without a painter is a programming error; there is nothing sensible to colour with.
    if (canvasPainter == 0)
    {
        return;
    }

    Rect area = invalidatedArea;
    const Rect minimalRect = getMinimalRect();
    bool failed = false;

    // Strips run along the frame buffer's lines: horizontal bands, vertical ones when rotated.
    const bool rotated = HAL::DISPLAY_ROTATION == rotate90;
    int16& start = rotated ? area.x : area.y;
    int16& extent = rotated ? area.width : area.height;

    while (extent > 0)
    {
        int16 lines = maxRenderLines < extent ? maxRenderLines : extent;
        while (lines > 0)
        {
            Rect strip = area;
            (rotated ? strip.width : strip.height) = lines;
            if (!strip.intersect(minimalRect))
            {
                break;
            }
            if (drawCanvasWidget(strip))
            {
                break;
            }
            failed = true;
            lines = static_cast<int16>(lines >> 1);
        }
        if (lines == 0)
        {
            // Not even a single line fits: skip it and go on with the next.
            lines = 1;
        }
        else if (failed && maxRenderLines == 0x7FFF)
        {
            maxRenderLines = lines;
        }
        start = static_cast<int16>(start + lines);
        extent = static_cast<int16>(extent - lines);
    }
    if (maxRenderLines == 0x7FFF)
    {
        maxRenderLines = 0x7FFE;
    }
}

} // namespace tw
