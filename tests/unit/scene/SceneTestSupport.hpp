// Test doubles for the scene-graph tests: widgets that record what they are asked to draw and the
// events they receive, and an application that exposes its caches and can capture invalidations.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mvp/MVPApplication.hpp"
#include "tw/Rect.hpp"
#include "tw/Screen.hpp"
#include "tw/events/ClickEvent.hpp"
#include "tw/events/DragEvent.hpp"
#include "tw/events/GestureEvent.hpp"
#include "tw/widgets/Widget.hpp"
#include "tw_test/TestSupport.hpp"

namespace tw
{
inline void PrintTo(const Rect& r, std::ostream* os)
{
    *os << "Rect(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
} // namespace tw

namespace scenetest
{

struct DrawCall
{
    std::string name;
    tw::Rect area;

    bool operator==(const DrawCall& o) const { return name == o.name && area == o.area; }
};

inline void PrintTo(const DrawCall& c, std::ostream* os)
{
    *os << c.name << ":";
    tw::PrintTo(c.area, os);
}

using DrawLog = std::vector<DrawCall>;

// A leaf that logs every draw call (name and relative area) and every event it receives.
class RecordingWidget : public tw::Widget
{
public:
    RecordingWidget(std::string name_, DrawLog& log_) : name(std::move(name_)), log(&log_) {}

    RecordingWidget(std::string name_, DrawLog& log_, tw::Rect r) : RecordingWidget(std::move(name_), log_)
    {
        setPosition(r.x, r.y, r.width, r.height);
    }

    void draw(const tw::Rect& area) const override { log->push_back({name, area}); }

    tw::Rect getSolidRect() const override { return solid; }

    void handleClickEvent(const tw::ClickEvent& e) override { clicks.push_back(e); }
    void handleDragEvent(const tw::DragEvent& e) override { drags.push_back(e); }
    void handleGestureEvent(const tw::GestureEvent& e) override { gestures.push_back(e); }

    void handleTickEvent() override
    {
        ticks++;
        if (onTick)
        {
            onTick();
        }
    }

    // The next (lower) element of the draw chain this widget was last put into.
    RecordingWidget* chainNext() const { return static_cast<RecordingWidget*>(nextDrawChainElement); }

    // Opaque over its whole rectangle.
    void setOpaque() { solid = tw::Rect(0, 0, getWidth(), getHeight()); }

    std::string name;
    DrawLog* log;
    tw::Rect solid;
    std::vector<tw::ClickEvent> clicks;
    std::vector<tw::DragEvent> drags;
    std::vector<tw::GestureEvent> gestures;
    int ticks = 0;
    std::function<void()> onTick;
};

// The application under test, with its protected state made reachable. With `capture` set,
// every area handed to draw(Rect&) is recorded (after clipping) instead of being drawn.
class TestApplication : public tw::MVPApplication
{
public:
    void draw(tw::Rect& r) override
    {
        if (capture)
        {
            tw::Rect clipped = r & tw::Rect(0, 0, 800, 480);
            captured.push_back(clipped);
            return;
        }
        drawn.push_back(r);
        tw::MVPApplication::draw(r);
    }
    using tw::Application::draw;

    void setScreen(tw::Screen* s) { currentScreen = s; }
    void setTransition(tw::Transition* t) { currentTransition = t; }
    tw::Presenter*& presenterSlot() { return currentPresenter; }
    static tw::Screen*& screenSlot() { return currentScreen; }
    static tw::Transition*& transitionSlot() { return currentTransition; }
    void setPending(tw::GenericCallback<>* cb) { pendingScreenTransitionCallback = cb; }
    tw::GenericCallback<>* pending() const { return pendingScreenTransitionCallback; }

    std::vector<tw::Rect> cache() const
    {
        std::vector<tw::Rect> v;
        for (tw::uint16 i = 0; i < cachedDirtyAreas.size(); i++)
        {
            v.push_back(cachedDirtyAreas[i]);
        }
        return v;
    }

    std::vector<tw::Rect> last() const
    {
        std::vector<tw::Rect> v;
        for (tw::uint16 i = 0; i < lastRects.size(); i++)
        {
            v.push_back(lastRects[i]);
        }
        return v;
    }

    bool capture = false;
    std::vector<tw::Rect> captured; // areas that reached draw(Rect&) while capturing
    std::vector<tw::Rect> drawn;    // areas that reached draw(Rect&) otherwise
};

// A test board (TestHAL over host memory, 800 x 480, double buffering) for tests that need the HAL.
// Its own application registers first; a TestApplication declared after it takes over
// Application::getInstance().
class BoardFixture : public ::testing::Test
{
protected:
    twtest::TestHAL& board() { return testBoard.hal; }

    twtest::TestBoard<> testBoard;
};

} // namespace scenetest
