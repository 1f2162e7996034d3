/*
 * Splits the change to Screen1 into a request, which only records a callback, and the later step
 * that builds the transition.
 */
#include "gui_generated/common/FrontendApplicationBase.hpp"

#include "gui/common/FrontendHeap.hpp"
#include "gui/model/Model.hpp"
#include "gui/screen1_screen/Screen1Presenter.hpp"
#include "gui/screen1_screen/Screen1View.hpp"
#include "tw/Texts.hpp"
#include "tw/transitions/NoTransition.hpp"

FrontendApplicationBase::FrontendApplicationBase(Model& m, FrontendHeap& heap)
    : tw::MVPApplication(), transitionCallback(), frontendHeap(heap), model(m)
{
    tw::Texts::setLanguage(0);
}

void FrontendApplicationBase::gotoScreen1ScreenNoTransition()
{
    // The callback is a member because the pending pointer still refers to it after this method
    // returns; a local would be gone by then.
    transitionCallback = tw::Callback<FrontendApplicationBase>(
        this, &FrontendApplicationBase::gotoScreen1ScreenNoTransitionImpl);
    pendingScreenTransitionCallback = &transitionCallback;
}

void FrontendApplicationBase::gotoScreen1ScreenNoTransitionImpl()
{
    // The current screen, presenter and transition pointers go in by address so that they can be
    // replaced.
    tw::makeTransition<Screen1View, Screen1Presenter, tw::NoTransition, Model>(
        &currentScreen, &currentPresenter, frontendHeap, &currentTransition, &model);
}
