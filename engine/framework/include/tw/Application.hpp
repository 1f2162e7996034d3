#pragma once

#include "tw/Drawable.hpp"
#include "tw/Rect.hpp"
#include "tw/UIEventListener.hpp"
#include "tw/Vector.hpp"
#include "tw/hal/Types.hpp"

namespace tw
{

class Screen;
class Transition;

/**
 * The one object that ties the frame engine to the scene graph. It is the HAL's event listener:
 * events go to the current screen, each frame tick runs the transition, the timer widgets and the
 * screen. During a frame invalidated areas are collected in a cache of at most eight rectangles
 * (merged when they overlap or lie close) and drawn at the end of the frame; outside a frame they
 * are drawn at once. With double buffering the previous frame's areas are drawn again, because the
 * buffer being drawn into missed them. GUI task only.
 */
class Application : public UIEventListener
{
public:
    static constexpr uint8 MAX_TIMER_WIDGETS = 32;

    Application();

    static Application* getInstance();

    Screen* getCurrentScreen() { return currentScreen; }

    void handleClickEvent(const ClickEvent& event) override;
    void handleDragEvent(const DragEvent& event) override;
    void handleGestureEvent(const GestureEvent& event) override;
    void handleKeyEvent(uint8 c) override;
    void handleTickEvent() override;
    void handlePendingScreenTransition() override {}

    virtual ~Application() {}

    /** Replaces the current screen (timer widgets cleared, old screen torn down, new one set up and drawn).
     */
    virtual void switchScreen(Screen* screen);

    virtual void appSwitchScreen(uint8 screenId);

    /** Invalidates the whole display. */
    virtual void draw();

    /** Clips to the display, then caches the area during a frame or draws and flushes it at once. */
    virtual void draw(Rect& rect);

    /** true: start collecting (cache emptied); false: draw what was collected. */
    virtual void cacheDrawOperations(bool enableCache);

    /**
     * Registers a drawable for a tick every frame; registering it again counts up. A 33rd distinct
     * drawable is refused: the list is left as it is.
     */
    void registerTimerWidget(Drawable* w);

    /** Counts one registration down; the drawable leaves the list at the next tick once it reaches 0. */
    void unregisterTimerWidget(const Drawable* w);

    void clearAllTimerWidgets();

    uint16 getNumberOfRegisteredTimerWidgets() const { return timerWidgets.size(); }

    uint16 getTimerWidgetCountForDrawable(const Drawable* w) const;

    /** Adds an area (display coordinates) to the cache of this frame, merging as needed. */
    void invalidateArea(Rect area);

protected:
    Vector<Drawable*, MAX_TIMER_WIDGETS> timerWidgets;
    uint8 timerWidgetCounter[MAX_TIMER_WIDGETS];
    Vector<Rect, 8> cachedDirtyAreas;
    Vector<Rect, 8> lastRects;
    bool drawCacheEnabled;
    bool transitionHandled;

    static Screen* currentScreen;
    static Transition* currentTransition;
    static Application* instance;

private:
    void drawCachedAreas();
    void drawCachedAreasChasingScanLine();
};

} // namespace tw
