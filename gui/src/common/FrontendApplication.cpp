/*
 * Ticks the model first, so anything it changes is in place before the inherited tick runs.
 */
#include "gui/common/FrontendApplication.hpp"

#include "gui/model/Model.hpp"

FrontendApplication::FrontendApplication(Model& m, FrontendHeap& heap) : FrontendApplicationBase(m, heap) {}

void FrontendApplication::handleTickEvent()
{
    model.tick();
    FrontendApplicationBase::handleTickEvent();
}
