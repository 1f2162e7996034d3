// The host port's side of the shared kernel scenarios: the scenario's log goes to the child's
// log, time is the virtual core's, and the vectors are bound to the scenarios' entries.
#pragma once

namespace kport
{
// Binds SysTick, PendSV and the scenario interrupt of the test's vector table (child side, before
// the scenario's body).
void routeVectors();
} // namespace kport
