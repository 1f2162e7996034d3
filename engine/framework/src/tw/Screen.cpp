/*
 * Redraws the container's tree and routes touch input to one focused drawable. Drawing either
 * hands the area to the container or builds a chain of drawables and splits the area so that parts
 * hidden by opaque drawables are not painted. A press selects the focus, which then receives
 * drags, gestures and later click events in its own coordinates until a click event other than a
 * press ends the interaction. The finger adjustment found at the press is added to all positions
 * until then.
 */
#include "tw/Screen.hpp"

#include "tw/events/ClickEvent.hpp"
#include "tw/events/DragEvent.hpp"
#include "tw/events/GestureEvent.hpp"
#include "tw/hal/HAL.hpp"
#include "tw/transitions/Transition.hpp"

namespace tw
{

Screen::Screen() : container(), focus(0), fingerAdjustmentX(0), fingerAdjustmentY(0), useSMOC(true)
{
    container.setXY(0, 0);
    container.setWidth(static_cast<int16>(HAL::DISPLAY_WIDTH));
    container.setHeight(static_cast<int16>(HAL::DISPLAY_HEIGHT));
}

void Screen::draw()
{
    Rect r(0, 0, static_cast<int16>(HAL::DISPLAY_WIDTH), static_cast<int16>(HAL::DISPLAY_HEIGHT));
    draw(r);
}

void Screen::draw(Rect& invalidatedArea)
{
    Rect r = invalidatedArea & container.getRect();
    if (!useSMOC)
    {
        container.draw(r);
        return;
    }
    startSMOC(r);
}

void Screen::startSMOC(Rect& invalidatedArea)
{
    // The null start becomes the end mark of the chain, which JSMOC relies on to stop.
    Drawable* head = 0;
    container.setupDrawChain(invalidatedArea, &head);
    if (head)
    {
        JSMOC(invalidatedArea, head);
    }
}

// Works from the top drawable down, but paints from the bottom up: the recursion fills what this
// drawable does not cover, and only then is the drawable itself painted over it.
void Screen::JSMOC(const Rect& invalidatedArea, Drawable* widgetToDraw)
{
    if (invalidatedArea.isEmpty())
    {
        return;
    }

    // Drawables that do not touch the area are passed over without splitting it.
    while (!invalidatedArea.intersect(widgetToDraw->getCachedVisibleRect()))
    {
        widgetToDraw = widgetToDraw->nextDrawChainElement;
        if (!widgetToDraw)
        {
            return;
        }
    }

    const Rect visible = widgetToDraw->getCachedVisibleRect();
    Drawable* const below = widgetToDraw->nextDrawChainElement;
    if (below)
    {
        Rect solid = widgetToDraw->getSolidRect();
        solid.x = static_cast<int16>(solid.x + widgetToDraw->getCachedAbsX());
        solid.y = static_cast<int16>(solid.y + widgetToDraw->getCachedAbsY());
        solid &= invalidatedArea;
        // The opaque part counts only where it can be seen; a part clipped away by an ancestor
        // hides nothing.
        solid &= visible;

        // When the opaque part covers the whole area, nothing below is drawn at all.
        if (solid != invalidatedArea)
        {
            if (solid.isEmpty())
            {
                JSMOC(invalidatedArea, below);
            }
            else
            {
                // The pieces around the opaque part, which lower drawables must fill first.
                const Rect& a = invalidatedArea;
                // Top and bottom pieces take the full width, left and right only the height of the
                // opaque part, so no piece overlaps another. Area (0, 0, 100, 100) with opaque
                // (20, 30, 40, 50) leaves (0, 0, 100, 30), (0, 30, 20, 50), (60, 30, 40, 50) and
                // (0, 80, 100, 20).
                if (solid.y > a.y)
                {
                    JSMOC(Rect(a.x, a.y, a.width, static_cast<int16>(solid.y - a.y)), below);
                }
                if (solid.x > a.x)
                {
                    JSMOC(Rect(a.x, solid.y, static_cast<int16>(solid.x - a.x), solid.height), below);
                }
                // Edges compared in 32 bits: an area may reach past 32767.
                if (solid.right32() < a.right32())
                {
                    JSMOC(Rect(solid.right(), solid.y, static_cast<int16>(a.right32() - solid.right32()),
                               solid.height),
                          below);
                }
                if (solid.bottom32() < a.bottom32())
                {
                    JSMOC(Rect(a.x, solid.bottom(), a.width,
                               static_cast<int16>(a.bottom32() - solid.bottom32())),
                          below);
                }
            }
        }
    }

    Rect d = invalidatedArea & visible;
    if (d.isEmpty())
    {
        return;
    }
    // The area is absolute up to here, while draw expects it relative to the drawable.
    d.x = static_cast<int16>(d.x - widgetToDraw->getCachedAbsX());
    d.y = static_cast<int16>(d.y - widgetToDraw->getCachedAbsY());
    widgetToDraw->draw(d);
}

void Screen::bindTransition(Transition& trans)
{
    trans.setScreenContainer(container);
}

void Screen::handleClickEvent(const ClickEvent& event)
{
    const ClickEvent::ClickEventType type = event.getType();
    const bool pressed = type == ClickEvent::PRESSED;
    if (focus)
    {
        // A second press during an interaction is ignored, so the focus cannot change midway.
        if (pressed)
        {
            return;
        }
    }
    else
    {
        // A release or cancel that no press began has no receiver.
        if (!pressed)
        {
            return;
        }
        const uint8 f = HAL::getInstance()->getFingerSize();
        fingerAdjustmentX = 0;
        fingerAdjustmentY = 0;
        if (f < 4)
        {
            container.getLastChild(event.getX(), event.getY(), &focus);
        }
        else
        {
            findFocusWithFingerSize(event.getX(), event.getY(), f);
        }
        if (!focus)
        {
            return;
        }
    }

    // A press at (100, 50) with adjustment (-5, 0) on a drawable at (80, 40) arrives as (15, 10).
    const Rect abs = focus->getAbsoluteRect();
    const ClickEvent relative(type, static_cast<int16>(event.getX() + fingerAdjustmentX - abs.x),
                              static_cast<int16>(event.getY() + fingerAdjustmentY - abs.y), 0);
    focus->handleClickEvent(relative);

    // The focus is cleared after the handler has run; drags and gestures are then dropped until
    // the next press.
    if (!pressed)
    {
        focus = 0;
        fingerAdjustmentX = 0;
        fingerAdjustmentY = 0;
    }
}

void Screen::findFocusWithFingerSize(int16 x, int16 y, uint8 fingerSize)
{
    // Unit steps, indexed so that ring i visits indices i-1, i+1, ...: ring 1 the centre and the
    // orthogonal neighbours, ring 2 the diagonals, ring 3 the orthogonal neighbours again.
    static const int8 offsets[9][2] = {{0, 0},  {-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                       {-1, 1}, {1, 0},   {1, 1},  {0, 1}};

    const int32 f = fingerSize;
    // Finger sizes 4 to 6 give one ring, 7 to 9 two, and 10 or more three. Smaller sizes give
    // none, so the division by rings below is not reached.
    const int32 rings = (f - 1 > 11) ? 3 : (f - 1) / 3;
    Drawable* best = 0;
    uint32 bestDistance = 0xFFFFFFFFu;

    for (int32 ring = 1; ring <= rings; ring++)
    {
        // The last ring lies at the full finger size: size 10 with three rings steps 3, 6 and 10
        // pixels.
        const int32 step = ring * f / rings;
        for (int32 idx = ring - 1; idx < 9; idx += 2)
        {
            const int16 dx = static_cast<int16>(offsets[idx][0] * step);
            const int16 dy = static_cast<int16>(offsets[idx][1] * step);
            const int16 sx = static_cast<int16>(x + dx);
            const int16 sy = static_cast<int16>(y + dy);
            if (sx < 0 || sx >= HAL::DISPLAY_WIDTH || sy < 0 || sy >= HAL::DISPLAY_HEIGHT)
            {
                continue;
            }
            Drawable* candidate = 0;
            container.getLastChild(sx, sy, &candidate);
            // A drawable hit again keeps the adjustment of its first hit, which comes from the
            // same or a smaller ring.
            if (!candidate || candidate == best)
            {
                continue;
            }
            const Rect abs = candidate->getAbsoluteRect();
            const int32 cx = abs.x + abs.width / 2;
            const int32 cy = abs.y + abs.height / 2;
            // Unsigned arithmetic still squares a negative difference correctly: -3 wraps, but its
            // product modulo 2^32 is 9.
            const uint32 ex = static_cast<uint32>(x - cx);
            const uint32 ey = static_cast<uint32>(y - cy);
            const uint32 distance = ex * ex + ey * ey;
            // Distance runs from the real touch point to the candidate's centre, not from the
            // sampled point. On a tie the earlier hit stays.
            if (distance < bestDistance)
            {
                best = candidate;
                focus = candidate;
                bestDistance = distance;
                fingerAdjustmentX = dx;
                fingerAdjustmentY = dy;
            }
        }
    }
}

void Screen::handleDragEvent(const DragEvent& event)
{
    if (!focus)
    {
        return;
    }
    const int16 oldX = static_cast<int16>(event.getOldX() + fingerAdjustmentX);
    const int16 oldY = static_cast<int16>(event.getOldY() + fingerAdjustmentY);
    const int16 newX = static_cast<int16>(event.getNewX() + fingerAdjustmentX);
    const int16 newY = static_cast<int16>(event.getNewY() + fingerAdjustmentY);

    Rect abs = focus->getAbsoluteRect();
    // Leaving the drawable cancels the click but keeps the focus, so it goes on receiving drags.
    if (abs.intersect(oldX, oldY) && !abs.intersect(newX, newY))
    {
        const ClickEvent cancel(ClickEvent::CANCEL, 0, 0, 0);
        focus->handleClickEvent(cancel);
    }

    // Read again because the cancel handler may have moved the drawable.
    abs = focus->getAbsoluteRect();
    const DragEvent relative(event.getType(), static_cast<int16>(oldX - abs.x),
                             static_cast<int16>(oldY - abs.y), static_cast<int16>(newX - abs.x),
                             static_cast<int16>(newY - abs.y));
    focus->handleDragEvent(relative);
}

void Screen::handleGestureEvent(const GestureEvent& event)
{
    if (!focus)
    {
        return;
    }
    const Rect abs = focus->getAbsoluteRect();
    const GestureEvent relative(event.getType(), event.getVelocity(),
                                static_cast<int16>(event.getX() + fingerAdjustmentX - abs.x),
                                static_cast<int16>(event.getY() + fingerAdjustmentY - abs.y));
    focus->handleGestureEvent(relative);
}

} // namespace tw
