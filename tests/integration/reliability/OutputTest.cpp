// No failure reported as success: an output that cannot be written is refused before the run
// (status 2, naming the option or file:line), one whose writing fails later ends the run with
// status 4, and SIGINT or SIGTERM end a run cleanly with its outputs written whole.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SimRun.hpp"

using namespace twit;

namespace
{
constexpr int kOutputFailed = 4;

TEST(Outputs, UnwritablePathsAreRefusedBeforeTheRun)
{
    const struct
    {
        const char* name;
        std::vector<std::string> args;
        std::string script;
        const char* named;
    } cases[] = {
        {"screenshot_dir_missing", {"--screenshot", "/nonexistent/shot.png"}, "", "--screenshot"},
        {"screenshot_is_a_directory", {"--screenshot", "."}, "", "--screenshot"},
        {"screenshot_is_a_device", {"--screenshot", "/dev/null"}, "", "--screenshot"},
        {"script_screenshot",
         {},
         "100 touch 10 10\n200 screenshot /nonexistent/later.png\n",
         "script.txt:2:"},
        {"record_is_a_file", {"--record", "script.txt"}, "100 quit\n", "--record"},
        {"trace_file", {"--trace-file", "/nonexistent/trace.txt"}, "", "--trace-file"},
        {"vcd", {"--vcd", "/nonexistent/wave.vcd"}, "", "--vcd"},
        {"timeline", {"--timeline", "/nonexistent/timeline.json"}, "", "--timeline"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--run-ms", "100"});
        const SimResult r = runSim(std::string("output_refused_") + c.name, args, c.script);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // Refused before the run: the firmware never started, so no trace of it either.
        EXPECT_EQ(r.err.find("vertical sync"), std::string::npos);
    }
}

TEST(Outputs, WritesThatFailDuringTheRunEndItWithStatusFour)
{
    const struct
    {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"trace_file", {"--trace", "ltdc", "--trace-file", "/dev/full"}, "--trace-file"},
        {"vcd", {"--vcd", "/dev/full"}, "--vcd"},
        {"timeline", {"--timeline", "/dev/full"}, "--timeline"},
        {"vcd_and_timeline", {"--vcd", "/dev/full", "--timeline", "/dev/full"}, "--timeline"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--run-ms", "300"});
        const SimResult r = runSim(std::string("output_failed_") + c.name, args);
        EXPECT_EQ(r.status, kOutputFailed) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// Statistics go to standard output: a full device there is only seen when they are written.
TEST(Outputs, StatisticsThatCannotBeWrittenEndTheRunWithStatusFour)
{
    const std::string cmd =
        std::string(executable()) + " --headless --run-ms 200 --stats > /dev/full 2>/dev/null";
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), kOutputFailed);
}

// A file-size limit makes every PNG write fail part-way (SIGXFSZ ignored: the write returns EFBIG).
// The run says so with status 4, and no half-written PNG is left under any name.
TEST(Outputs, APngThatFailsPartWayLeavesNoFileBehind)
{
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    const SimResult r = runSim("output_png_part_way", {"--run-ms", "400"}, "300 screenshot shot.png\n");
    signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);

    EXPECT_EQ(r.status, kOutputFailed) << r.err;
    EXPECT_NE(r.err.find("shot.png"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(r.dir + "/shot.png"));
    EXPECT_FALSE(std::filesystem::exists(r.dir + "/shot.png.part"));
}

// Starts a long run with its standard error on a pipe, waits until the firmware has shown a few
// frames (read from the trace on the pipe: the run's own progress, not the wall clock), sends the
// signal and returns the exit status.
int runAndSignal(const std::string& dir, int sig, std::string* after = nullptr)
{
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    int fds[2];
    if (pipe(fds) != 0)
    {
        return -1;
    }
    const pid_t pid = spawnIn(dir,
                              {executable(), "--headless", "--run-ms", "100000000", "--trace", "ltdc",
                               "--screenshot", "end.png", "--record", "frames"},
                              "/dev/null", "", fds[1], fds[0]);
    close(fds[1]);
    if (pid < 0)
    {
        close(fds[0]);
        return -1;
    }
    std::FILE* err = fdopen(fds[0], "r");
    char line[512];
    while (std::fgets(line, sizeof line, err) != nullptr)
    {
        if (std::string(line).find("vertical sync, frame 20") != std::string::npos)
        {
            kill(pid, sig);
            break;
        }
    }
    // Drain the rest so that the child never blocks on a full pipe.
    while (std::fgets(line, sizeof line, err) != nullptr)
    {
        if (after != nullptr)
        {
            *after += line;
        }
    }
    std::fclose(err);
    return waitForExit(pid);
}

TEST(Outputs, SigintAndSigtermEndTheRunWithItsOutputsWhole)
{
    for (int sig : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(strsignal(sig));
        const std::string dir = std::string(TW_TEST_OUT) + "/" + (onEmulator() ? "emu-" : "") +
                                "output_signal_" + std::to_string(sig);
        EXPECT_EQ(runAndSignal(dir, sig), 128 + sig);
        const Image end = readPng(dir + "/end.png");
        EXPECT_EQ(end.width, 800u);
        EXPECT_EQ(end.height, 480u);
        unsigned frames = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir + "/frames"))
        {
            EXPECT_EQ(e.path().extension(), ".png") << e.path();
            EXPECT_FALSE(readPng(e.path()).empty()) << e.path();
            ++frames;
        }
        EXPECT_GT(frames, 0u);
        EXPECT_FALSE(std::filesystem::exists(dir + "/end.png.part"));
    }
}
// A crash of the process is reported by what it is: on the simulator the firmware is linked in, so
// it is a firmware fault (status 3); on the emulator the image runs inside the CPU model, so it is
// an error of the emulator itself.
TEST(Outputs, ACrashIsReportedAsAFirmwareFaultOnlyWhereTheFirmwareRunsNatively)
{
    const std::string dir = std::string(TW_TEST_OUT) + "/" + (onEmulator() ? "emu-" : "") + "output_crash";
    std::string err;
    const int status = runAndSignal(dir, SIGSEGV, &err);
    if (onEmulator())
    {
        EXPECT_EQ(status, 1) << err;
        EXPECT_NE(err.find("tarnwick-emu: emulator error (Segmentation fault) at "), std::string::npos)
            << err;
        EXPECT_EQ(err.find("firmware"), std::string::npos) << err;
    }
    else
    {
        EXPECT_EQ(status, 3) << err;
        EXPECT_NE(err.find("vboard: firmware crashed (Segmentation fault) at "), std::string::npos) << err;
    }
}
} // namespace
