/*
 * Passes input and redraws to the current screen and drops them while there is none. While a
 * transition runs, a tick goes to it alone; otherwise the timer widgets tick first, then the
 * screen. Redraws go straight to the screen, or, after cacheDrawOperations(true), collect as
 * merged dirty rectangles that cacheDrawOperations(false) draws. timerWidgets and
 * timerWidgetCounter run in parallel: an index must mean the same widget in both.
 */
#include "tw/Application.hpp"

#include "tw/Screen.hpp"
#include "tw/hal/HAL.hpp"
#include "tw/transitions/Transition.hpp"

namespace tw
{

Screen* Application::currentScreen = 0;
Transition* Application::currentTransition = 0;
Application* Application::instance = 0;

namespace
{

Rect displayRect()
{
    return Rect(0, 0, static_cast<int16>(HAL::DISPLAY_WIDTH), static_cast<int16>(HAL::DISPLAY_HEIGHT));
}

} // namespace

Application::Application()
    : timerWidgets(), timerWidgetCounter(), cachedDirtyAreas(), lastRects(), drawCacheEnabled(false),
      transitionHandled(false)
{
    // These members are static, so constructing an Application resets them for the whole program;
    // getInstance returns null until instance is set elsewhere.
    currentScreen = 0;
    currentTransition = 0;
    instance = 0;
}

Application* Application::getInstance()
{
    return instance;
}

void Application::handleClickEvent(const ClickEvent& event)
{
    if (currentScreen)
    {
        currentScreen->handleClickEvent(event);
    }
}

void Application::handleDragEvent(const DragEvent& event)
{
    if (currentScreen)
    {
        currentScreen->handleDragEvent(event);
    }
}

void Application::handleGestureEvent(const GestureEvent& event)
{
    if (currentScreen)
    {
        currentScreen->handleGestureEvent(event);
    }
}

void Application::handleKeyEvent(uint8 c)
{
    if (currentScreen)
    {
        currentScreen->handleKeyEvent(c);
    }
}

void Application::switchScreen(Screen* screen)
{
    if (!screen)
    {
        return;
    }
    // Must come before setupScreen, or timer widgets registered by the new screen would be lost.
    // The counts left behind do no harm, as registerTimerWidget overwrites them.
    timerWidgets.clear();
    if (currentScreen)
    {
        currentScreen->tearDownScreen();
    }
    // Set before setupScreen and draw, because draw works on currentScreen.
    currentScreen = screen;
    screen->setupScreen();
    draw();
}

void Application::appSwitchScreen(uint8 screenId)
{
    (void)screenId;
}

void Application::draw()
{
    Rect r = displayRect();
    draw(r);
}

void Application::draw(Rect& rect)
{
    // Clips the caller's own rectangle in place, so pass a copy if the original is still needed.
    rect &= displayRect();
    if (!currentScreen)
    {
        return;
    }
    if (drawCacheEnabled)
    {
        invalidateArea(rect);
        return;
    }
    currentScreen->draw(rect);
    HAL::getInstance()->flushFrameBuffer(rect);
}

void Application::registerTimerWidget(Drawable* w)
{
    for (uint16 i = 0; i < timerWidgets.size(); i++)
    {
        if (timerWidgets[i] == w)
        {
            // Stopping at 255 keeps the count from wrapping to 0, which would mark the widget for
            // removal.
            if (timerWidgetCounter[i] < 255)
            {
                timerWidgetCounter[i]++;
            }
            return;
        }
    }
    if (timerWidgets.isFull())
    {
        return;
    }
    // Until add runs, size() is the index of the new entry, so the count has to be stored first.
    timerWidgetCounter[timerWidgets.size()] = 1;
    timerWidgets.add(w);
}

void Application::unregisterTimerWidget(const Drawable* w)
{
    for (uint16 i = 0; i < timerWidgets.size(); i++)
    {
        if (timerWidgets[i] == w && timerWidgetCounter[i] != 0)
        {
            // Only the count drops here. The entry stays until the end of the next full tick, so
            // unregistering inside a widget's tick does not shift the list under the loop;
            // registering again before then revives the entry.
            timerWidgetCounter[i]--;
            return;
        }
    }
}

void Application::clearAllTimerWidgets()
{
    timerWidgets.clear();
    for (uint8 i = 0; i < MAX_TIMER_WIDGETS; i++)
    {
        timerWidgetCounter[i] = 0;
    }
}

uint16 Application::getTimerWidgetCountForDrawable(const Drawable* w) const
{
    for (uint16 i = 0; i < timerWidgets.size(); i++)
    {
        if (timerWidgets[i] == w)
        {
            return timerWidgetCounter[i];
        }
    }
    return 0;
}

void Application::handleTickEvent()
{
    if (currentTransition && !currentTransition->isDone())
    {
        transitionHandled = false;
        currentTransition->handleTickEvent();
        return;
    }
    // Runs once per transition, on the tick after the one that finished it.
    if (currentTransition && !transitionHandled)
    {
        if (currentScreen)
        {
            currentScreen->afterTransition();
        }
        currentTransition->tearDown();
        draw();
        transitionHandled = true;
    }

    // The size is read again on every step: a tick may register further widgets.
    for (uint16 i = 0; i < timerWidgets.size(); i++)
    {
        // Skips a widget that an earlier widget unregistered in this same pass.
        if (timerWidgetCounter[i] != 0)
        {
            timerWidgets[i]->handleTickEvent();
        }
    }

    // Entries unregistered down to 0 (possibly during the ticks above) leave the list only now.
    for (int32 i = static_cast<int32>(timerWidgets.size()) - 1; i >= 0; i--)
    {
        if (timerWidgetCounter[i] == 0)
        {
            timerWidgets.remove(timerWidgets[static_cast<uint16>(i)]);
            for (int32 j = i; j + 1 < MAX_TIMER_WIDGETS; j++)
            {
                // Closes the gap so counts match their widgets again: 1, 0, 2 becomes 1, 2.
                // Walking from the end means the entries still to be checked do not move.
                timerWidgetCounter[j] = timerWidgetCounter[j + 1];
            }
            timerWidgetCounter[MAX_TIMER_WIDGETS - 1] = 0;
        }
    }

    if (currentScreen)
    {
        currentScreen->handleTickEvent();
    }
}

void Application::cacheDrawOperations(bool enableCache)
{
    if (enableCache)
    {
        drawCacheEnabled = true;
        cachedDirtyAreas.clear();
        return;
    }

    drawCacheEnabled = false;
    if (cachedDirtyAreas.size() == 0)
    {
        return;
    }

    // Copied before the previous frame's areas are added. Otherwise lastRects would keep passing
    // old areas on, and they would be redrawn in every later frame.
    Vector<Rect, 8> thisFrame = cachedDirtyAreas;

    // The other buffer still lacks what the previous frame changed.
    for (uint16 i = 0; i < lastRects.size(); i++)
    {
        invalidateArea(lastRects[i]);
    }

    if (HAL::getInstance()->getFrameRefreshStrategy() == REFRESH_STRATEGY_OPTIM_SINGLE_BUFFER_TFT_CTRL)
    {
        drawCachedAreasChasingScanLine();
    }
    else
    {
        drawCachedAreas();
    }

    if (HAL::USE_DOUBLE_BUFFERING)
    {
        lastRects = thisFrame;
    }
}

void Application::drawCachedAreas()
{
    for (uint16 i = 0; i < cachedDirtyAreas.size(); i++)
    {
        // A copy, because draw clips its argument.
        Rect r = cachedDirtyAreas[i];
        if (!r.isEmpty())
        {
            draw(r);
        }
    }
}

void Application::drawCachedAreasChasingScanLine()
{
    HAL* hal = HAL::getInstance();
    int32 maxY = 0;
    for (uint16 i = 0; i < cachedDirtyAreas.size(); i++)
    {
        const int32 bottom = static_cast<int32>(cachedDirtyAreas[i].y) + cachedDirtyAreas[i].height;
        if (bottom > maxY)
        {
            maxY = bottom;
        }
    }
    const int32 step = HAL::DISPLAY_HEIGHT > 15 ? HAL::DISPLAY_HEIGHT / 8 : 1;

    // The band from 0 to drawnBottom has been drawn; each pass draws the next band above the scan line.
    int32 drawnBottom = 0;
    while (maxY > 0 && drawnBottom < maxY)
    {
        const int32 line = hal->getTFTCurrentLine();
        const int32 b = drawnBottom;
        if (b + step <= line || maxY <= line || (b > line && b > 0))
        {
            // Normally the band ends at the scan line. After a jump back, or once the line is past
            // maxY, it takes all the rest. In each case e exceeds b, so every drawn band makes
            // progress.
            const int32 e = (b > line || maxY < line) ? maxY : line;
            const Rect band(0, static_cast<int16>(b), static_cast<int16>(HAL::DISPLAY_WIDTH),
                            static_cast<int16>(e - b));
            for (uint16 i = 0; i < cachedDirtyAreas.size(); i++)
            {
                Rect r = cachedDirtyAreas[i] & band;
                if (!r.isEmpty())
                {
                    draw(r);
                }
            }
            drawnBottom = e;
        }
        else
        {
            hal->taskDelay(1);
        }
    }
    hal->flushDMA();
}

void Application::invalidateArea(Rect area)
{
    if (area.isEmpty())
    {
        return;
    }
    for (int32 i = static_cast<int32>(cachedDirtyAreas.size()) - 1; i >= 0; i--)
    {
        const uint16 idx = static_cast<uint16>(i);
        const Rect cached = cachedDirtyAreas[idx];
        // Dropping area loses nothing: whatever was removed earlier in this loop lies inside area,
        // and so inside cached.
        if (cached.includes(area))
        {
            return;
        }
        if (area.includes(cached))
        {
            cachedDirtyAreas.quickRemoveAt(idx);
        }
        else if (area.intersect(cached))
        {
            cachedDirtyAreas.quickRemoveAt(idx);
            area.expandToFit(cached);
        }
        else
        {
            Rect merged = area;
            merged.expandToFit(cached);
            // 64-bit products: areas are clipped to the display here, but the operation is public.
            const int64 sum = static_cast<int64>(area.area()) + cached.area();
            // Merges when the joint rectangle is less than 1.1 times the two areas together. Two
            // 10 by 10 squares side by side with a 1-pixel gap give 2200 > 2100 and merge; a
            // 2-pixel gap gives 2200 > 2200, so they stay apart.
            if (11 * sum > 10 * static_cast<int64>(merged.area()))
            {
                cachedDirtyAreas.quickRemoveAt(idx);
                area = merged;
            }
        }
    }
    if (cachedDirtyAreas.isFull())
    {
        // Index 7 is the last of the 8 slots. Joining its rectangle to area frees a slot for add,
        // at the price of perhaps redrawing more than changed.
        area.expandToFit(cachedDirtyAreas.quickRemoveAt(7));
    }
    cachedDirtyAreas.add(area);
}

} // namespace tw
