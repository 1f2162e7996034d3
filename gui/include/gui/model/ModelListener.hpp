#pragma once

class Model;

/**
 * The interface through which the model notifies the active presenter. Every presenter is one; the
 * screen change binds the new presenter to the model and the model to it.
 */
class ModelListener
{
public:
    ModelListener() : model(0) {}

    virtual ~ModelListener() {}

    void bind(Model* m) { model = m; }

protected:
    Model* model;
};
