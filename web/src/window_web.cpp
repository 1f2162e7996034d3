// The simulator's window in a web page. The firmware runs on worker threads; the page's own thread
// draws frames and turns pointer, key and button input into events. The two meet only here, through
// plain C functions the page calls, under one mutex: the run control hands frames in and takes input
// events out at its heartbeat, the page takes frames out and hands input in.
#include <emscripten/emscripten.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "window.hpp"

namespace vboard::frontend
{
namespace
{
constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

class WebWindow : public Window
{
public:
    WebWindow() : pending_(kPixels * 4, 0), shown_(kPixels * 4, 0) {}

    void present(const uint8_t* bgr) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        uint8_t* out = pending_.data();
        for (size_t i = 0; i < kPixels; ++i, bgr += 3, out += 4)
        {
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
            out[3] = 0xFF;
        }
        ++generation_;
        frameMs_ = virtualMs_;
    }

    void takeEvents(std::vector<InputEvent>& out) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        out.insert(out.end(), events_.begin(), events_.end());
        events_.clear();
    }

    Pacing pacing(uint64_t virtualMs) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        virtualMs_ = virtualMs;
        resumed_.wait(lock, [this] { return speed_ != 0; });
        return {speed_, epoch_};
    }

    // ---- The page's side ------------------------------------------------------------------------
    // The RGBA image of the newest frame when it is newer than the one taken before, else null.
    const uint8_t* takeFrame()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation_ == taken_)
        {
            return nullptr;
        }
        taken_ = generation_;
        takenMs_ = frameMs_;
        std::memcpy(shown_.data(), pending_.data(), shown_.size());
        return shown_.data();
    }

    void input(InputEvent e)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(e);
    }

    void setSpeed(unsigned speed)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (speed != speed_)
        {
            speed_ = speed;
            ++epoch_;
            resumed_.notify_all();
        }
    }

    uint64_t virtualMs()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return virtualMs_;
    }

    uint64_t takenGeneration()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return taken_;
    }

    uint64_t takenMs()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return takenMs_;
    }

private:
    std::mutex mutex_;
    std::condition_variable resumed_;
    std::vector<uint8_t> pending_; // written by the run control
    std::vector<uint8_t> shown_;   // read by the page
    uint64_t generation_ = 0;
    uint64_t taken_ = 0;
    uint64_t virtualMs_ = 0;
    uint64_t frameMs_ = 0;
    uint64_t takenMs_ = 0;
    std::vector<InputEvent> events_;
    unsigned speed_ = 1; // 0: paused
    uint64_t epoch_ = 0;
};

// The page has one window; it exists from the start of the run (before main) to its end.
std::atomic<WebWindow*> theWindow{nullptr};
} // namespace

bool displayAvailable()
{
    return true;
}

std::unique_ptr<Window> openWindow(int scale)
{
    (void)scale; // the page scales the canvas itself
    auto w = std::make_unique<WebWindow>();
    theWindow = w.get();
    return w;
}
} // namespace vboard::frontend

// ---- Called by the page -----------------------------------------------------------------------------
// Times and counts are doubles: exact up to 2^53, and plain numbers on the page's side.
using vboard::frontend::InputEvent;
using vboard::frontend::theWindow;

extern "C"
{
    EMSCRIPTEN_KEEPALIVE const uint8_t* tw_web_take_frame()
    {
        return theWindow != nullptr ? theWindow.load()->takeFrame() : nullptr;
    }

    EMSCRIPTEN_KEEPALIVE double tw_web_frame_generation()
    {
        return theWindow != nullptr ? static_cast<double>(theWindow.load()->takenGeneration()) : 0.0;
    }

    EMSCRIPTEN_KEEPALIVE double tw_web_frame_ms()
    {
        return theWindow != nullptr ? static_cast<double>(theWindow.load()->takenMs()) : 0.0;
    }

    EMSCRIPTEN_KEEPALIVE double tw_web_virtual_ms()
    {
        return theWindow != nullptr ? static_cast<double>(theWindow.load()->virtualMs()) : 0.0;
    }

    // kind: 0 finger down or moved to (x, y), 1 finger lifted, 2 push button pressed, 3 released.
    EMSCRIPTEN_KEEPALIVE void tw_web_input(int kind, int x, int y)
    {
        static constexpr InputEvent::Kind kinds[] = {InputEvent::Kind::FingerDown, InputEvent::Kind::FingerUp,
                                                     InputEvent::Kind::ButtonDown,
                                                     InputEvent::Kind::ButtonUp};
        if (theWindow == nullptr || kind < 0 || kind > 3)
        {
            return;
        }
        if (x < 0 || x >= vboard::frontend::kWidth || y < 0 || y >= vboard::frontend::kHeight)
        {
            return;
        }
        theWindow.load()->input({kinds[kind], x, y});
    }

    // Virtual time runs speed times the wall clock; 0 pauses it.
    EMSCRIPTEN_KEEPALIVE void tw_web_set_speed(int speed)
    {
        if (theWindow != nullptr && speed >= 0)
        {
            theWindow.load()->setSpeed(static_cast<unsigned>(speed));
        }
    }
}
