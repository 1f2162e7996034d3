#pragma once

#include "tw/Callback.hpp"
#include "tw/Drawable.hpp"

namespace tw
{

/**
 * Groups drawables. The child list is intrusive (the container never owns its children) and is the
 * drawing order: the first child is bottom-most, the last top-most. A container never claims to be
 * opaque; its children are judged one by one by the occlusion drawing. GUI task only.
 */
class Container : public Drawable
{
public:
    Container();

    /** Plain drawing (no occlusion culling): every visible child draws its overlap, in list order. */
    void draw(const Rect& invalidatedArea) const override;

    /** Always Rect(0, 0, 0, 0). */
    Rect getSolidRect() const override;

    void getLastChild(int16 x, int16 y, Drawable** last) override;

    uint16 getType() const override { return TYPE_CONTAINER; }

    /** Puts every visible leaf below this container that overlaps the area into the chain. */
    void setupDrawChain(const Rect& invalidatedArea, Drawable** nextPreviousElement) override;

    /** Appends d as the top-most child. Ignored when d is this container, has a parent or is a child. */
    virtual void add(Drawable& d);

    /** Unlinks d when it is a direct child; anything else is ignored. */
    virtual void remove(Drawable& d);

    virtual void removeAll();

    /** Forgets the children without touching their links. */
    virtual void unlink();

    /** True when d is a direct child. */
    virtual bool contains(const Drawable& d);

    /**
     * Links d directly after `previous` (null: as the bottom-most child). Ignored when `previous` is
     * not a child, and, as for add, when d is this container, has a parent or is already a child.
     */
    virtual void insert(Drawable* previous, Drawable& d);

    virtual void forEachChild(GenericCallback<Drawable&>* function);

    /** Bounding box of the non-empty child rectangles (visible or not), in this container's coordinates. */
    virtual Rect getContainedArea() const;

    virtual void moveChildrenRelative(int16 x, int16 y);

    Drawable* getFirstChild() { return firstChild; }

protected:
    Drawable* firstChild;

private:
    bool canAdopt(const Drawable& d);
};

} // namespace tw
