// Debug signals of the frame engine (vertical sync, render time, frame rate, MCU active). A port
// that wants to watch them drives one pin per identifier; the firmware defines these operations
// in its board code. Callable from any context.
#pragma once

namespace tw
{
class GPIO
{
public:
    enum GPIO_ID
    {
        VSYNC_FREQ = 0,
        RENDER_TIME = 1,
        FRAME_RATE = 2,
        MCU_ACTIVE = 3
    };

    static void init();
    static void set(GPIO_ID id);
    static void clear(GPIO_ID id);
    static void toggle(GPIO_ID id);
    static bool get(GPIO_ID id);
};
} // namespace tw
