#pragma once

#include "tw/transitions/Transition.hpp"

namespace tw
{

/** Shows the new screen as it is: done at its first tick. */
class NoTransition : public Transition
{
public:
    void handleTickEvent() override { done = true; }
};

} // namespace tw
