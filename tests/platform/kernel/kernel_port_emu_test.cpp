// The board port of the kernel on the emulated Cortex-M4F: each shared scenario's test image
// (built by the target preset, scripts/test builds it first) runs on tarnwick-emu, and what it
// prints through semihosting must be the same expected log the host port produces.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kernel_scenarios.hpp"
#include "scenario_table.hpp"

extern char** environ;

namespace
{
using Lines = std::vector<std::string>;

struct EmuRun
{
    int status = -1; // exit status; -1 when the emulator did not exit normally
    Lines out;       // standard output, line by line
    std::string err;
};

std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

EmuRun runImage(const std::string& image, bool idleSkip)
{
    const std::string base = std::string(TW_TEST_OUT) + "/" + image.substr(image.rfind('/') + 1) +
                             (idleSkip ? "" : ".no-idle-skip");
    const std::string outPath = base + ".stdout";
    const std::string errPath = base + ".stderr";
    std::vector<std::string> args = {TW_EMU, "--headless", "--run-ms", "5000", image};
    if (!idleSkip)
    {
        args.insert(args.begin() + 1, "--no-idle-skip");
    }
    std::vector<char*> argv;
    for (std::string& a : args)
    {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EmuRun r;
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, TW_EMU, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
    {
        r.err = "cannot start " TW_EMU;
        return r;
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::istringstream lines(slurp(outPath));
    for (std::string line; std::getline(lines, line);)
    {
        r.out.push_back(line);
    }
    r.err = slurp(errPath);
    return r;
}

// Each image also runs with the idle task's loop executed instruction by instruction: skipping it
// must not change what the kernel does.
class OnTheEmulator : public ::testing::TestWithParam<std::tuple<const kscen::Scenario*, bool>>
{
};

TEST_P(OnTheEmulator, PrintsTheExpectedLogAndExitsCleanly)
{
    const kscen::Scenario& s = *std::get<0>(GetParam());
    const std::string image = std::string(TW_KERNEL_IMAGES) + "/kernel_" + s.name + ".elf";
    ASSERT_EQ(access(image.c_str(), R_OK), 0)
        << image << " missing: build the target preset (scripts/test does)";
    const EmuRun r = runImage(image, std::get<1>(GetParam()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kscen::expectedLog(s)) << r.err;
}

INSTANTIATE_TEST_SUITE_P(KernelPort, OnTheEmulator,
                         ::testing::Combine(::testing::ValuesIn(kscen::allScenarios()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<OnTheEmulator::ParamType>& i) {
                             return std::string(std::get<0>(i.param)->name) +
                                    (std::get<1>(i.param) ? "" : "_no_idle_skip");
                         });
} // namespace
