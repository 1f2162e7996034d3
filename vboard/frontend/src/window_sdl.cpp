/*
 * Shows frames in an SDL window and collects mouse and keyboard input, with a dedicated thread
 * that creates the window, runs its event loop and tears it down. The caller's side and that
 * thread meet only in a few members: the newest frame and the queued events pass under one mutex,
 * and an atomic flag asks the loop to end. Opening waits until the thread has reported success or
 * failure, so a caller gets either a running window or null.
 */
#include "window.hpp"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace vboard::frontend
{
namespace
{
constexpr int kWidth = 800;
constexpr int kHeight = 480;

class SdlWindow : public Window
{
public:
    explicit SdlWindow(int scale) : scale_(scale), frame_(kWidth * kHeight * 3, 0) {}

    // Starts the window thread; false when SDL cannot open a window here.
    bool start()
    {
        // Started here and not in the constructor, so that the members declared after thread_
        // exist before run() uses them.
        thread_ = std::thread([this] { run(); });
        std::unique_lock<std::mutex> lock(mutex_);
        // The state is tested under the mutex, so a thread that has already reported before this
        // wait begins is not missed.
        started_.wait(lock, [this] { return state_ != State::Starting; });
        return state_ == State::Running;
    }

    ~SdlWindow() override
    {
        // The run ends with _exit; a window that is destroyed earlier stops its thread properly.
        stop_ = true;
        // Destroying a std::thread that is still joinable would terminate the program; joining
        // also keeps the members alive until run() has returned.
        if (thread_.joinable())
        {
            thread_.join();
        }
    }

    // bgr must supply the full 800 x 480 x 3 = 1152000 bytes. Frames are not queued: if two arrive
    // before the window thread looks, only the later one is shown.
    void present(const uint8_t* bgr) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::memcpy(frame_.data(), bgr, frame_.size());
        dirty_ = true;
    }

    void takeEvents(std::vector<InputEvent>& out) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Appends, so events already in out stay ahead of the new ones.
        out.insert(out.end(), events_.begin(), events_.end());
        events_.clear();
    }

private:
    enum class State
    {
        Starting,
        Running,
        Failed
    };

    void setState(State s)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = s;
        started_.notify_all();
    }

    void push(InputEvent e)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(e);
    }

    // Turns window coordinates into display pixels, so scale_ must be at least 1. At scale 2,
    // (1599, 959) gives (799, 479); a position outside the window is held to the nearest edge, for
    // example x = -10 becomes 0.
    void fingerAt(int wx, int wy)
    {
        const int x = std::clamp(wx / scale_, 0, kWidth - 1);
        const int y = std::clamp(wy / scale_, 0, kHeight - 1);
        push({InputEvent::Kind::FingerDown, x, y});
    }

    void run()
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
        {
            setState(State::Failed);
            return;
        }
        SDL_Window* w = SDL_CreateWindow("tarnwick", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                         kWidth * scale_, kHeight * scale_, 0);
        SDL_Renderer* r = w != nullptr ? SDL_CreateRenderer(w, -1, 0) : nullptr;
        // BGR24 is blue, green, red in memory, the order present() receives, so the bytes need no
        // conversion.
        SDL_Texture* t = r != nullptr ? SDL_CreateTexture(r, SDL_PIXELFORMAT_BGR24,
                                                          SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                                      : nullptr;
        // A null window or renderer leads to a null texture, so this one test covers all three
        // steps.
        if (t == nullptr)
        {
            SDL_Quit();
            setState(State::Failed);
            return;
        }
        setState(State::Running);

        std::vector<uint8_t> shown(frame_.size(), 0);
        bool fingerDown = false;
        bool buttonDown = false;
        // Starts true so that the black initial image is drawn before any frame arrives.
        bool redraw = true;
        while (!stop_)
        {
            SDL_Event e;
            // Handles events until none comes for 15 ms, then looks for a new frame; in an idle
            // window this timeout also sets how soon stop_ is noticed.
            while (SDL_WaitEventTimeout(&e, 15) != 0)
            {
                switch (e.type)
                {
                case SDL_QUIT:
                    // Closing the window only queues an event; the loop goes on until stop_ is
                    // set, so the receiver decides what follows.
                    push({InputEvent::Kind::Quit, 0, 0});
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    if (e.button.button == SDL_BUTTON_LEFT)
                    {
                        fingerDown = true;
                        fingerAt(e.button.x, e.button.y);
                    }
                    break;
                case SDL_MOUSEMOTION:
                    if (fingerDown)
                    {
                        fingerAt(e.motion.x, e.motion.y);
                    }
                    break;
                case SDL_MOUSEBUTTONUP:
                    // A release counts only after a press seen here, which keeps FingerDown and
                    // FingerUp paired. The zeros are not a position.
                    if (e.button.button == SDL_BUTTON_LEFT && fingerDown)
                    {
                        fingerDown = false;
                        push({InputEvent::Kind::FingerUp, 0, 0});
                    }
                    break;
                case SDL_KEYDOWN:
                    // A held key sends repeated SDL_KEYDOWN events; buttonDown lets only the first
                    // one through.
                    if (e.key.keysym.sym == SDLK_SPACE && !buttonDown)
                    {
                        buttonDown = true;
                        push({InputEvent::Kind::ButtonDown, 0, 0});
                    }
                    break;
                case SDL_KEYUP:
                    if (e.key.keysym.sym == SDLK_SPACE && buttonDown)
                    {
                        buttonDown = false;
                        push({InputEvent::Kind::ButtonUp, 0, 0});
                    }
                    break;
                case SDL_WINDOWEVENT:
                    // The window's contents may have been lost, for instance when it was
                    // uncovered, so the last image is drawn again.
                    redraw = true;
                    break;
                default:
                    break;
                }
            }
            {
                // The lock covers only the handover. shown belongs to this thread, so the drawing
                // below never makes present() or takeEvents() wait.
                std::lock_guard<std::mutex> lock(mutex_);
                if (dirty_)
                {
                    shown.swap(frame_);
                    std::memcpy(frame_.data(), shown.data(), frame_.size());
                    dirty_ = false;
                    redraw = true;
                }
            }
            if (redraw)
            {
                // The pitch is 2400 bytes a row. The copy without rectangles stretches the texture
                // over the whole window, which gives the integer scaling.
                SDL_UpdateTexture(t, nullptr, shown.data(), kWidth * 3);
                SDL_RenderClear(r);
                SDL_RenderCopy(r, t, nullptr, nullptr);
                SDL_RenderPresent(r);
                redraw = false;
            }
        }
        SDL_DestroyTexture(t);
        SDL_DestroyRenderer(r);
        SDL_DestroyWindow(w);
        SDL_Quit();
    }

    const int scale_;
    std::thread thread_;
    // Guards state_, frame_, dirty_ and events_; scale_ is constant and stop_ is atomic, so they
    // are read without it.
    std::mutex mutex_;
    std::condition_variable started_;
    State state_ = State::Starting;
    std::atomic<bool> stop_{false};
    std::vector<uint8_t> frame_;
    bool dirty_ = false;
    std::vector<InputEvent> events_;
};
} // namespace

// Looks only for a non-empty X11 or Wayland variable and does not try to connect, so openWindow
// can still return null after a true here.
bool displayAvailable()
{
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wl != nullptr && *wl != '\0');
}

std::unique_ptr<Window> openWindow(int scale)
{
    auto w = std::make_unique<SdlWindow>(scale);
    // On failure w goes out of scope, and its destructor joins the thread, whose run() ends right
    // after reporting.
    if (!w->start())
    {
        return nullptr;
    }
    return w;
}
} // namespace vboard::frontend
