// The simulator's run control, started by the entry unit of the host before the firmware's main()
// with the simulator's command line.
#pragma once

namespace vboard::frontend
{
void startSimulator(int argc, char** argv);
} // namespace vboard::frontend
