// The board port of the kernel on the emulated Cortex-M4F: each shared scenario's test image
// (built by the target preset, scripts/test builds it first) runs on tarnwick-emu, and what it
// prints through semihosting must be the same expected log the host port produces. A probe image
// checks what only the board port has: the masking of interrupts during its context switch.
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

// The context switch with an interrupt of kernel priority raised while it chooses the next task
// (tests/target/switch_window_probe.cpp): the switch runs with such interrupts masked by BASEPRI
// (0x50 masks the priorities 5 to 15; the probe's interrupt has 6), the interrupt is taken only
// once the choice is made, and the task it wakes and the task it interrupts go on intact.
TEST(KernelPortSwitch, AnInterruptRaisedInsideTheSwitchWaitsForItsEnd)
{
    const std::string image = std::string(TW_KERNEL_IMAGES) + "/switch_window_probe.elf";
    ASSERT_EQ(access(image.c_str(), R_OK), 0)
        << image << " missing: build the target preset (scripts/test does)";
    for (const bool idleSkip : {true, false})
    {
        SCOPED_TRACE(idleSkip ? "idle skip" : "no idle skip");
        std::vector<std::string> args{"--run-ms", "5000", image};
        if (!idleSkip)
        {
            args.insert(args.begin(), "--no-idle-skip");
        }
        const twit::SimResult r = twit::runExecutable(
            twit::emulatorPath(), std::string("switch_window") + (idleSkip ? "" : "_no_idle_skip"), args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(twit::splitLines(r.out), (std::vector<std::string>{
                                      "BASEPRI inside the switch: lowest 0x50, highest 0x50",
                                      "interrupts raised inside the switch: 20, taken inside it: 0",
                                      "H woken 20 times, L's registers intact: yes",
                                  }))
            << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(KernelPort, OnTheEmulator,
                         ::testing::Combine(::testing::ValuesIn(kscen::allScenarios()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<OnTheEmulator::ParamType>& i) {
                             return std::string(std::get<0>(i.param)->name) +
                                    (std::get<1>(i.param) ? "" : "_no_idle_skip");
                         });
} // namespace
