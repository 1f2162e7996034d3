// The reference for the emulator's speed on a busy core: a compute-bound board image (the busy-core
// image, bench/board/BusyCore.cpp, which touches no peripheral) on bare Unicorn, set up as
// tarnwick-emu sets it up (Thumb, M-profile, the Cortex-M4 model, flash with its alias at 0, SRAM and
// CCM as plain host memory) but with no hook of any kind, no peripheral and no cycle model. The core
// starts at the reset vector and runs until it reaches tw_busy_done.
//
// The instruction count comes from a first run with a block hook (each block's Thumb instructions,
// as the emulator counts them); the timed runs, each on a new engine, have no hook at all. Prints
// the count, the image's checksum and the median rate:
//
//   instructions: N
//   checksum: 0x........
//   speed: R M instructions per wall s (median of K runs)
//
// Usage: tw_bare_unicorn [--runs K] [--rounds N] IMAGE   (--rounds: the image's tw_busy_rounds)
#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vboard/arm/elf.hpp"

namespace
{
using vboard::arm::Image;
using vboard::arm::kCcm;
using vboard::arm::kFlash;
using vboard::arm::kSram;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "tw_bare_unicorn: %s\n", what.c_str());
    std::exit(1);
}

void check(uc_err e, const char* what)
{
    if (e != UC_ERR_OK)
    {
        fail(std::string(what) + ": " + uc_strerror(e));
    }
}

uint32_t symbol(const Image& image, const char* name)
{
    const vboard::arm::Symbol* s = image.find(name);
    if (s == nullptr)
    {
        fail(image.path + ": no symbol " + name + " (not the busy-core image?)");
    }
    return s->address;
}

struct HostMemory
{
    void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, HostMemory>;

Buffer pageAligned(size_t bytes, uint8_t fill)
{
    auto* p = static_cast<uint8_t*>(std::aligned_alloc(4096, bytes));
    if (p == nullptr)
    {
        fail("out of memory");
    }
    std::memset(p, fill, bytes);
    return Buffer(p);
}

// One engine with the image loaded, the core at its reset.
struct Core
{
    uc_engine* uc = nullptr;
    uint32_t reset = 0;
    Buffer flash = pageAligned(kFlash.size, 0xFF), sram = pageAligned(kSram.size, 0),
           ccm = pageAligned(kCcm.size, 0);

    Core(const Image& image, int64_t rounds)
    {
        check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc), "uc_open");
        check(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4), "Cortex-M4 model");
        check(uc_mem_map_ptr(uc, kFlash.base, kFlash.size, UC_PROT_READ | UC_PROT_EXEC, flash.get()),
              "map flash");
        check(uc_mem_map_ptr(uc, 0, kFlash.size, UC_PROT_READ | UC_PROT_EXEC, flash.get()),
              "map flash alias");
        check(uc_mem_map_ptr(uc, kSram.base, kSram.size, UC_PROT_ALL, sram.get()), "map SRAM");
        check(uc_mem_map_ptr(uc, kCcm.base, kCcm.size, UC_PROT_READ | UC_PROT_WRITE, ccm.get()), "map CCM");
        for (const vboard::arm::Segment& s : image.segments)
        {
            check(uc_mem_write(uc, s.address, s.bytes.data(), s.bytes.size()), "load a segment");
        }
        if (rounds >= 0)
        {
            const auto n = static_cast<uint32_t>(rounds);
            check(uc_mem_write(uc, symbol(image, "tw_busy_rounds"), &n, 4), "set the rounds");
        }
        // Reset: the main stack pointer and the reset vector from the table at the start of flash.
        uint32_t sp = 0;
        check(uc_mem_read(uc, kFlash.base, &sp, 4), "read the initial stack pointer");
        check(uc_mem_read(uc, kFlash.base + 4, &reset, 4), "read the reset vector");
        check(uc_reg_write(uc, UC_ARM_REG_SP, &sp), "set SP");
    }
    ~Core() { uc_close(uc); }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Runs from reset to tw_busy_done; seconds of wall time.
    double run(const Image& image)
    {
        const uint32_t done = symbol(image, "tw_busy_done");
        const auto start = std::chrono::steady_clock::now();
        check(uc_emu_start(uc, reset | 1u, done, 0, 0), "run");
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        uint32_t pc = 0;
        uc_reg_read(uc, UC_ARM_REG_PC, &pc);
        if ((pc & ~1u) != done)
        {
            char where[64];
            std::snprintf(where, sizeof where, "the run stopped at 0x%08" PRIX32 ", not at tw_busy_done", pc);
            fail(where);
        }
        return s;
    }

    uint32_t word(uint32_t address)
    {
        uint32_t v = 0;
        check(uc_mem_read(uc, address, &v, 4), "read a result");
        return v;
    }
};

// Instructions of each block that runs, decoded as the emulator does: a halfword whose top five
// bits are 11101, 11110 or 11111 begins a 32-bit instruction.
void countBlock(uc_engine* uc, uint64_t address, uint32_t size, void* user)
{
    std::vector<uint8_t> code(size);
    uint32_t n = 0;
    if (uc_mem_read(uc, address, code.data(), size) == UC_ERR_OK)
    {
        for (uint32_t o = 0; o + 1 < size; ++n)
        {
            const uint16_t hw = static_cast<uint16_t>(code[o] | (code[o + 1] << 8));
            o += (hw & 0xF800u) >= 0xE800u ? 4 : 2;
        }
    }
    *static_cast<uint64_t*>(user) += std::max<uint32_t>(n, 1);
}
} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    int64_t rounds = -1;
    std::string path;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if ((a == "--runs" || a == "--rounds") && i + 1 < argc)
        {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || v < (a == "--runs" ? 1 : 0) || v > 1000000)
            {
                fail("bad value for " + a + ": " + argv[i]);
            }
            if (a == "--runs")
            {
                runs = static_cast<int>(v);
            }
            else
            {
                rounds = v;
            }
        }
        else if (!a.empty() && a[0] != '-' && path.empty())
        {
            path = a;
        }
        else
        {
            std::fprintf(stderr, "usage: tw_bare_unicorn [--runs K] [--rounds N] IMAGE\n");
            return 2;
        }
    }
    if (path.empty())
    {
        std::fprintf(stderr, "usage: tw_bare_unicorn [--runs K] [--rounds N] IMAGE\n");
        return 2;
    }
    Image image;
    std::string error;
    if (!vboard::arm::loadElf(path, image, error))
    {
        fail(error);
    }

    uint64_t instructions = 0;
    uint32_t checksum = 0;
    {
        Core counted(image, rounds);
        uc_hook h;
        check(uc_hook_add(counted.uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(countBlock), &instructions,
                          1, 0),
              "block hook");
        counted.run(image);
        checksum = counted.word(symbol(image, "tw_busy_checksum"));
    }
    std::vector<double> rates;
    for (int r = 0; r < runs; ++r)
    {
        Core bare(image, rounds);
        const double s = bare.run(image);
        if (bare.word(symbol(image, "tw_busy_checksum")) != checksum)
        {
            fail("a run without the hook computed another checksum");
        }
        rates.push_back(s > 0 ? static_cast<double>(instructions) / s : 0.0);
    }
    std::sort(rates.begin(), rates.end());
    const size_t k = rates.size();
    const double median = k % 2 != 0 ? rates[k / 2] : (rates[k / 2 - 1] + rates[k / 2]) / 2;
    std::printf("instructions: %" PRIu64 "\n", instructions);
    std::printf("checksum: 0x%08" PRIx32 "\n", checksum);
    std::printf("speed: %.2f M instructions per wall s (median of %d runs)\n", median / 1e6, runs);
    return 0;
}
