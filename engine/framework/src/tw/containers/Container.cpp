/*
 * Groups drawables in a singly linked list threaded through their own nextSibling pointers, so
 * adding a child allocates nothing and a drawable can sit in only one container at a time. List
 * order is drawing order: later children cover earlier ones, and the touch search prefers them.
 * Areas and points are converted to a child's coordinates before they are passed down.
 */
#include "tw/containers/Container.hpp"

namespace tw
{

namespace
{
// The part of area (in the container's coordinates) that falls on child, in the child's coordinates.
Rect areaOfChild(const Rect& area, const Drawable& child)
{
    const Rect& r = child.getRect();
    Rect part = area & r;
    // For a 50 by 50 child at (10, 20), the area (0, 0, 15, 30) overlaps it in (10, 20, 5, 10),
    // which becomes (0, 0, 5, 10).
    part.x = static_cast<int16>(part.x - r.x);
    part.y = static_cast<int16>(part.y - r.y);
    return part;
}
} // namespace

Container::Container() : Drawable(), firstChild(0) {}

bool Container::canAdopt(const Drawable& d)
{
    return &d != this && d.parent == 0 && !contains(d);
}

void Container::add(Drawable& d)
{
    if (!canAdopt(d))
    {
        return;
    }
    d.parent = this;
    d.nextSibling = 0;
    if (!firstChild)
    {
        firstChild = &d;
        return;
    }
    Drawable* last = firstChild;
    while (last->nextSibling)
    {
        last = last->nextSibling;
    }
    last->nextSibling = &d;
}

void Container::remove(Drawable& d)
{
    // link points at the pointer that leads to the current child, so the first child needs no
    // special case. A drawable that is not in the list is left untouched.
    for (Drawable** link = &firstChild; *link; link = &(*link)->nextSibling)
    {
        if (*link == &d)
        {
            *link = d.nextSibling;
            d.parent = 0;
            d.nextSibling = 0;
            return;
        }
    }
}

void Container::removeAll()
{
    while (firstChild)
    {
        Drawable* d = firstChild;
        firstChild = d->nextSibling;
        d->parent = 0;
        d->nextSibling = 0;
    }
}

// Unlike removeAll, this leaves parent and nextSibling of the former children as they are, so
// canAdopt refuses them as long as parent is set.
void Container::unlink()
{
    firstChild = 0;
}

bool Container::contains(const Drawable& d)
{
    for (const Drawable* c = firstChild; c; c = c->nextSibling)
    {
        if (c == &d)
        {
            return true;
        }
    }
    return false;
}

// A null previous puts d first. If previous is not a child here, d is not inserted, except that an
// empty container takes d whatever previous is.
void Container::insert(Drawable* previous, Drawable& d)
{
    if (!firstChild)
    {
        add(d);
        return;
    }
    // Linking a drawable that already sits in a list would cut that list or close it into a cycle.
    if (!canAdopt(d))
    {
        return;
    }
    if (!previous)
    {
        d.nextSibling = firstChild;
        firstChild = &d;
        d.parent = this;
        return;
    }
    for (Drawable* c = firstChild; c; c = c->nextSibling)
    {
        if (c == previous)
        {
            d.nextSibling = c->nextSibling;
            c->nextSibling = &d;
            d.parent = this;
            return;
        }
    }
}

// The next link is read after the callback returns, so function must not remove the child it is
// given: remove clears that link and the walk would end there.
void Container::forEachChild(GenericCallback<Drawable&>* function)
{
    for (Drawable* c = firstChild; c; c = c->nextSibling)
    {
        function->execute(*c);
    }
}

Rect Container::getContainedArea() const
{
    Rect area;
    for (const Drawable* c = firstChild; c; c = c->nextSibling)
    {
        const Rect& r = c->getRect();
        // Children without a size are skipped, so that their position does not stretch the area;
        // hidden ones do count.
        if (r.width != 0 && r.height != 0)
        {
            area.expandToFit(r);
        }
    }
    return area;
}

void Container::moveChildrenRelative(int16 x, int16 y)
{
    for (Drawable* c = firstChild; c; c = c->nextSibling)
    {
        c->moveRelative(x, y);
    }
}

void Container::draw(const Rect& invalidatedArea) const
{
    if (!visible)
    {
        return;
    }
    for (const Drawable* c = firstChild; c; c = c->nextSibling)
    {
        if (!c->visible)
        {
            continue;
        }
        const Rect r = areaOfChild(invalidatedArea, *c);
        if (!r.isEmpty())
        {
            c->draw(r);
        }
    }
}

// Empty because a container paints nothing itself and cannot promise to hide what lies behind it.
Rect Container::getSolidRect() const
{
    return Rect(0, 0, 0, 0);
}

// Each later hit overwrites *last, so the topmost touchable drawable wins and the container itself
// is only the fallback. With no hit *last keeps its value.
void Container::getLastChild(int16 x, int16 y, Drawable** last)
{
    if (touchable)
    {
        *last = this;
    }
    for (Drawable* c = firstChild; c; c = c->nextSibling)
    {
        if (c->visible && c->rect.intersect(x, y))
        {
            c->getLastChild(static_cast<int16>(x - c->rect.x), static_cast<int16>(y - c->rect.y), last);
        }
    }
}

// Visits the same children with the same clipped areas as draw; the container does not enter the
// chain itself.
void Container::setupDrawChain(const Rect& invalidatedArea, Drawable** nextPreviousElement)
{
    if (!visible)
    {
        return;
    }
    for (Drawable* c = firstChild; c; c = c->nextSibling)
    {
        if (!c->visible)
        {
            continue;
        }
        const Rect r = areaOfChild(invalidatedArea, *c);
        if (!r.isEmpty())
        {
            c->setupDrawChain(r, nextPreviousElement);
        }
    }
}

} // namespace tw
