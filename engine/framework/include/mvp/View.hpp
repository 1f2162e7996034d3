#pragma once

#include "tw/Screen.hpp"

namespace tw
{

/** A screen that knows its presenter; the presenter is bound right after both are constructed. */
template <class T>
class View : public Screen
{
public:
    View() : presenter(0) {}

    void bind(T& newPresenter) { presenter = &newPresenter; }

protected:
    T* presenter;
};

} // namespace tw
