#pragma once

class ModelListener;

/**
 * The application's state, shared by all screens; it lives in FrontendHeap for the whole run. This
 * screen keeps no state, so the model only remembers who listens. GUI task only.
 */
class Model
{
public:
    Model();

    /** Stores the presenter to notify; called at every screen change. */
    void bind(ModelListener* listener) { modelListener = listener; }

    /** Called once per frame by FrontendApplication, before the screen's tick. */
    void tick();

protected:
    ModelListener* modelListener;
};
