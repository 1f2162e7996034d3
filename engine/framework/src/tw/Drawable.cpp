/*
 * Holds the geometry of one element in the drawing tree and converts between its own, its parent's
 * and absolute coordinates. Each rect is relative to the parent, so conversions walk up the parent
 * links, and invalidation ends at the application once there is no parent. For a redraw,
 * setupDrawChain links the drawable into a list and clears the cached absolute values, which are
 * then computed on first use.
 */
#include "tw/Drawable.hpp"

#include "tw/Application.hpp"

namespace tw
{

Drawable::Drawable()
    : rect(), cachedVisibleRect(), parent(0), nextSibling(0), nextDrawChainElement(0), cachedAbsX(0),
      cachedAbsY(0), touchable(false), visible(true)
{
}

// The area arrives in this drawable's coordinates and is changed in place. For a rect of (10, 10,
// 20, 20), an area (0, 0, 50, 50) is shifted to (10, 10, 50, 50) and clipped to (10, 10, 20, 20)
// before it goes up.
void Drawable::invalidateRect(Rect& invalidatedArea) const
{
    invalidatedArea.x = static_cast<int16>(invalidatedArea.x + rect.x);
    invalidatedArea.y = static_cast<int16>(invalidatedArea.y + rect.y);
    invalidatedArea &= rect;
    if (parent)
    {
        parent->invalidateRect(invalidatedArea);
    }
    else
    {
        Application::getInstance()->draw(invalidatedArea);
    }
}

void Drawable::invalidate() const
{
    Rect r(0, 0, rect.width, rect.height);
    invalidateRect(r);
}

Rect Drawable::getSolidRectAbsolute()
{
    Rect r = getSolidRect();
    translateRectToAbsolute(r);
    return r;
}

void Drawable::getVisibleRect(Rect& r) const
{
    r.x = static_cast<int16>(r.x + rect.x);
    r.y = static_cast<int16>(r.y + rect.y);
    r &= rect;
    // An area clipped to nothing cannot become visible further up, so the walk stops.
    if (!r.isEmpty() && parent)
    {
        parent->getVisibleRect(r);
    }
}

// Shifts without clipping, so the result may reach outside the ancestors; getVisibleRect is the
// clipping counterpart.
void Drawable::translateRectToAbsolute(Rect& r) const
{
    r.x = static_cast<int16>(r.x + rect.x);
    r.y = static_cast<int16>(r.y + rect.y);
    if (parent)
    {
        parent->translateRectToAbsolute(r);
    }
}

void Drawable::setPosition(int16 x, int16 y, int16 width, int16 height)
{
    setXY(x, y);
    setWidth(width);
    setHeight(height);
}

void Drawable::setX(int16 x)
{
    rect.x = x;
}

void Drawable::setY(int16 y)
{
    rect.y = y;
}

void Drawable::setXY(int16 x, int16 y)
{
    setX(x);
    setY(y);
}

void Drawable::setWidth(int16 width)
{
    rect.width = width;
}

void Drawable::setHeight(int16 height)
{
    rect.height = height;
}

void Drawable::handleClickEvent(const ClickEvent& event)
{
    (void)event;
}

void Drawable::handleGestureEvent(const GestureEvent& event)
{
    (void)event;
}

void Drawable::handleDragEvent(const DragEvent& event)
{
    (void)event;
}

void Drawable::moveRelative(int16 x, int16 y)
{
    if (x == 0 && y == 0)
    {
        return;
    }
    // The old area is saved before the move because both places need a redraw. Both areas are
    // already in parent coordinates, so they go to the parent and not through this drawable's own
    // invalidateRect.
    Rect oldArea = rect;
    setXY(static_cast<int16>(rect.x + x), static_cast<int16>(rect.y + y));
    Rect newArea = rect;
    if (parent)
    {
        parent->invalidateRect(oldArea);
        parent->invalidateRect(newArea);
    }
    else
    {
        Application::getInstance()->draw(oldArea);
        Application::getInstance()->draw(newArea);
    }
}

void Drawable::moveTo(int16 x, int16 y)
{
    moveRelative(static_cast<int16>(x - rect.x), static_cast<int16>(y - rect.y));
}

void Drawable::setupDrawChain(const Rect& invalidatedArea, Drawable** nextPreviousElement)
{
    (void)invalidatedArea;
    // The drawable or an ancestor may have moved since the last chain was built, so stale
    // positions are dropped here.
    resetDrawChainCache();
    // Insertion is at the front: a drawable added later precedes those added before it.
    nextDrawChainElement = *nextPreviousElement;
    *nextPreviousElement = this;
}

Rect Drawable::getAbsoluteRect() const
{
    Rect r(0, 0, rect.width, rect.height);
    translateRectToAbsolute(r);
    return r;
}

void Drawable::resetDrawChainCache()
{
    // The x field alone marks the whole rectangle as not computed.
    cachedVisibleRect.x = UNCACHED_INDICATOR;
    cachedAbsX = UNCACHED_INDICATOR;
    cachedAbsY = UNCACHED_INDICATOR;
}

Rect Drawable::getCachedVisibleRect()
{
    if (cachedVisibleRect.x == UNCACHED_INDICATOR)
    {
        Rect r(0, 0, rect.width, rect.height);
        getVisibleRect(r);
        cachedVisibleRect = r;
    }
    return cachedVisibleRect;
}

int16 Drawable::getCachedAbsX()
{
    if (cachedAbsX == UNCACHED_INDICATOR)
    {
        // One walk up the tree fills both axes, so asking for y afterwards costs nothing more.
        const Rect r = getAbsoluteRect();
        cachedAbsX = r.x;
        cachedAbsY = r.y;
    }
    return cachedAbsX;
}

int16 Drawable::getCachedAbsY()
{
    if (cachedAbsY == UNCACHED_INDICATOR)
    {
        const Rect r = getAbsoluteRect();
        cachedAbsX = r.x;
        cachedAbsY = r.y;
    }
    return cachedAbsY;
}

} // namespace tw
