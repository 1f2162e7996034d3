#pragma once

#include "tw/Rect.hpp"
#include "tw/hal/Types.hpp"

namespace tw
{

class ClickEvent;
class DragEvent;
class GestureEvent;

/**
 * Abstract node of a screen's scene graph. The tree is intrusive: a drawable is linked into its
 * parent container through parent/nextSibling and is owned by whoever declares it (a screen or a
 * composite widget); nothing is ever allocated. `rect` is relative to the parent. During one draw
 * pass a drawable caches its visible rectangle and absolute position; setupDrawChain resets the
 * caches so each pass recomputes them once. GUI task only.
 */
class Drawable
{
public:
    /** Marks a per-pass cache field as not computed yet. */
    static constexpr int16 UNCACHED_INDICATOR = -1;

    /** Values returned by getType(); nothing in this firmware dispatches on them. */
    static constexpr uint16 TYPE_DRAWABLE = 0;
    static constexpr uint16 TYPE_WIDGET = 1;
    static constexpr uint16 TYPE_CONTAINER = 2;

    Drawable();

    // Copying a node would duplicate its links into someone else's tree.
    Drawable(const Drawable&) = delete;
    Drawable& operator=(const Drawable&) = delete;

    virtual ~Drawable() {}

    /** Draws `invalidatedArea` (relative to this drawable, already clipped to it) into the frame buffer. */
    virtual void draw(const Rect& invalidatedArea) const = 0;

    /** Largest rectangle (relative) covered completely by opaque pixels, or an empty rectangle. */
    virtual Rect getSolidRect() const = 0;

    /** Reports `invalidatedArea` (relative; modified in place) upwards, clipped at every level. */
    virtual void invalidateRect(Rect& invalidatedArea) const;

    virtual void invalidate() const;

    virtual Rect getSolidRectAbsolute();

    /** Hit test: overwrites *last with the top-most visible touchable node at (x, y) (relative). */
    virtual void getLastChild(int16 x, int16 y, Drawable** last) = 0;

    /** Relative on entry, absolute (clipped to every ancestor) on return. */
    virtual void getVisibleRect(Rect& rect) const;

    /** Relative on entry, absolute on return; no clipping. */
    virtual void translateRectToAbsolute(Rect& r) const;

    virtual void setPosition(int16 x, int16 y, int16 width, int16 height);
    virtual void setX(int16 x);
    virtual void setY(int16 y);
    virtual void setXY(int16 x, int16 y);
    virtual void setWidth(int16 width);
    virtual void setHeight(int16 height);
    virtual void childGeometryChanged() {}
    virtual void handleClickEvent(const ClickEvent& event);
    virtual void handleGestureEvent(const GestureEvent& event);
    virtual void handleDragEvent(const DragEvent& event);
    virtual void handleTickEvent() {}

    /** Moves by (x, y) and invalidates the old and then the new area in the parent. */
    virtual void moveRelative(int16 x, int16 y);

    virtual void moveTo(int16 x, int16 y);

    virtual uint16 getType() const { return TYPE_DRAWABLE; }

    /** Pushes this drawable at the head of the draw chain for `invalidatedArea` (relative). */
    virtual void setupDrawChain(const Rect& invalidatedArea, Drawable** nextPreviousElement);

    int16 getX() const { return rect.x; }
    int16 getY() const { return rect.y; }
    int16 getWidth() const { return rect.width; }
    int16 getHeight() const { return rect.height; }
    const Rect& getRect() const { return rect; }
    Rect getAbsoluteRect() const;
    Drawable* getParent() const { return parent; }
    Drawable* getNextSibling() const { return nextSibling; }
    void setVisible(bool vis) { visible = vis; }
    bool isVisible() const { return visible; }
    void setTouchable(bool t) { touchable = t; }
    bool isTouchable() const { return touchable; }
    void resetDrawChainCache();
    Rect getCachedVisibleRect();
    int16 getCachedAbsX();
    int16 getCachedAbsY();

protected:
    Rect rect;
    Rect cachedVisibleRect;
    Drawable* parent;
    Drawable* nextSibling;
    Drawable* nextDrawChainElement;
    int16 cachedAbsX;
    int16 cachedAbsY;
    bool touchable;
    bool visible;

private:
    friend class Container;
    friend class Screen;
};

} // namespace tw
