// Runs the simulator as its own process (firmware singletons are process-wide) and reads what it
// leaves behind: exit status, standard error, the trace file and PNG screenshots.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace twit
{
struct Image
{
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel, red first

    bool empty() const { return rgb.empty(); }
    uint32_t pixel(unsigned x, unsigned y) const
    {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
};

// Reads an 8-bit RGB or RGBA PNG; an empty image when the file is missing or unreadable.
Image readPng(const std::string& path);
bool writePng(const std::string& path, const Image& image);

struct Rect
{
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool contains(const Rect& r) const
    {
        return r.x >= x && r.y >= y && r.x + r.width <= x + width && r.y + r.height <= y + height;
    }
};

// Where two images of the same size differ and by how much (largest difference of one channel).
struct Difference
{
    unsigned pixels = 0;
    int maxChannel = 0;
    Rect bounds;
};
Difference compare(const Image& a, const Image& b);

struct SimResult
{
    int status = -1;   // exit status, or -1 if the process did not exit normally
    std::string dir;   // the run's working directory (screenshots are written here)
    std::string err;   // standard error
    std::string out;   // standard output
    std::string trace; // the trace file, when one was asked for
    Image shot(const std::string& name) const { return readPng(dir + "/" + name); }
};

// The executable the runs use: tarnwick-sim, or tarnwick-emu on the board image when the
// environment has TW_EXE=emu (the same scenarios run on both).
const char* executable();
bool onEmulator();

// Runs tarnwick-sim (or tarnwick-emu) --headless with args in a fresh directory named after the test; script
// (if not empty) is written there as script.txt and passed with --script.
SimResult runSim(const std::string& name, std::vector<std::string> args, const std::string& script = "");
// The same with a given executable (simulatorPath(), or emulatorPath() when it was built).
SimResult runExecutable(const char* exe, const std::string& name, std::vector<std::string> args,
                        const std::string& script = "");
const char* simulatorPath();
const char* emulatorPath();
// runExecutable on tarnwick-emu.
SimResult runEmulator(const std::string& name, std::vector<std::string> args, const std::string& script = "");

// A whole file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path);

// Starts args[0] with args in the directory dir, standard output to the file outPath and standard
// error to the file errPath, or to the descriptor errFd when it is not -1 (closeFd, when not -1, is
// closed in the child: the other end of a pipe). Returns the child's pid, or -1.
pid_t spawnIn(const std::string& dir, std::vector<std::string> args, const std::string& outPath,
              const std::string& errPath, int errFd = -1, int closeFd = -1);
// Waits for a child: its exit status, or -1 when it did not exit normally.
int waitForExit(pid_t pid);

// The lines of a text (a trace, a program's output), in order.
std::vector<std::string> splitLines(const std::string& text);
// Trace lines containing needle, in order.
std::vector<std::string> traceLines(const std::string& trace, const std::string& needle);
// The time stamp of a trace line, in microseconds.
double traceTimeUs(const std::string& line);

// Writes actual and a difference image next to each other for a failed comparison; returns the
// path of the actual image (for the failure message).
std::string keepForInspection(const std::string& dir, const std::string& name, const Image& actual,
                              const Image& expected);
} // namespace twit
