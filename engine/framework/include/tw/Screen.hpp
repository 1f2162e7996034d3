#pragma once

#include "tw/Drawable.hpp"
#include "tw/Rect.hpp"
#include "tw/containers/Container.hpp"
#include "tw/hal/Types.hpp"

namespace tw
{

class ClickEvent;
class DragEvent;
class GestureEvent;
class Transition;

/**
 * One full page of the user interface. Owns the root container (display-sized, at 0,0) and draws any
 * part of the display from it, bottom-up along the draw chain, skipping whatever a higher drawable
 * covers opaquely (SMOC), so that no pixel under an opaque widget is written. Routes touch events
 * (display coordinates) to the drawable hit by the press, in that drawable's own coordinates, until
 * the release. GUI task only.
 */
class Screen
{
public:
    Screen();

    virtual ~Screen() {}

    /** Draws an area given in display coordinates (clipped to the display first). */
    virtual void draw(Rect& invalidatedArea);

    virtual void setupScreen() {}
    virtual void afterTransition() {}
    virtual void tearDownScreen() {}
    virtual void handleClickEvent(const ClickEvent& event);
    virtual void handleDragEvent(const DragEvent& event);
    virtual void handleGestureEvent(const GestureEvent& event);
    virtual void handleTickEvent() {}
    virtual void handleKeyEvent(uint8 key) { (void)key; }

    /** Draws the whole display. */
    void draw();

    /** Occlusion-culled drawing of an area (display coordinates, not clipped here). */
    void startSMOC(Rect& invalidatedArea);

    /** Draws `invalidatedArea` from the chain starting at `widgetToDraw` (top-most first). */
    void JSMOC(const Rect& invalidatedArea, Drawable* widgetToDraw);

    void bindTransition(Transition& trans);

    void useSMOCDrawing(bool enabled) { useSMOC = enabled; }

    bool usingSMOC() const { return useSMOC; }

    Container& getRootContainer() { return container; }

    void add(Drawable& d) { container.add(d); }

    void remove(Drawable& d) { container.remove(d); }

protected:
    Container container;
    Drawable* focus;
    int16 fingerAdjustmentX;
    int16 fingerAdjustmentY;
    bool useSMOC;

private:
    void findFocusWithFingerSize(int16 x, int16 y, uint8 fingerSize);
};

} // namespace tw
