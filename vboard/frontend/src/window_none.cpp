// Built when SDL2 is not available: the simulator always runs headless.
#include "window.hpp"

namespace vboard::frontend
{
bool displayAvailable()
{
    return false;
}

std::unique_ptr<Window> openWindow(int scale)
{
    (void)scale;
    return nullptr;
}
} // namespace vboard::frontend
