#pragma once

#include "gui_generated/common/FrontendApplicationBase.hpp"

class FrontendHeap;
class Model;

/** The application object: ticks the model once per frame before the engine's own tick handling. */
class FrontendApplication : public FrontendApplicationBase
{
public:
    FrontendApplication(Model& m, FrontendHeap& heap);
    ~FrontendApplication() override {}

    void handleTickEvent() override;
};
