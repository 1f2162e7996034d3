/*
 * Shows progress as a circle arc that grows from a start angle towards an end angle. The circle's
 * own arc end follows the current value, so the configured end is kept apart in circleEndAngle.
 * setValue stores the value through the base class, turns it into degrees with getProgress, and
 * redraws just the part of the ring that changes.
 */
#include "tw/containers/progress_indicators/CircleProgress.hpp"

namespace tw
{

CircleProgress::CircleProgress() : AbstractProgressIndicator(), circle(), circleEndAngle(360)
{
    progressIndicatorContainer.add(circle);
    circle.setPosition(0, 0, getWidth(), getHeight());
    circle.setArc(static_cast<int16>(0), static_cast<int16>(360));
}

void CircleProgress::setProgressIndicatorPosition(int16 x, int16 y, int16 width, int16 height)
{
    // The container carries x and y, so the circle itself sits at 0, 0 inside it.
    circle.setPosition(0, 0, width, height);
    AbstractProgressIndicator::setProgressIndicatorPosition(x, y, width, height);
}

void CircleProgress::setPainter(AbstractPainter& painter)
{
    circle.setPainter(painter);
}

void CircleProgress::setCenter(int x, int y)
{
    circle.setCenter(x, y);
}

void CircleProgress::getCenter(int& x, int& y) const
{
    CWRUtil::Q5 cx;
    CWRUtil::Q5 cy;
    circle.getCenter(cx, cy);
    x = cx.toInt();
    y = cy.toInt();
}

void CircleProgress::setRadius(int r)
{
    circle.setRadius(r);
}

int CircleProgress::getRadius() const
{
    return circle.getRadius().toInt();
}

void CircleProgress::setLineWidth(int width)
{
    circle.setLineWidth(width);
}

int CircleProgress::getLineWidth() const
{
    return circle.getLineWidth().toInt();
}

void CircleProgress::setCapPrecision(int precision)
{
    circle.setCapPrecision(precision);
}

int CircleProgress::getCapPrecision() const
{
    return circle.getCapPrecision();
}

void CircleProgress::setStartEndAngle(int startAngle, int endAngle)
{
    // Equal angles leave no direction to grow in.
    if (startAngle == endAngle)
    {
        return;
    }
    circleEndAngle = endAngle;
    // Lays the arc out over the full sweep; the next setValue cuts it to the share the value has.
    circle.setArc(CWRUtil::toQ5(startAngle), CWRUtil::toQ5(endAngle));
}

int16 CircleProgress::getStartAngle() const
{
    return static_cast<int16>(circle.getArcStart().toInt());
}

int CircleProgress::getEndAngle() const
{
    return circleEndAngle;
}

void CircleProgress::setAlpha(uint8 alpha)
{
    circle.setAlpha(alpha);
}

uint8 CircleProgress::getAlpha() const
{
    return circle.getAlpha();
}

void CircleProgress::setValue(int value)
{
    const int16 startAngle = getStartAngle();
    AbstractProgressIndicator::setValue(value);
    const int32 sweep = circleEndAngle - startAngle;
    const uint16 progress = getProgress(static_cast<uint16>(sweep < 0 ? -sweep : sweep));
    // The order of the two angles picks the direction. At half progress, 0 to 360 ends at 0 + 180
    // = 180, and 90 to -90 ends at 90 - 90 = 0.
    const CWRUtil::Q5 newEnd =
        CWRUtil::toQ5(circleEndAngle < startAngle ? startAngle - progress : startAngle + progress);
    if (newEnd == circle.getArcEnd())
    {
        return;
    }
    // Must be computed before setArc, while the circle still holds the old end to compare with.
    Rect changed = circle.getMinimalRectForUpdatedEndAngle(newEnd);
    circle.setArc(circle.getArcStart(), newEnd);
    circle.invalidateRect(changed);
}

} // namespace tw
