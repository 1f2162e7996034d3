/*
 * Launches the simulator or emulator as a child process and turns what it leaves on disk into
 * values that tests can check. A run goes from runSim or runEmulator into runExecutable, which
 * empties a directory, assembles the command line, calls spawnIn and waitForExit, and only then
 * reads the output files back. The image helpers read, write and compare packed 8-bit RGB buffers,
 * and the trace helpers pick lines and times out of the collected text. No state is kept between
 * calls except the files in each run's directory.
 */
#include "SimRun.hpp"

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace twit
{
namespace
{
std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
} // namespace

Image readPng(const std::string& path)
{
    Image img;
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&p, path.c_str()) == 0)
    {
        return img;
    }
    // Asking for RGB makes libpng convert other layouts. With no background colour given,
    // transparent pixels are blended onto the buffer, which resize has filled with zeros, so onto
    // black.
    p.format = PNG_FORMAT_RGB;
    img.width = p.width;
    img.height = p.height;
    img.rgb.resize(PNG_IMAGE_SIZE(p));
    if (png_image_finish_read(&p, nullptr, img.rgb.data(), 0, nullptr) == 0)
    {
        // A fresh Image, because img already carries the size and a partly decoded buffer that
        // callers would take for a picture.
        return Image{};
    }
    return img;
}

bool writePng(const std::string& path, const Image& image)
{
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    p.width = image.width;
    p.height = image.height;
    p.format = PNG_FORMAT_RGB;
    // The row stride of 0 means tightly packed rows, so image.rgb must hold width * height * 3
    // bytes.
    return png_image_write_to_file(&p, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

Difference compare(const Image& a, const Image& b)
{
    Difference d;
    if (a.width != b.width || a.height != b.height)
    {
        // Different sizes count as a difference everywhere: 256 is one more than two 8-bit
        // channels can differ by, and bounds stays empty.
        d.pixels = ~0u;
        d.maxChannel = 256;
        return d;
    }
    // The box starts inside out, so the first differing pixel sets all four edges.
    int x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
    for (unsigned y = 0; y < a.height; ++y)
    {
        for (unsigned x = 0; x < a.width; ++x)
        {
            const size_t i = (static_cast<size_t>(y) * a.width + x) * 3;
            int m = 0;
            for (int c = 0; c < 3; ++c)
            {
                m = std::max(m, std::abs(int{a.rgb[i + c]} - int{b.rgb[i + c]}));
            }
            if (m != 0)
            {
                ++d.pixels;
                d.maxChannel = std::max(d.maxChannel, m);
                x0 = std::min(x0, static_cast<int>(x));
                y0 = std::min(y0, static_cast<int>(y));
                x1 = std::max(x1, static_cast<int>(x));
                y1 = std::max(y1, static_cast<int>(y));
            }
        }
    }
    if (d.pixels != 0)
    {
        // The maxima are inclusive, hence the + 1: differences at (3, 5) and (7, 6) give x 3, y 5,
        // width 5, height 2.
        d.bounds = Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    return d;
}

// TW_EXE=emu has an effect only in a build that defines TW_EMU; otherwise the simulator is used.
const char* executable()
{
    const char* which = std::getenv("TW_EXE");
#ifdef TW_EMU
    if (which != nullptr && std::string(which) == "emu")
    {
        return TW_EMU;
    }
#endif
    return TW_SIM;
}

bool onEmulator()
{
    return std::string(executable()) != TW_SIM;
}

SimResult runSim(const std::string& name, std::vector<std::string> args, const std::string& script)
{
    return runExecutable(executable(), name, std::move(args), script);
}

const char* simulatorPath()
{
    return TW_SIM;
}

const char* emulatorPath()
{
#ifdef TW_EMU
    return TW_EMU;
#else
    return nullptr;
#endif
}

SimResult runEmulator(const std::string& name, std::vector<std::string> args, const std::string& script)
{
    return runExecutable(emulatorPath(), name, std::move(args), script);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

SimResult runExecutable(const char* exe, const std::string& name, std::vector<std::string> args,
                        const std::string& script)
{
    SimResult r;
    // Runs of the two executables never share a directory: ctest runs them side by side.
    const bool onEmu = emulatorPath() != nullptr && std::string(exe) == emulatorPath();
    r.dir = std::string(TW_TEST_OUT) + "/" + (onEmu ? "emu-" : "") + name;
    // Starting empty keeps a trace or screenshot of an earlier run from being read as this one's.
    std::system(("rm -rf '" + r.dir + "' && mkdir -p '" + r.dir + "'").c_str());
    if (!script.empty())
    {
        std::ofstream(r.dir + "/script.txt") << script;
        // Each later insertion also goes to the front, so the final order is exe, --headless,
        // --coverage, --script, then the caller's own arguments.
        args.insert(args.begin(), {"--script", "script.txt"});
    }
    // scripts/coverage: every run of the board image leaves its coverage (test images do not).
    if (const char* coverage = std::getenv("TW_EMU_COVERAGE_DIR"); onEmu && coverage != nullptr)
    {
        bool boardImage = true;
        for (const std::string& a : args)
        {
            boardImage = boardImage && a != "--coverage" && a.find(".elf") == std::string::npos &&
                         a.find("/tests/target/") == std::string::npos;
        }
        if (boardImage)
        {
            std::string file = name;
            for (char& ch : file)
            {
                // Keeps the name to one path component: "touch/drag-1" becomes "touch_drag_1".
                // Names that differ only in punctuation therefore share a file. The cast is needed
                // because isalnum is undefined for negative char values.
                ch = std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
            }
            args.insert(args.begin(), {"--coverage", std::string(coverage) + "/" + file + ".info"});
        }
    }
    args.insert(args.begin(), "--headless");
    args.insert(args.begin(), exe);
    // Screenshots and the trace file are named relative to the run's directory.
    const pid_t pid = spawnIn(r.dir, std::move(args), r.dir + "/stdout.txt", r.dir + "/stderr.txt");
    if (pid < 0)
    {
        // status is still -1 here, the same value as for a child killed by a signal; the texts are
        // empty.
        return r;
    }
    r.status = waitForExit(pid);
    r.err = slurp(r.dir + "/stderr.txt");
    // Only this fixed name is read back, so r.trace stays empty if the run writes its trace
    // elsewhere.
    r.trace = slurp(r.dir + "/trace.txt");
    r.out = slurp(r.dir + "/stdout.txt");
    return r;
}

pid_t spawnIn(const std::string& dir, std::vector<std::string> args, const std::string& outPath,
              const std::string& errPath, int errFd, int closeFd)
{
    // argv points into the strings of args, which must stay unchanged until posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& a : args)
    {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errFd >= 0)
    {
        // File actions run in the order added, so errFd is duplicated before closeFd is closed.
        posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    }
    else
    {
        posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (closeFd >= 0)
    {
        // If the child kept the read end of its own pipe, it would never see a broken pipe after
        // the parent stops reading.
        posix_spawn_file_actions_addclose(&fa, closeFd);
    }
    // Added last, so relative outPath and errPath are opened from the parent's directory, while a
    // relative args[0] is looked up from dir.
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Reaps the child, so call it once for each pid.
int waitForExit(pid_t pid)
{
    int st = 0;
    if (waitpid(pid, &st, 0) != pid)
    {
        return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Empty lines are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> traceLines(const std::string& trace, const std::string& needle)
{
    std::vector<std::string> out;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
    {
        if (line.find(needle) != std::string::npos)
        {
            out.push_back(line);
        }
    }
    return out;
}

double traceTimeUs(const std::string& line)
{
    const std::string::size_type open = line.find('[');
    // strtod skips leading blanks and stops at the first character that is not part of the number,
    // so "[  12.5 us]" gives 12.5. Without a '[' the result is -1; a bracket with no number after
    // it gives 0.
    return open == std::string::npos ? -1.0 : std::strtod(line.c_str() + open + 1, nullptr);
}

std::string keepForInspection(const std::string& dir, const std::string& name, const Image& actual,
                              const Image& expected)
{
    const std::string actualPath = dir + "/" + name + ".actual.png";
    writePng(actualPath, actual);
    // The loop uses one offset for both images, so a difference image is made only for equal
    // sizes.
    if (actual.width == expected.width && actual.height == expected.height)
    {
        Image diff = actual;
        for (size_t i = 0; i < diff.rgb.size(); i += 3)
        {
            const bool same = actual.rgb[i] == expected.rgb[i] && actual.rgb[i + 1] == expected.rgb[i + 1] &&
                              actual.rgb[i + 2] == expected.rgb[i + 2];
            // Matching pixels are dimmed to a quarter and the others become magenta, so they stand
            // out: (200, 100, 40) turns into (50, 25, 10) where it matches and (255, 0, 255) where
            // it does not.
            diff.rgb[i] = same ? actual.rgb[i] / 4 : 255;
            diff.rgb[i + 1] = same ? actual.rgb[i + 1] / 4 : 0;
            diff.rgb[i + 2] = same ? actual.rgb[i + 2] / 4 : 255;
        }
        writePng(dir + "/" + name + ".diff.png", diff);
    }
    return actualPath;
}
} // namespace twit
