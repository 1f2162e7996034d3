#pragma once

namespace tw
{

/**
 * Base of every presenter: the logic behind one view. activate runs once the view is set up,
 * deactivate before the view is torn down at the next screen change.
 */
class Presenter
{
public:
    virtual void activate() {}
    virtual void deactivate() {}
    virtual ~Presenter() {}

protected:
    Presenter() {}
};

} // namespace tw
