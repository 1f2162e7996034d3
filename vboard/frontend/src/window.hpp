// The simulator's window (SDL2): shows the panel image scaled by an integer factor and turns the
// mouse (left button = finger, in display pixels) and the space bar (push button) into input events.
// All SDL calls happen on the window's own thread; the simulation hands it frames and takes its
// input events as plain structs, so nothing of SDL reaches the models.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vboard::frontend
{
struct InputEvent
{
    enum class Kind
    {
        FingerDown, // also a move while down
        FingerUp,
        ButtonDown,
        ButtonUp,
        Quit
    };
    Kind kind;
    int x;
    int y;
};

// How the person at the window wants virtual time paced: speed times the wall clock. epoch changes
// whenever that choice changes (a new speed, a resume), so the pace counts from there.
struct Pacing
{
    unsigned speed = 1;
    uint64_t epoch = 0;
};

class Window
{
public:
    virtual ~Window() = default;
    // A copy of an 800 x 480 image to show next, 3 bytes a pixel in the panel's order as scanned
    // (Panel::bgr(): blue, green, red).
    virtual void present(const uint8_t* bgr) = 0;
    // Moves the events that arrived since the last call into out.
    virtual void takeEvents(std::vector<InputEvent>& out) = 0;
    // Asked at every heartbeat with the virtual time; a window with a pause control returns only
    // once it is not paused.
    virtual Pacing pacing(uint64_t virtualMs)
    {
        (void)virtualMs;
        return {};
    }
};

// Whether this host has somewhere to open a window (a display).
bool displayAvailable();
// A window when one can be opened, otherwise null.
std::unique_ptr<Window> openWindow(int scale);
} // namespace vboard::frontend
