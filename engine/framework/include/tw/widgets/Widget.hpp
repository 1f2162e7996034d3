#pragma once

#include "tw/Drawable.hpp"

namespace tw
{

/**
 * Base of every leaf drawable. Adds no state; concrete widgets supply draw and getSolidRect.
 * A widget answers a hit test with itself when it is visible and touchable.
 */
class Widget : public Drawable
{
public:
    /** The caller has already checked that the point lies inside; the point is not examined. */
    void getLastChild(int16 x, int16 y, Drawable** last) override;

    uint16 getType() const override { return TYPE_WIDGET; }
};

} // namespace tw
