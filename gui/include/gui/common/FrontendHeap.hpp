#pragma once

#include "common/Meta.hpp"
#include "common/Partition.hpp"
#include "gui/common/FrontendApplication.hpp"
#include "gui/model/Model.hpp"
#include "gui/screen1_screen/Screen1Presenter.hpp"
#include "gui/screen1_screen/Screen1View.hpp"
#include "gui_generated/common/FrontendHeapBase.hpp"
#include "tw/transitions/NoTransition.hpp"

/**
 * The whole GUI state of the firmware in one static object: storage for the one view, presenter and
 * transition, the application object and the model. Built once, by the first getInstance() call
 * during start-up, and never destroyed; constructing it requests the change to the start screen,
 * which the first frame carries out.
 */
class FrontendHeap : public FrontendHeapBase
{
public:
    typedef tw::meta::TypeList<Screen1View, tw::meta::Nil> ViewTypes;
    typedef tw::meta::TypeList<Screen1Presenter, tw::meta::Nil> PresenterTypes;
    typedef tw::meta::TypeList<tw::NoTransition, tw::meta::Nil> TransitionTypes;

    typedef tw::Partition<PresenterTypes, 1> PresenterPartition;
    typedef tw::Partition<ViewTypes, 1> ViewPartition;
    typedef tw::Partition<TransitionTypes, 1> TransitionPartition;

    /** The one instance, built on the first call. */
    static FrontendHeap& getInstance();

    PresenterPartition presenters;
    ViewPartition views;
    TransitionPartition transitions;
    FrontendApplication app;
    Model model;

private:
    FrontendHeap();
};
