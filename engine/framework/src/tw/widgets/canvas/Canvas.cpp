/*
 * Collects a widget's outline in Q5 units (1/32 pixel) and has it rasterized into the frame
 * buffer, which stays locked for the object's lifetime. The constructor clips the area and works
 * out the buffer address; moveTo and lineTo then add points, and render closes the last sub-path
 * and paints. Points become relative to the area and are flagged by the borders they lie beyond,
 * so that runs wholly beyond one border can be left out. If enoughMemory is false, points are
 * ignored and render reports success.
 */
#include "tw/widgets/canvas/Canvas.hpp"

#include "tw/DisplayTransformation.hpp"
#include "tw/canvas_widget_renderer/CanvasWidgetRenderer.hpp"
#include "tw/hal/HAL.hpp"
#include "tw/lcd/LCD.hpp"
#include "tw/widgets/canvas/CanvasWidget.hpp"

namespace tw
{

Canvas::Canvas(const CanvasWidget* canvasWidget, const Rect& invalidatedArea)
    : widget(canvasWidget), invalidatedAreaX(0), invalidatedAreaY(0), invalidatedAreaWidth(0),
      invalidatedAreaHeight(0), rbuf(), ras(), offsetX(0), offsetY(0), enoughMemory(false), penUp(true),
      penHasBeenDown(false), previousX(0), previousY(0), previousOutside(0), penDownOutside(0), initialX(0),
      initialY(0)
{
    ras.setFillingRule(FILL_NON_ZERO);

    Rect area;
    if (CanvasWidgetRenderer::hasBuffer())
    {
        area = Rect(0, 0, widget->getWidth(), widget->getHeight()) & invalidatedArea;
    }
    // Copied before area is transformed, since both transforms below start from display
    // coordinates.
    Rect absolute = area;
    widget->translateRectToAbsolute(absolute);
    DisplayTransformation::transformDisplayToFrameBuffer(area, widget->getRect());
    DisplayTransformation::transformDisplayToFrameBuffer(absolute);

    enoughMemory = CanvasWidgetRenderer::setScanlineWidth(static_cast<unsigned>(area.width));
    ras.reset();

    offsetX = area.x;
    offsetY = area.y;
    invalidatedAreaX = CWRUtil::toQ5(area.x);
    invalidatedAreaY = CWRUtil::toQ5(area.y);
    invalidatedAreaWidth = CWRUtil::toQ5(area.width);
    invalidatedAreaHeight = CWRUtil::toQ5(area.height);

    HAL* const hal = HAL::getInstance();
    // Locked even if the scanline setup failed, because the destructor unlocks unconditionally.
    uint8_t* const frameBuffer = reinterpret_cast<uint8_t*>(hal->lockFrameBuffer());
    const int depth = hal->lcd().bitDepth();
    uint8_t* buf = frameBuffer;
    uint8_t xAdjust = 0;
    int32 stride = 0;
    switch (depth)
    {
    case 16:
    case 24:
    case 32:
    {
        const int32 bytesPerPixel = depth / 8;
        stride = static_cast<int32>(HAL::FRAME_BUFFER_WIDTH) * bytesPerPixel;
        buf = frameBuffer + absolute.x * bytesPerPixel + absolute.y * stride;
        break;
    }
    case 1:
    case 2:
    case 4:
    {
        // Several pixels share a byte: at depth 2 there are 4, so absolute.x = 13 gives byte 3 and
        // xAdjust = 1. The stride is rounded up to whole bytes.
        const int32 pixelsPerByte = 8 / depth;
        stride = (static_cast<int32>(HAL::FRAME_BUFFER_WIDTH) + pixelsPerByte - 1) / pixelsPerByte;
        buf = frameBuffer + absolute.x / pixelsPerByte + absolute.y * stride;
        xAdjust = static_cast<uint8_t>(absolute.x % pixelsPerByte);
        break;
    }
    default:
        // No painter exists for other depths: draw nothing.
        enoughMemory = false;
        break;
    }

    ras.setMaxRenderY(absolute.height);
    rbuf.attach(buf, xAdjust, static_cast<unsigned>(absolute.width), static_cast<unsigned>(absolute.height),
                stride);
}

Canvas::~Canvas()
{
    HAL::getInstance()->unlockFrameBuffer();
}

namespace
{
// Points are held to 31,744 pixels (in Q5) of the widget: far beyond any screen, near enough that
// the relative coordinates and the edge walk's products (a difference times 32) stay inside 32
// bits, and that every cell's column and row, relative to the area, fits its 16-bit field (the
// area lies within 800 pixels of the widget's origin).
const int32 MAX_COORDINATE = (1 << 20) - (1 << 15);

CWRUtil::Q5 limited(CWRUtil::Q5 q)
{
    if (q.v > MAX_COORDINATE)
    {
        return CWRUtil::Q5(MAX_COORDINATE);
    }
    if (q.v < -MAX_COORDINATE)
    {
        return CWRUtil::Q5(-MAX_COORDINATE);
    }
    return q;
}
} // namespace

// Changes the caller's x and y in place. Limiting comes first, so that the subtractions below work
// on bounded values.
uint8 Canvas::toArea(CWRUtil::Q5& x, CWRUtil::Q5& y) const
{
    x = limited(x);
    y = limited(y);
    if (HAL::DISPLAY_ROTATION == rotate90)
    {
        const CWRUtil::Q5 oldX = x;
        x = y;
        // With a widget width of 100 pixels, the point (30, 10) becomes (10, 70).
        y = CWRUtil::toQ5(widget->getWidth()) - oldX;
    }
    x = x - invalidatedAreaX;
    y = y - invalidatedAreaY;
    return isOutside(x, y);
}

// Sets one flag per border, so a point beyond a corner carries two. The right and bottom borders
// are exclusive: for an area 10 pixels wide, x.v = 320 already counts as right.
uint8 Canvas::isOutside(const CWRUtil::Q5& x, const CWRUtil::Q5& y) const
{
    uint8 flags = 0;
    if (y.v < 0)
    {
        flags |= POINT_IS_ABOVE;
    }
    if (y.v >= invalidatedAreaHeight.v)
    {
        flags |= POINT_IS_BELOW;
    }
    if (x.v < 0)
    {
        flags |= POINT_IS_LEFT;
    }
    if (x.v >= invalidatedAreaWidth.v)
    {
        flags |= POINT_IS_RIGHT;
    }
    return flags;
}

void Canvas::outlineMoveTo(const CWRUtil::Q5& x, const CWRUtil::Q5& y)
{
    if (!ras.wasOutlineTooComplex())
    {
        ras.moveTo(x.v, y.v);
    }
}

void Canvas::outlineLineTo(const CWRUtil::Q5& x, const CWRUtil::Q5& y)
{
    if (!ras.wasOutlineTooComplex())
    {
        ras.lineTo(x.v, y.v);
    }
}

void Canvas::closeSubPath()
{
    // Both ends beyond the same border: the outline's own closing line stays beyond it too.
    if ((penDownOutside & previousOutside) == 0)
    {
        // lineTo may have skipped the last point and merely remembered it. If it was already
        // added, this is only a zero-length line.
        if (previousOutside != 0)
        {
            outlineLineTo(previousX, previousY);
        }
        outlineLineTo(initialX, initialY);
    }
}

void Canvas::moveTo(CWRUtil::Q5 x, CWRUtil::Q5 y)
{
    if (!enoughMemory)
    {
        return;
    }
    const uint8 outside = toArea(x, y);

    if (!penUp)
    {
        closeSubPath();
    }

    // A start outside is only remembered; lineTo puts the pen down once a segment can no longer be
    // skipped.
    if (outside != 0)
    {
        penUp = true;
    }
    else
    {
        penDownOutside = 0;
        outlineMoveTo(x, y);
        penUp = false;
        penHasBeenDown = true;
    }
    initialX = x;
    initialY = y;
    previousX = x;
    previousY = y;
    previousOutside = outside;
}

void Canvas::lineTo(CWRUtil::Q5 x, CWRUtil::Q5 y)
{
    if (!enoughMemory)
    {
        return;
    }
    const uint8 outside = toArea(x, y);

    // A segment that starts inside is added wherever it ends.
    if (previousOutside == 0)
    {
        outlineLineTo(x, y);
    }
    else if (outside != 0 && (outside & previousOutside) != 0)
    {
        // Wholly beyond one border: skipped; the run is joined directly once it ends.
        previousX = x;
        previousY = y;
        // Keeps only the borders that the whole run shares: above-left followed by above leaves
        // just above, so a next point that is only left ends the run.
        previousOutside &= outside;
        return;
    }
    else
    {
        if (penUp)
        {
            // The outline starts at the last skipped point instead of the moveTo point.
            // penDownOutside takes the borders shared by the whole skipped run, start included,
            // which closeSubPath needs to decide whether the closing part can be dropped too.
            outlineMoveTo(previousX, previousY);
            penDownOutside = previousOutside;
            penUp = false;
            penHasBeenDown = true;
        }
        else
        {
            outlineLineTo(previousX, previousY);
        }
        outlineLineTo(x, y);
    }
    previousX = x;
    previousY = y;
    previousOutside = outside;
}

void Canvas::close()
{
    // A second call does nothing, so render can close the outline even if the widget has already
    // done so.
    if (!penUp)
    {
        closeSubPath();
        penUp = true;
    }
}

bool Canvas::render()
{
    if (!enoughMemory)
    {
        return true;
    }
    // Returning false makes CanvasWidget::draw retry with half the lines; the early returns with
    // true end the work on this strip.
    if (ras.wasOutlineTooComplex())
    {
        return false;
    }
    if (!penHasBeenDown)
    {
        return true;
    }
    const uint8 alpha = widget->getAlpha();
    if (alpha == 0)
    {
        return true;
    }
    close();

    AbstractPainter& painter = widget->getPainter();
    // Rasterized positions are relative to the area, so the painter needs the area's offset within
    // the widget.
    painter.setOffset(static_cast<uint16>(offsetX), static_cast<uint16>(offsetY));
    painter.setWidgetAlpha(alpha);
    return ras.render(painter, rbuf);
}

} // namespace tw
