#pragma once

#include <new>

#include "mvp/MVPHeap.hpp"
#include "mvp/Presenter.hpp"
#include "tw/Application.hpp"
#include "tw/Callback.hpp"
#include "tw/Screen.hpp"
#include "tw/transitions/Transition.hpp"

namespace tw
{

/**
 * The application of the model-view-presenter frame. A screen change is requested by pointing
 * pendingScreenTransitionCallback at a callback; it runs at the start of the next frame
 * (handlePendingScreenTransition), never inside an event handler or a tick of the screen it
 * replaces. Constructing it makes it Application::getInstance().
 */
class MVPApplication : public Application
{
public:
    MVPApplication() : currentPresenter(0), pendingScreenTransitionCallback(0) { instance = this; }

    virtual ~MVPApplication() {}

    void handlePendingScreenTransition() override { evaluatePendingScreenTransition(); }

protected:
    Presenter* currentPresenter;
    GenericCallback<>* pendingScreenTransitionCallback;

    /** Runs a pending, valid change once; a set but invalid callback stays pending. */
    void evaluatePendingScreenTransition()
    {
        if (pendingScreenTransitionCallback && pendingScreenTransitionCallback->isValid())
        {
            pendingScreenTransitionCallback->execute();
            pendingScreenTransitionCallback = 0;
        }
    }
};

/**
 * Replaces the current screen, presenter and transition by new ones of the given types, built in
 * element 0 of the heap's partitions. The old objects are torn down (hooks, then destructors) before
 * anything new is built in the same storage. Returns the new presenter; when a type does not fit its
 * partition nothing is changed and null is returned, since building it would overrun the storage.
 */
template <class ScreenType, class PresenterType, class TransType, class ModelType>
PresenterType* makeTransition(Screen** currentScreen, Presenter** currentPresenter, MVPHeap& heap,
                              Transition** currentTrans, ModelType* model)
{
    if (heap.screenStorage.element_size() < sizeof(ScreenType) ||
        heap.presenterStorage.element_size() < sizeof(PresenterType) ||
        heap.transitionStorage.element_size() < sizeof(TransType))
    {
        return 0;
    }

    Application::getInstance()->clearAllTimerWidgets();

    if (*currentTrans)
    {
        (*currentTrans)->tearDown();
        (*currentTrans)->~Transition();
    }
    if (*currentScreen)
    {
        (*currentScreen)->tearDownScreen();
    }
    if (*currentPresenter)
    {
        (*currentPresenter)->deactivate();
    }
    if (*currentScreen)
    {
        (*currentScreen)->~Screen();
    }
    if (*currentPresenter)
    {
        (*currentPresenter)->~Presenter();
    }

    TransType* newTransition = new (heap.transitionStorage.at<TransType>(0)) TransType;
    ScreenType* newScreen = new (heap.screenStorage.at<ScreenType>(0)) ScreenType;
    PresenterType* newPresenter = new (heap.presenterStorage.at<PresenterType>(0)) PresenterType(*newScreen);

    *currentTrans = newTransition;
    *currentPresenter = newPresenter;
    *currentScreen = newScreen;

    model->bind(newPresenter);
    newPresenter->bind(model);
    newScreen->bind(*newPresenter);

    newScreen->setupScreen();
    newPresenter->activate();
    newScreen->bindTransition(*newTransition);
    newTransition->init();

    Application::getInstance()->draw();

    return newPresenter;
}

} // namespace tw
