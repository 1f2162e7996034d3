// The board port's side of the shared kernel scenarios (see kernel_scenarios.hpp).
#pragma once

namespace kport
{
// Starts the cycle counter that kport::cycles reads; first thing in main.
void startBoard();
} // namespace kport
