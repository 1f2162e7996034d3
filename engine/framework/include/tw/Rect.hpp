#pragma once

#include "tw/hal/Types.hpp"

namespace tw
{

/**
 * A rectangle in 16-bit signed coordinates: positions, sizes, clip and invalidated areas.
 * Edges are half-open: right() and bottom() are the first column and row outside. Sums such as
 * x + width are formed in 32 bits for every comparison, so rectangles near the int16 limits compare
 * correctly; values stored back into a Rect are truncated to 16 bits.
 */
class Rect
{
public:
    Rect() : x(0), y(0), width(0), height(0) {}

    Rect(int16 x_, int16 y_, int16 width_, int16 height_) : x(x_), y(y_), width(width_), height(height_) {}

    int16 right() const { return static_cast<int16>(right32()); }

    int16 bottom() const { return static_cast<int16>(bottom32()); }

    /** True when the point lies inside (left and top edges included, right and bottom excluded). */
    bool intersect(int16 px, int16 py) const
    {
        return x <= px && px < right32() && y <= py && py < bottom32();
    }

    /** Strict overlap: rectangles that only touch do not intersect. */
    bool intersect(const Rect& other) const
    {
        return x < other.right32() && other.x < right32() && y < other.bottom32() && other.y < bottom32();
    }

    bool includes(const Rect& other) const
    {
        return other.x >= x && other.y >= y && other.right32() <= right32() && other.bottom32() <= bottom32();
    }

    /** The overlap, or exactly Rect(0, 0, 0, 0) when the rectangles do not intersect. */
    Rect operator&(const Rect& other) const
    {
        if (!intersect(other))
        {
            return Rect();
        }
        const int32 nx = x > other.x ? x : other.x;
        const int32 ny = y > other.y ? y : other.y;
        const int32 nr = right32() < other.right32() ? right32() : other.right32();
        const int32 nb = bottom32() < other.bottom32() ? bottom32() : other.bottom32();
        return Rect(static_cast<int16>(nx), static_cast<int16>(ny), static_cast<int16>(nr - nx),
                    static_cast<int16>(nb - ny));
    }

    void operator&=(const Rect& other) { *this = *this & other; }

    /** Grows to the bounding box of both; an empty rectangle on either side contributes nothing. */
    void expandToFit(const Rect& other)
    {
        if (other.isEmpty())
        {
            return;
        }
        if (isEmpty())
        {
            *this = other;
            return;
        }
        const int32 nx = x < other.x ? x : other.x;
        const int32 ny = y < other.y ? y : other.y;
        const int32 nr = right32() > other.right32() ? right32() : other.right32();
        const int32 nb = bottom32() > other.bottom32() ? bottom32() : other.bottom32();
        x = static_cast<int16>(nx);
        y = static_cast<int16>(ny);
        width = static_cast<int16>(nr - nx);
        height = static_cast<int16>(nb - ny);
    }

    bool operator==(const Rect& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }

    bool operator!=(const Rect& other) const { return !(*this == other); }

    /** Zero width or zero height; a negative extent is not treated as empty. */
    bool isEmpty() const { return width == 0 || height == 0; }

    int32 area() const { return static_cast<int32>(width) * height; }

    /** right() and bottom() without the truncation to 16 bits, for comparing edges. */
    int32 right32() const { return static_cast<int32>(x) + width; }
    int32 bottom32() const { return static_cast<int32>(y) + height; }

    int16 x;
    int16 y;
    int16 width;
    int16 height;
};

} // namespace tw
