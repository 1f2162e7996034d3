#pragma once

#include "mvp/MVPApplication.hpp"
#include "tw/Callback.hpp"

class FrontendHeap;
class Model;

/**
 * The generated part of the application object: the screen-change operations. A change is requested
 * by pointing pendingScreenTransitionCallback at transitionCallback; MVPApplication runs it at the
 * start of the next frame. Constructing it makes it the Application instance and selects language 0.
 */
class FrontendApplicationBase : public tw::MVPApplication
{
public:
    FrontendApplicationBase(Model& m, FrontendHeap& heap);
    ~FrontendApplicationBase() override {}

    /** Requests Screen1 without an animation. */
    void gotoScreen1ScreenNoTransition();

protected:
    tw::Callback<FrontendApplicationBase> transitionCallback;
    FrontendHeap& frontendHeap;
    Model& model;

    /** Carries out the change to Screen1 (runs at a frame start). */
    void gotoScreen1ScreenNoTransitionImpl();
};
