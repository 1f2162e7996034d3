#ifndef TW_WIDGETS_CANVAS_CANVAS_HPP
#define TW_WIDGETS_CANVAS_CANVAS_HPP

#include "tw/Rect.hpp"
#include "tw/canvas_widget_renderer/Rasterizer.hpp"
#include "tw/canvas_widget_renderer/RenderingBuffer.hpp"
#include "tw/hal/Types.hpp"
#include "tw/widgets/canvas/CWRUtil.hpp"

namespace tw
{

class CanvasWidget;

/**
 * One drawing operation of a canvas widget over one area (relative to the widget): the shape adds
 * its outline with moveTo/lineTo in Q5 widget coordinates, render rasterizes it and hands the
 * covered runs to the widget's painter. Lives on the stack for one drawCanvasWidget call and holds
 * the frame-buffer lock from construction to destruction; only one canvas may exist at a time,
 * because all share the rasterizer buffer. Points beyond one border of the area are clipped away
 * (a run of them is joined directly), so nothing outside the area is ever written.
 */
class Canvas
{
public:
    Canvas(const CanvasWidget* widget, const Rect& invalidatedArea);
    virtual ~Canvas();

    /** Starts a new sub-path at (x, y), closing the open one. */
    void moveTo(CWRUtil::Q5 x, CWRUtil::Q5 y);

    /** Adds an edge from the previous point to (x, y). */
    void lineTo(CWRUtil::Q5 x, CWRUtil::Q5 y);

    /**
     * Closes the path, rasterizes it and calls the painter. False only when the outline needed more
     * cells than the buffer holds; nothing is drawn then.
     */
    bool render();

    /** Closes the open sub-path, as moveTo does. */
    void close();

    enum
    {
        POINT_IS_ABOVE = 1,
        POINT_IS_BELOW = 2,
        POINT_IS_LEFT = 4,
        POINT_IS_RIGHT = 8
    };

private:
    uint8 isOutside(const CWRUtil::Q5& x, const CWRUtil::Q5& y) const;
    /** Brings a widget point into frame-buffer orientation relative to the area; its outside flags. */
    uint8 toArea(CWRUtil::Q5& x, CWRUtil::Q5& y) const;
    void closeSubPath();
    void outlineMoveTo(const CWRUtil::Q5& x, const CWRUtil::Q5& y);
    void outlineLineTo(const CWRUtil::Q5& x, const CWRUtil::Q5& y);

    const CanvasWidget* widget;
    CWRUtil::Q5 invalidatedAreaX;
    CWRUtil::Q5 invalidatedAreaY;
    CWRUtil::Q5 invalidatedAreaWidth;
    CWRUtil::Q5 invalidatedAreaHeight;
    RenderingBuffer rbuf;
    Rasterizer ras;
    int16 offsetX;
    int16 offsetY;
    bool enoughMemory;
    bool penUp;
    bool penHasBeenDown;
    CWRUtil::Q5 previousX;
    CWRUtil::Q5 previousY;
    uint8 previousOutside;
    uint8 penDownOutside;
    CWRUtil::Q5 initialX;
    CWRUtil::Q5 initialY;

    Canvas(const Canvas&);
    Canvas& operator=(const Canvas&);
};

} // namespace tw

#endif // TW_WIDGETS_CANVAS_CANVAS_HPP
