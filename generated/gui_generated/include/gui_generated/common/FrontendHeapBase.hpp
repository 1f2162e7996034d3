#pragma once

#include "gui/common/FrontendApplication.hpp"
#include "mvp/MVPHeap.hpp"

/** The generated part of the application's static memory: which screen comes first. */
class FrontendHeapBase : public tw::MVPHeap
{
public:
    /** Requests the change to the start screen, Screen1; it happens at the next frame start. */
    virtual void gotoStartScreen(FrontendApplication& app) { app.gotoScreen1ScreenNoTransition(); }

protected:
    FrontendHeapBase(tw::AbstractPartition& presenters, tw::AbstractPartition& views,
                     tw::AbstractPartition& transitions, FrontendApplication& app)
        : MVPHeap(presenters, views, transitions, app)
    {
    }
};
