#pragma once

#include "tw/containers/Container.hpp"

namespace tw
{

/**
 * The animation that brings a new screen in. The application ticks it every frame until it reports
 * done; only then are the screen and its timer widgets ticked. Lives in element 0 of the heap's
 * transition partition and is destroyed in place at the next screen change.
 */
class Transition
{
public:
    Transition() : screenContainer(0), done(false) {}

    virtual ~Transition() {}

    /** The base finishes at once: a transition that does not animate never blocks the screen. */
    virtual void handleTickEvent() { done = true; }

    virtual void tearDown() {}

    virtual void init() {}

    virtual void setScreenContainer(Container& cont) { screenContainer = &cont; }

    bool isDone() const { return done; }

protected:
    Container* screenContainer;
    bool done;
};

} // namespace tw
