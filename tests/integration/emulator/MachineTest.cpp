// Emulated machines in one process: each on a virtual core of its own, so that two boards run side
// by side in alternating slices exactly as one alone, and a saved machine (core and CPU) restored
// into a fresh one continues exactly as the original. The image is a probe of the core's own
// behaviour (SysTick interrupts that clobber caller-saved and FPU registers, the cycle counter), so
// no peripheral model is involved.
#include <gtest/gtest.h>

#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vboard/arm/elf.hpp"
#include "vboard/arm/machine.hpp"
#include "vboard/arm/snapshot.hpp"
#include "vboard/core.hpp"

namespace
{
using vboard::arm::Image;
using vboard::arm::MachineOptions;

const Image& probeImage()
{
    static const Image image = []
    {
        Image i;
        std::string error;
        const bool loaded = vboard::arm::loadElf(std::string(TW_PROBE_DIR) + "/probe1.elf", i, error);
        EXPECT_TRUE(loaded) << error;
        return i;
    }();
    return image;
}

// One emulated board: its virtual core and its CPU.
struct Board
{
    std::unique_ptr<vboard::Machine> core = std::make_unique<vboard::Machine>();
    std::unique_ptr<vboard::arm::Machine> cpu =
        std::make_unique<vboard::arm::Machine>(probeImage(), MachineOptions{}, *core);

    Board()
    {
        // The image's exit ends the process with its status: that must not pass for success.
        vboard::Machine::Use use(*core);
        vboard::onRunEnd(
            []
            {
                std::fprintf(stderr, "the probe image ended the run inside a test\n");
                std::_Exit(1);
            });
    }

    void run(uint64_t instructions) { cpu->runUntil(instructions, nullptr); }

    // Everything the firmware could tell apart: registers, time, the exception counts, its memory.
    std::vector<uint64_t> observed()
    {
        std::vector<uint64_t> v;
        for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r)
        {
            v.push_back(cpu->reg(r));
        }
        for (int r : {UC_ARM_REG_PC, UC_ARM_REG_LR, UC_ARM_REG_MSP, UC_ARM_REG_PSP, UC_ARM_REG_XPSR,
                      UC_ARM_REG_CONTROL, UC_ARM_REG_S0, UC_ARM_REG_S1, UC_ARM_REG_S15})
        {
            v.push_back(cpu->reg(r));
        }
        vboard::Machine::Use use(*core);
        v.push_back(vboard::now());
        v.push_back(vboard::exceptionsTaken(15));
        v.push_back(cpu->instructions());
        for (const char* name : {"ticks", "svcCalls", "pendsvCalls"})
        {
            const vboard::arm::Symbol* s = probeImage().find(name);
            uint32_t value = 0;
            EXPECT_TRUE(s != nullptr && cpu->readMemory(s->address, &value, 4)) << name;
            v.push_back(value);
        }
        return v;
    }

    std::vector<uint8_t> save() const
    {
        vboard::StateWriter w;
        core->save(w);
        cpu->save(w);
        vboard::arm::MemoryState(*cpu).save(w);
        return w.take();
    }
    void restore(const std::vector<uint8_t>& data)
    {
        vboard::StateReader r(data);
        core->restore(r);
        cpu->restore(r);
        vboard::arm::MemoryState(*cpu).restore(r);
    }
};

// The probe's loop runs for about 40,000 instructions before it prints and exits (which would end
// this process): stay well inside it.
constexpr uint64_t kSlice = 3'000;
constexpr uint64_t kRun = 30'000;

TEST(EmulatedMachines, TwoSideBySideRunAsOneAlone)
{
    // Slices end at whole blocks, so the one alone runs in the same slices as the two.
    Board alone;
    for (uint64_t done = 0; done < kRun; done += kSlice)
    {
        alone.run(kSlice);
    }
    const std::vector<uint64_t> expected = alone.observed();

    Board a;
    Board b;
    for (uint64_t done = 0; done < kRun; done += kSlice)
    {
        a.run(kSlice);
        b.run(kSlice);
    }
    EXPECT_EQ(a.observed(), expected);
    EXPECT_EQ(b.observed(), expected);
    EXPECT_GT(expected[expected.size() - 3], 10u) << "SysTick interrupts taken on the way";
}

TEST(EmulatedMachines, SavedMachineContinuesExactlyLikeTheOriginal)
{
    Board original;
    original.run(kRun / 2);
    const std::vector<uint8_t> saved = original.save();

    Board copy;
    copy.restore(saved);
    EXPECT_EQ(copy.observed(), original.observed());
    original.run(kRun / 2);
    copy.run(kRun / 2);
    EXPECT_EQ(copy.observed(), original.observed());
}
} // namespace
