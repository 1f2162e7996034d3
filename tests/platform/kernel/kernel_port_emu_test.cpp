// The board port of the kernel on the emulated Cortex-M4F: each shared scenario's test image
// (built by the target preset, scripts/test builds it first) runs on tarnwick-emu, and what it
// prints through semihosting must be the same expected log the host port produces.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "SimRun.hpp"
#include "kernel_scenarios.hpp"
#include "scenario_table.hpp"

namespace
{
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
    const bool idleSkip = std::get<1>(GetParam());
    std::vector<std::string> args{"--run-ms", "5000", image};
    if (!idleSkip)
    {
        args.insert(args.begin(), "--no-idle-skip");
    }
    const twit::SimResult r = twit::runExecutable(
        twit::emulatorPath(), std::string("kernel_") + s.name + (idleSkip ? "" : "_no_idle_skip"), args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(twit::splitLines(r.out), kscen::expectedLog(s)) << r.err;
}

INSTANTIATE_TEST_SUITE_P(KernelPort, OnTheEmulator,
                         ::testing::Combine(::testing::ValuesIn(kscen::allScenarios()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<OnTheEmulator::ParamType>& i) {
                             return std::string(std::get<0>(i.param)->name) +
                                    (std::get<1>(i.param) ? "" : "_no_idle_skip");
                         });
} // namespace
