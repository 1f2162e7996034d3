// A private X desktop for driving the simulator's window like a person: its own Xvfb on a free
// display, child processes that are always killed, real input through xdotool (XTEST), window
// contents read back with Xlib, and closing a window the way a window manager does. Every wait has a
// deadline, so a broken window path fails the test instead of hanging it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SimRun.hpp"

namespace twwin
{
using Clock = std::chrono::steady_clock;

// Images and PNG reading are the ones the simulator-run tests use.
using twit::Image;
using twit::readPng;

// The absolute path of program in PATH, or empty.
std::string findProgram(const std::string& program);

// A child process; the destructor kills it (SIGKILL) and reaps it if it is still running.
class Child
{
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { kill(); }

    // Starts argv[0] in directory dir (empty: this one) with extra (NAME=value) added to the
    // environment; stdout and stderr go to logFile (or are discarded when it is empty). keepFd stays
    // open in the child.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
               const std::string& logFile, const std::string& dir = "", int keepFd = -1);
    bool running();
    // Waits until the child exits or the timeout passes; true with its exit status (-1 when it
    // died of a signal) if it exited.
    bool wait(std::chrono::milliseconds timeout, int& status);
    void kill();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    bool exited_ = false;
};

// Polls pred every 10 ms until it holds or the timeout passes.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

// An Xvfb server of its own and an Xlib connection to it.
class Desktop
{
public:
    Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    ~Desktop();

    // Starts Xvfb (it picks a free display number itself) and connects; error says why not.
    bool start(const std::string& xvfb, const std::string& logFile, std::string& error);
    // "DISPLAY=:N", for the environment of clients.
    std::string displayEnv() const { return "DISPLAY=:" + std::to_string(number_); }

    // A mapped top-level window with this title, or 0.
    unsigned long findWindow(const std::string& title);
    // The window's size; false when it is gone.
    bool windowSize(unsigned long window, int& width, int& height);
    // What the window shows in (x, y, width, height) of its own coordinates; empty on failure, with
    // the X error in lastError().
    Image grab(unsigned long window, int x, int y, int width, int height);
    const std::string& lastError() const { return lastError_; }
    // Asks the window to close (WM_DELETE_WINDOW), as a window manager does for its close button.
    bool requestClose(unsigned long window);

    // Runs xdotool with args on this display; true when it exited with 0 within a few seconds.
    bool xdotool(const std::string& program, const std::vector<std::string>& args);

private:
    Child server_;
    int number_ = -1;
    void* display_ = nullptr; // Display*; Xlib stays out of the header
    std::string lastError_;
};
} // namespace twwin
