#include "tw/widgets/canvas/Circle.hpp"

#include "tw/widgets/canvas/Canvas.hpp"

namespace tw
{

namespace
{
typedef CWRUtil::Q5 Q5;

const int32 FULL_TURN = 360 * 32;
const int32 HALF_TURN = 180 * 32;
const int32 QUARTER_TURN = 90 * 32;
const int32 ONE_DEGREE = 32;

inline int32 abs32(int32 v)
{
    return v < 0 ? -v : v;
}

// The smallest multiple of step (positive) that is at least v.
inline int32 ceilToMultiple(int32 v, int32 step)
{
    int32 q = v / step;
    if (q * step < v)
    {
        ++q;
    }
    return q * step;
}

// The largest multiple of step (positive) that is at most v. Division truncates toward zero, which
// for a negative v would land above it.
inline int32 floorToMultiple(int32 v, int32 step)
{
    int32 q = v / step;
    if (q * step > v)
    {
        --q;
    }
    return q * step;
}

// Orders the arc's angles (Q5 degrees) and turns a sweep of a full turn or more into exactly one
// turn from 0; true for such a full circle.
inline bool normalizeArc(int32& arcStart, int32& arcEnd)
{
    if (arcEnd < arcStart)
    {
        const int32 t = arcStart;
        arcStart = arcEnd;
        arcEnd = t;
    }
    if (arcEnd - arcStart >= FULL_TURN)
    {
        arcStart = 0;
        arcEnd = FULL_TURN;
        return true;
    }
    return false;
}

// The point at `angle` and half the distance r2 from (cx, cy).
inline void pointAtAngle(const Q5& cx, const Q5& cy, const Q5& angle, const Q5& r2, Q5& x, Q5& y)
{
    x = Q5(cx.v + CWRUtil::muldiv(r2.v, CWRUtil::sine(angle).v, 32768) / 2);
    y = Q5(cy.v - CWRUtil::muldiv(r2.v, CWRUtil::cosine(angle).v, 32768) / 2);
}

inline void extend(const Q5& x, const Q5& y, Q5& xMin, Q5& xMax, Q5& yMin, Q5& yMax)
{
    if (x < xMin)
    {
        xMin = x;
    }
    if (x > xMax)
    {
        xMax = x;
    }
    if (y < yMin)
    {
        yMin = y;
    }
    if (y > yMax)
    {
        yMax = y;
    }
}
} // namespace

Circle::Circle()
    : CanvasWidget(), circleCenterX(0), circleCenterY(0), circleRadius(0), circleArcAngleStart(0),
      circleArcAngleEnd(FULL_TURN), circleLineWidth(0), circleArcIncrement(5), circleCapArcIncrement(180)
{
}

void Circle::setCenter(int x, int y)
{
    circleCenterX = CWRUtil::toQ5(x);
    circleCenterY = CWRUtil::toQ5(y);
}

void Circle::getCenter(Q5& x, Q5& y) const
{
    x = circleCenterX;
    y = circleCenterY;
}

void Circle::setRadius(int r)
{
    circleRadius = CWRUtil::toQ5(r);
}

void Circle::setLineWidth(int w)
{
    circleLineWidth = CWRUtil::toQ5(w);
}

void Circle::setArc(int16 startAngle, int16 endAngle)
{
    circleArcAngleStart = CWRUtil::toQ5(startAngle);
    circleArcAngleEnd = CWRUtil::toQ5(endAngle);
}

void Circle::setArc(const Q5& startAngle, const Q5& endAngle)
{
    circleArcAngleStart = startAngle;
    circleArcAngleEnd = endAngle;
}

void Circle::setPrecision(int precision)
{
    circleArcIncrement = static_cast<uint8>(precision < 1 ? 1 : (precision > 120 ? 120 : precision));
}

void Circle::setCapPrecision(int precision)
{
    circleCapArcIncrement = static_cast<uint8>(precision < 1 ? 1 : (precision > 180 ? 180 : precision));
}

void Circle::pointAR2(const Q5& angle, const Q5& r2, Q5& x, Q5& y) const
{
    pointAtAngle(circleCenterX, circleCenterY, angle, r2, x, y);
}

void Circle::moveToAR2(Canvas& canvas, const Q5& angle, const Q5& r2) const
{
    Q5 x;
    Q5 y;
    pointAR2(angle, r2, x, y);
    canvas.moveTo(x, y);
}

void Circle::lineToAR2(Canvas& canvas, const Q5& angle, const Q5& r2) const
{
    Q5 x;
    Q5 y;
    pointAR2(angle, r2, x, y);
    canvas.lineTo(x, y);
}

void Circle::lineToXYAR2(Canvas& canvas, const Q5& x, const Q5& y, const Q5& angle, const Q5& r2) const
{
    Q5 px;
    Q5 py;
    pointAtAngle(x, y, angle, r2, px, py);
    canvas.lineTo(px, py);
}

void Circle::capCenter(const Q5& angle, const Q5& radius, Q5& x, Q5& y) const
{
    x = Q5(circleCenterX.v + CWRUtil::muldiv(radius.v, CWRUtil::sine(angle).v, 32768));
    y = Q5(circleCenterY.v - CWRUtil::muldiv(radius.v, CWRUtil::cosine(angle).v, 32768));
}

bool Circle::drawCanvasWidget(const Rect& invalidatedArea) const
{
    int32 arcStart = circleArcAngleStart.v;
    int32 arcEnd = circleArcAngleEnd.v;
    const bool fullTurn = normalizeArc(arcStart, arcEnd);

    if (circleLineWidth.v != 0)
    {
        // Skip the redraw when the whole area lies inside the ring's hole: c is the in-radius of
        // the inner polygon, in whole pixels.
        const int32 left = CWRUtil::toQ5(invalidatedArea.x).v;
        const int32 right = CWRUtil::toQ5(invalidatedArea.right()).v;
        const int32 top = CWRUtil::toQ5(invalidatedArea.y).v;
        const int32 bottom = CWRUtil::toQ5(invalidatedArea.bottom()).v;
        const int32 mx = abs32(circleCenterX.v - left) > abs32(circleCenterX.v - right)
                             ? abs32(circleCenterX.v - left)
                             : abs32(circleCenterX.v - right);
        const int32 my = abs32(circleCenterY.v - top) > abs32(circleCenterY.v - bottom)
                             ? abs32(circleCenterY.v - top)
                             : abs32(circleCenterY.v - bottom);
        const int32 dx = mx / 32 + 1;
        const int32 dy = my / 32 + 1;
        const int32 c = CWRUtil::muldiv(circleRadius.v - circleLineWidth.v / 2,
                                        CWRUtil::sine(90 - (circleArcIncrement + 1) / 2).v, 32768) /
                        32;
        // c x c > dx x dx + dy x dy needs dx < c and dy < c, which also keeps the squares in range.
        if (dx < c && dy < c && c * c > dx * dx + dy * dy)
        {
            return true;
        }
    }

    Canvas canvas(this, invalidatedArea);

    Q5 radius = circleRadius;
    Q5 width = circleLineWidth;
    if (radius.v * 2 < width.v)
    {
        // The hole would have a negative radius: a disc of the same outer radius.
        width = Q5(radius.v + circleLineWidth.v / 2);
        radius = Q5(width.v / 2);
    }

    const int32 step = circleArcIncrement * ONE_DEGREE;
    const Q5 outer(radius.v * 2 + width.v);
    moveToAR2(canvas, Q5(arcStart), outer);
    int32 lastVertex = arcStart;
    for (int32 g = ceilToMultiple(arcStart + ONE_DEGREE, step); g <= arcEnd; g += step)
    {
        lineToAR2(canvas, Q5(g), outer);
        lastVertex = g;
    }
    if (lastVertex < arcEnd)
    {
        lineToAR2(canvas, Q5(arcEnd), outer);
    }

    if (width.v == 0)
    {
        if (!fullTurn)
        {
            canvas.lineTo(circleCenterX, circleCenterY);
        }
        return canvas.render();
    }

    const int32 capStep = circleCapArcIncrement * ONE_DEGREE;
    if (!fullTurn)
    {
        Q5 capX;
        Q5 capY;
        capCenter(Q5(arcEnd), radius, capX, capY);
        for (int32 t = arcEnd + capStep; t < arcEnd + HALF_TURN; t += capStep)
        {
            lineToXYAR2(canvas, capX, capY, Q5(t), width);
        }
    }

    const Q5 inner(radius.v * 2 - width.v);
    if (lastVertex < arcEnd)
    {
        lineToAR2(canvas, Q5(arcEnd), inner);
    }
    for (int32 t = lastVertex; t >= arcStart; t -= step)
    {
        lineToAR2(canvas, Q5(t), inner);
        lastVertex = t;
    }
    if (arcStart < lastVertex)
    {
        lineToAR2(canvas, Q5(arcStart), inner);
    }

    if (!fullTurn)
    {
        Q5 capX;
        Q5 capY;
        capCenter(Q5(arcStart), radius, capX, capY);
        for (int32 t = arcStart - HALF_TURN + capStep; t < arcStart; t += capStep)
        {
            lineToXYAR2(canvas, capX, capY, Q5(t), width);
        }
    }

    return canvas.render();
}

Rect Circle::getMinimalRect() const
{
    return getMinimalRect(circleArcAngleStart, circleArcAngleEnd);
}

Rect Circle::getMinimalRect(int16 arcStart, int16 arcEnd) const
{
    return getMinimalRect(CWRUtil::toQ5(arcStart), CWRUtil::toQ5(arcEnd));
}

Rect Circle::getMinimalRect(Q5 arcStart, Q5 arcEnd) const
{
    Q5 xMin = CWRUtil::toQ5(getWidth());
    Q5 xMax(0);
    Q5 yMin = CWRUtil::toQ5(getHeight());
    Q5 yMax(0);
    calculateMinimalRect(arcStart, arcEnd, xMin, xMax, yMin, yMax);
    return Rect(static_cast<int16>(xMin.toInt() - 1), static_cast<int16>(yMin.toInt() - 1),
                static_cast<int16>(xMax.toInt() - xMin.toInt() + 2),
                static_cast<int16>(yMax.toInt() - yMin.toInt() + 2));
}

void Circle::calculateMinimalRect(Q5 arcStart, Q5 arcEnd, Q5& xMin, Q5& xMax, Q5& yMin, Q5& yMax) const
{
    const bool fullTurn = normalizeArc(arcStart.v, arcEnd.v);

    const Q5 outer(circleRadius.v * 2 + circleLineWidth.v);
    Q5 x;
    Q5 y;
    pointAR2(arcStart, outer, x, y);
    extend(x, y, xMin, xMax, yMin, yMax);
    // The outer edge's extreme points lie on the quarter turns inside the arc.
    int32 lastTaken = arcStart.v - 1;
    for (int32 a = ceilToMultiple(arcStart.v + ONE_DEGREE, QUARTER_TURN); a <= arcEnd.v; a += QUARTER_TURN)
    {
        pointAR2(Q5(a), outer, x, y);
        extend(x, y, xMin, xMax, yMin, yMax);
        lastTaken = a;
    }
    if (lastTaken != arcEnd.v)
    {
        pointAR2(arcEnd, outer, x, y);
        extend(x, y, xMin, xMax, yMin, yMax);
    }

    if (circleLineWidth.v != 0)
    {
        const Q5 inner(circleRadius.v * 2 - circleLineWidth.v);
        pointAR2(arcStart, inner, x, y);
        extend(x, y, xMin, xMax, yMin, yMax);
        pointAR2(arcEnd, inner, x, y);
        extend(x, y, xMin, xMax, yMin, yMax);
    }
    else if (!fullTurn)
    {
        extend(circleCenterX, circleCenterY, xMin, xMax, yMin, yMax);
    }

    if (circleCapArcIncrement < 180 && !fullTurn)
    {
        const int32 half = circleLineWidth.v / 2;
        const Q5 ends[2] = {arcStart, arcEnd};
        for (int i = 0; i < 2; ++i)
        {
            capCenter(ends[i], circleRadius, x, y);
            extend(Q5(x.v - half), Q5(y.v - half), xMin, xMax, yMin, yMax);
            extend(Q5(x.v + half), Q5(y.v + half), xMin, xMax, yMin, yMax);
        }
    }
}

Q5 Circle::downToGrid(const Q5& angle) const
{
    // The grid vertex at or before the angle, also for negative angles: the polygon changes from
    // there on, so rounding toward zero would leave the piece between it and the angle stale.
    return Q5(floorToMultiple(angle.v, circleArcIncrement * ONE_DEGREE));
}

Q5 Circle::upToGrid(const Q5& angle) const
{
    // The outline of an arc starting at `angle` leaves out a grid vertex less than one degree past
    // the start and runs on to the next one, so that is where an outline from there on agrees with
    // one that starts elsewhere.
    return Q5(ceilToMultiple(angle.v + ONE_DEGREE, circleArcIncrement * ONE_DEGREE));
}

Rect Circle::getMinimalRectForUpdatedEndAngle(const Q5& newEnd) const
{
    const Q5 s = circleArcAngleStart;
    const Q5 e = circleArcAngleEnd;
    Rect changed;
    if (s < e)
    {
        if (newEnd > e)
        {
            changed = getMinimalRect(downToGrid(s > e ? s : e), newEnd);
        }
        else if (newEnd > s)
        {
            changed = getMinimalRect(downToGrid(s > newEnd ? s : newEnd), e);
        }
        else
        {
            changed = getMinimalRect(newEnd, e);
        }
    }
    else if (newEnd < e)
    {
        changed = getMinimalRect(newEnd, upToGrid(s < e ? s : e));
    }
    else if (newEnd < s)
    {
        changed = getMinimalRect(e, upToGrid(s < newEnd ? s : newEnd));
    }
    else
    {
        changed = getMinimalRect(e, newEnd);
    }
    return withFixedEnd(changed, s, e, newEnd);
}

Rect Circle::getMinimalRectForUpdatedStartAngle(const Q5& newStart) const
{
    const Q5 s = circleArcAngleStart;
    const Q5 e = circleArcAngleEnd;
    Rect changed;
    if (s < e)
    {
        if (newStart < s)
        {
            changed = getMinimalRect(newStart, upToGrid(e < s ? e : s));
        }
        else if (newStart < e)
        {
            changed = getMinimalRect(s, upToGrid(e < newStart ? e : newStart));
        }
        else
        {
            changed = getMinimalRect(s, newStart);
        }
    }
    else if (newStart > s)
    {
        changed = getMinimalRect(downToGrid(e > s ? e : s), newStart);
    }
    else if (newStart > e)
    {
        changed = getMinimalRect(downToGrid(e > newStart ? e : newStart), s);
    }
    else
    {
        changed = getMinimalRect(newStart, s);
    }
    return withFixedEnd(changed, e, s, newStart);
}

Rect Circle::withFixedEnd(Rect changed, const Q5& fixed, const Q5& moved, const Q5& newMoved) const
{
    // A full turn is laid out on the grid from 0 degrees, part of a turn from its own ends. Going
    // from one to the other therefore also changes the outline next to the end that stays, unless
    // that end is a grid vertex; and everywhere when the grid does not divide a turn.
    const bool wasFullTurn = abs32(moved.v - fixed.v) >= FULL_TURN;
    const bool isFullTurn = abs32(newMoved.v - fixed.v) >= FULL_TURN;
    if (wasFullTurn == isFullTurn)
    {
        return changed;
    }
    const int32 step = circleArcIncrement * ONE_DEGREE;
    if (FULL_TURN % step != 0)
    {
        return getMinimalRect(Q5(0), Q5(FULL_TURN));
    }
    if (fixed.v % step != 0)
    {
        changed.expandToFit(getMinimalRect(downToGrid(fixed), upToGrid(fixed)));
    }
    return changed;
}

} // namespace tw
