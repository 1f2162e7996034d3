#ifndef TW_WIDGETS_CANVAS_CIRCLE_HPP
#define TW_WIDGETS_CANVAS_CIRCLE_HPP

#include "tw/Rect.hpp"
#include "tw/hal/Types.hpp"
#include "tw/widgets/canvas/CWRUtil.hpp"
#include "tw/widgets/canvas/CanvasWidget.hpp"

namespace tw
{

class Canvas;

/**
 * A full circle, a pie sector, a ring or an arc of a ring with optional round caps, drawn as a
 * polygon whose vertices lie on a fixed angular grid (multiples of the precision), so moving one
 * end of the arc only changes the polygon between the nearest grid vertex and that end. Geometry
 * is Q5 (1/32 pixel, 1/32 degree), relative to the widget; angles are clockwise from 12 o'clock.
 * A line width of 0 gives a filled circle or pie. No setter invalidates: the owner invalidates
 * what changed (getMinimalRectForUpdated...Angle gives the rectangle for a moved end).
 */
class Circle : public CanvasWidget
{
public:
    Circle();

    /** Centre in whole pixels. */
    void setCenter(int x, int y);
    void getCenter(CWRUtil::Q5& x, CWRUtil::Q5& y) const;

    /** Radius of the ring's centre line (of the outline when the line width is 0), whole pixels. */
    void setRadius(int r);
    CWRUtil::Q5 getRadius() const { return circleRadius; }

    void setLineWidth(int w);
    CWRUtil::Q5 getLineWidth() const { return circleLineWidth; }

    /** Arc in whole degrees. */
    void setArc(int16 startAngle, int16 endAngle);
    /** Arc in Q5 degrees. */
    void setArc(const CWRUtil::Q5& startAngle, const CWRUtil::Q5& endAngle);
    CWRUtil::Q5 getArcStart() const { return circleArcAngleStart; }
    CWRUtil::Q5 getArcEnd() const { return circleArcAngleEnd; }

    /** Angular grid of the vertices in degrees, clamped to 1..120. */
    void setPrecision(int precision);
    int getPrecision() const { return circleArcIncrement; }

    /** Angular step of the round end caps in degrees, clamped to 1..180; 180 cuts the ends square. */
    void setCapPrecision(int precision);
    int getCapPrecision() const { return circleCapArcIncrement; }

    bool drawCanvasWidget(const Rect& invalidatedArea) const override;

    /** Bounding box of the current arc, with one pixel of margin for the anti-aliased edge. */
    Rect getMinimalRect() const override;
    Rect getMinimalRect(int16 arcStart, int16 arcEnd) const;
    Rect getMinimalRect(CWRUtil::Q5 arcStart, CWRUtil::Q5 arcEnd) const;

    /** The rectangle to invalidate when the arc's start moves to newStart; the circle is unchanged. */
    Rect getMinimalRectForUpdatedStartAngle(const CWRUtil::Q5& newStart) const;
    /** The rectangle to invalidate when the arc's end moves to newEnd; the circle is unchanged. */
    Rect getMinimalRectForUpdatedEndAngle(const CWRUtil::Q5& newEnd) const;

private:
    void pointAR2(const CWRUtil::Q5& angle, const CWRUtil::Q5& r2, CWRUtil::Q5& x, CWRUtil::Q5& y) const;
    void moveToAR2(Canvas& canvas, const CWRUtil::Q5& angle, const CWRUtil::Q5& r2) const;
    void lineToAR2(Canvas& canvas, const CWRUtil::Q5& angle, const CWRUtil::Q5& r2) const;
    void lineToXYAR2(Canvas& canvas, const CWRUtil::Q5& x, const CWRUtil::Q5& y, const CWRUtil::Q5& angle,
                     const CWRUtil::Q5& r2) const;
    void capCenter(const CWRUtil::Q5& angle, const CWRUtil::Q5& radius, CWRUtil::Q5& x, CWRUtil::Q5& y) const;
    void calculateMinimalRect(CWRUtil::Q5 arcStart, CWRUtil::Q5 arcEnd, CWRUtil::Q5& xMin, CWRUtil::Q5& xMax,
                              CWRUtil::Q5& yMin, CWRUtil::Q5& yMax) const;
    CWRUtil::Q5 downToGrid(const CWRUtil::Q5& angle) const;
    CWRUtil::Q5 upToGrid(const CWRUtil::Q5& angle) const;
    Rect withFixedEnd(Rect changed, const CWRUtil::Q5& fixed, const CWRUtil::Q5& moved,
                      const CWRUtil::Q5& newMoved) const;

    CWRUtil::Q5 circleCenterX;
    CWRUtil::Q5 circleCenterY;
    CWRUtil::Q5 circleRadius;
    CWRUtil::Q5 circleArcAngleStart;
    CWRUtil::Q5 circleArcAngleEnd;
    CWRUtil::Q5 circleLineWidth;
    uint8 circleArcIncrement;
    uint8 circleCapArcIncrement;
};

} // namespace tw

#endif // TW_WIDGETS_CANVAS_CIRCLE_HPP
