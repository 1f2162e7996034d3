#include "gui/common/FrontendHeap.hpp"

// The base is built first and keeps references to the members below it; they are only used once
// the members are constructed (gotoStartScreen runs last).
FrontendHeap::FrontendHeap()
    : FrontendHeapBase(presenters, views, transitions, app), presenters(), views(), transitions(),
      app(model, *this), model()
{
    gotoStartScreen(app);
}

FrontendHeap& FrontendHeap::getInstance()
{
    static FrontendHeap instance;
    return instance;
}
