#ifndef TW_CONTAINERS_PROGRESS_INDICATORS_CIRCLEPROGRESS_HPP
#define TW_CONTAINERS_PROGRESS_INDICATORS_CIRCLEPROGRESS_HPP

#include "tw/containers/progress_indicators/AbstractProgressIndicator.hpp"
#include "tw/hal/Types.hpp"
#include "tw/widgets/canvas/AbstractPainter.hpp"
#include "tw/widgets/canvas/Circle.hpp"

namespace tw
{

/**
 * A progress indicator whose moving part is a circle arc: it grows from the start angle towards
 * the end angle in proportion to the value (counter-clockwise when the end angle is the smaller),
 * coloured by the painter. A value change invalidates only the rectangle around the changed part
 * of the arc. Geometry in whole pixels and degrees. setStartEndAngle with equal angles is ignored.
 */
class CircleProgress : public AbstractProgressIndicator
{
public:
    CircleProgress();

    /** Also gives the circle the area's size (at 0, 0 inside it). */
    void setProgressIndicatorPosition(int16 x, int16 y, int16 width, int16 height) override;

    /** Stores the value and moves the arc's end, invalidating the part of the circle that changed. */
    void setValue(int value) override;

    virtual void setPainter(AbstractPainter& painter);
    virtual void setCenter(int x, int y);
    virtual void getCenter(int& x, int& y) const;
    virtual void setRadius(int r);
    virtual int getRadius() const;
    virtual void setLineWidth(int width);
    virtual int getLineWidth() const;
    virtual void setCapPrecision(int precision);
    virtual int getCapPrecision() const;

    /** The arc's start and its end at the largest value (they must differ); shows the full sweep. */
    virtual void setStartEndAngle(int startAngle, int endAngle);
    virtual int16 getStartAngle() const;
    virtual int getEndAngle() const;

    virtual void setAlpha(uint8 alpha);
    virtual uint8 getAlpha() const;

protected:
    Circle circle;
    int32 circleEndAngle;
};

} // namespace tw

#endif // TW_CONTAINERS_PROGRESS_INDICATORS_CIRCLEPROGRESS_HPP
