// Emulated machines in one process: each on a virtual core of its own with its own board, so that
// two boards run side by side in alternating slices exactly as one alone (a probe of the core's own
// behaviour, and the board image with touch input showing the same frames), a saved machine (core
// and CPU) restored into a fresh one continues exactly as the original, and narrow stores reach a
// model's register with only their bytes.
#include <gtest/gtest.h>

#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vboard/arm/elf.hpp"
#include "vboard/arm/machine.hpp"
#include "vboard/arm/snapshot.hpp"
#include "vboard/board.hpp"
#include "vboard/core.hpp"
#include "vboard/graphics.hpp"
#include "vboard/periph/gpio.hpp"

namespace
{
using vboard::arm::Image;
using vboard::arm::MachineOptions;

const Image& loadImage(const std::string& path)
{
    static std::map<std::string, std::unique_ptr<Image>> images;
    std::unique_ptr<Image>& image = images[path];
    if (!image)
    {
        image = std::make_unique<Image>();
        std::string error;
        const bool loaded = vboard::arm::loadElf(path, *image, error);
        EXPECT_TRUE(loaded) << error;
    }
    return *image;
}

const Image& probeImage(int n = 1)
{
    return loadImage(std::string(TW_PROBE_DIR) + "/probe" + std::to_string(n) + ".elf");
}

// One emulated board: its virtual core (with the board's models) and its CPU.
struct Board
{
    const Image& image;
    std::unique_ptr<vboard::Machine> core = std::make_unique<vboard::Machine>();
    std::unique_ptr<vboard::arm::Machine> cpu =
        std::make_unique<vboard::arm::Machine>(image, MachineOptions{}, *core);

    explicit Board(const Image& i = probeImage()) : image(i)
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

    // The index-th word of the image's variable `symbol`.
    uint32_t word(const char* symbol, uint32_t index = 0)
    {
        const vboard::arm::Symbol* s = image.find(symbol);
        uint32_t value = 0;
        EXPECT_TRUE(s != nullptr && cpu->readMemory(s->address + 4u * index, &value, 4)) << symbol;
        return value;
    }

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
            v.push_back(word(name));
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
// ---- The board image: two boards side by side show what one alone shows ---------------------------

// Touch input at virtual milliseconds: a press on the slider's track, a drag along it, the release.
struct Input
{
    uint64_t ms;
    bool down;
    int x;
    int y;
};
constexpr Input kDrag[] = {
    {500, true, 100, 410}, {600, true, 300, 410}, {700, true, 520, 410}, {800, false, 0, 0}};
constexpr uint64_t kShotsMs[] = {450, 1100}; // the start screen settled; the slider released
constexpr uint64_t kImageSlice = 200'000;

uint64_t virtualMs(Board& b)
{
    vboard::Machine::Use use(*b.core);
    return vboard::now() / (vboard::coreClockHz() / 1000u);
}

// One step of a board's run: a slice, then the inputs that are due; a panel image at each shot time.
struct ScriptedRun
{
    Board board{loadImage(TW_BOARD_IMAGE)};
    size_t nextInput = 0;
    size_t nextShot = 0;
    std::vector<std::vector<uint8_t>> shots;

    bool done() const { return nextShot == std::size(kShotsMs); }

    void step()
    {
        board.run(kImageSlice);
        const uint64_t ms = virtualMs(board);
        vboard::Machine::Use use(*board.core);
        for (; nextInput < std::size(kDrag) && kDrag[nextInput].ms <= ms; ++nextInput)
        {
            const Input& in = kDrag[nextInput];
            if (in.down)
            {
                vboard::board::setFinger(in.x, in.y);
            }
            else
            {
                vboard::board::clearFinger();
            }
        }
        if (!done() && kShotsMs[nextShot] <= ms)
        {
            const vboard::Panel& p = vboard::panel();
            shots.emplace_back(p.rgb(), p.rgb() + vboard::Panel::WIDTH * vboard::Panel::HEIGHT * 3);
            ++nextShot;
        }
    }
};

TEST(EmulatedMachines, TwoBoardImagesShowTheFramesOfOneAlone)
{
    ScriptedRun alone;
    while (!alone.done())
    {
        alone.step();
    }
    ASSERT_EQ(alone.shots.size(), std::size(kShotsMs));
    EXPECT_NE(alone.shots.front(), alone.shots.back()) << "the drag moved the slider";
    EXPECT_NE(alone.shots.front(), std::vector<uint8_t>(alone.shots.front().size(), 0)) << "a screen drawn";

    ScriptedRun a;
    ScriptedRun b;
    while (!a.done() || !b.done())
    {
        if (!a.done())
        {
            a.step();
        }
        if (!b.done())
        {
            b.step();
        }
    }
    for (size_t i = 0; i < std::size(kShotsMs); ++i)
    {
        EXPECT_TRUE(a.shots[i] == alone.shots[i]) << "first board, shot at " << kShotsMs[i] << " ms";
        EXPECT_TRUE(b.shots[i] == alone.shots[i]) << "second board, shot at " << kShotsMs[i] << " ms";
    }
}

// ---- Narrow stores to a model's register ---------------------------------------------------------

// The GPIO probe keeps GPIOG's ODR after each of its stores in gpioOdr[] (see probe.c): the
// emulator's narrow-store merge must not bring back bits of an earlier write.
TEST(EmulatedMachines, NarrowStoresToBsrrChangeOnlyTheirPins)
{
    Board b(probeImage(10));
    for (int slice = 0; slice < 20 && b.word("gpioDone") == 0; ++slice)
    {
        b.run(kSlice);
    }
    ASSERT_EQ(b.word("gpioDone"), 1u) << "the probe finished its stores";
    struct Step
    {
        const char* store;
        uint32_t odr;
    };
    const Step steps[] = {
        {"word to BSRR sets pins 4-7", 0x00F0u},
        {"word to ODR leaves pins 0-3 and 11", 0x080Fu},
        {"halfword to BSRR's reset half resets pin 0 only", 0x080Eu},
        {"byte to BSRR's lowest lane sets pin 7 only", 0x088Eu},
        {"byte to BSRR's top lane resets pin 11 only", 0x008Eu},
    };
    for (uint32_t i = 0; i < std::size(steps); ++i)
    {
        EXPECT_EQ(b.word("gpioOdr", i), steps[i].odr) << steps[i].store;
    }
    vboard::Machine::Use use(*b.core);
    EXPECT_EQ(vboard::board::gpio('G').odr(), steps[std::size(steps) - 1].odr) << "the model's own ODR";
}
} // namespace
