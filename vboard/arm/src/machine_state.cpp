// The emulated CPU and its memories in a snapshot.
#include <unicorn/unicorn.h>

#include <cstring>

#include "vboard/arm/elf.hpp"
#include "vboard/arm/machine.hpp"
#include "vboard/arm/snapshot.hpp"

namespace vboard::arm
{
namespace
{
constexpr uint32_t kSdramBase = 0xD0000000u;
constexpr uint32_t kSdramSize = 16u * 1024u * 1024u;
constexpr uint32_t kPageSize = 4096;

// Written in this order and restored in it: the mode (xPSR, CONTROL) before the stack pointers it
// selects between; SP itself is the banked one and is checked, not written.
const int kWordRegisters[] = {UC_ARM_REG_XPSR,    UC_ARM_REG_CONTROL, UC_ARM_REG_MSP,       UC_ARM_REG_PSP,
                              UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI, UC_ARM_REG_FAULTMASK, UC_ARM_REG_R0,
                              UC_ARM_REG_R1,      UC_ARM_REG_R2,      UC_ARM_REG_R3,        UC_ARM_REG_R4,
                              UC_ARM_REG_R5,      UC_ARM_REG_R6,      UC_ARM_REG_R7,        UC_ARM_REG_R8,
                              UC_ARM_REG_R9,      UC_ARM_REG_R10,     UC_ARM_REG_R11,       UC_ARM_REG_R12,
                              UC_ARM_REG_LR,      UC_ARM_REG_PC,      UC_ARM_REG_FPSCR};
constexpr size_t kWordCount = sizeof kWordRegisters / sizeof kWordRegisters[0];

uint8_t* range(Machine& m, const SavedRange& r)
{
    uint8_t* p = m.hostPointer(r.base, r.size);
    if (p == nullptr)
    {
        throw StateError("a memory of the board is not mapped");
    }
    return p;
}
} // namespace

const std::vector<SavedRange>& savedRanges()
{
    static const std::vector<SavedRange> r = {
        {kSram.base, kSram.size}, {kCcm.base, kCcm.size}, {kSdramBase, kSdramSize}};
    return r;
}

void CpuState::save(StateWriter& w) const
{
    uc_engine* uc = m_.engine();
    w.beginSection("cpu", 1);
    uint32_t words[kWordCount];
    for (size_t i = 0; i < kWordCount; ++i)
    {
        words[i] = m_.reg(kWordRegisters[i]);
    }
    w.words(words, kWordCount);
    w.u32(m_.reg(UC_ARM_REG_SP));
    for (int d = 0; d < 16; ++d)
    {
        uint64_t v = 0;
        uc_reg_read(uc, UC_ARM_REG_D0 + d, &v);
        w.u64(v);
    }
    m_.saveBookkeeping(w);
    w.endSection();
}

void CpuState::restore(StateReader& r)
{
    uc_engine* uc = m_.engine();
    r.beginSection("cpu", 1, 1);
    uint32_t words[kWordCount];
    r.words(words, kWordCount);
    const uint32_t sp = r.u32();
    uint64_t d[16];
    for (uint64_t& v : d)
    {
        v = r.u64();
    }
    // The core runs Thumb code only: a saved state outside it is not a state of this board.
    if ((words[0] & (1u << 24)) == 0)
    {
        r.fail("the CPU is not in Thumb state");
    }
    if ((words[1] & ~7u) != 0)
    {
        r.fail("CONTROL has bits the core does not implement");
    }
    m_.restoreBookkeeping(r);
    r.endSection();
    for (size_t i = 0; i < kWordCount; ++i)
    {
        // The PC reads without the Thumb bit; written, bit 0 keeps Unicorn in Thumb state.
        m_.setReg(kWordRegisters[i], words[i] | (kWordRegisters[i] == UC_ARM_REG_PC ? 1u : 0u));
    }
    for (int i = 0; i < 16; ++i)
    {
        uc_reg_write(uc, UC_ARM_REG_D0 + i, &d[i]);
    }
    if (m_.reg(UC_ARM_REG_SP) != sp)
    {
        r.fail("the stack pointer is neither the main nor the process stack pointer of its mode");
    }
}

void MemoryState::save(StateWriter& w) const
{
    w.beginSection("memory", 1);
    for (const SavedRange& s : savedRanges())
    {
        w.u32(s.base);
        w.bytes(range(m_, s), s.size);
    }
    w.endSection();
}

void MemoryState::restore(StateReader& r)
{
    r.beginSection("memory", 1, 1);
    for (const SavedRange& s : savedRanges())
    {
        if (r.u32() != s.base)
        {
            r.fail("the memories are not SRAM, CCM and SDRAM in this order");
        }
        std::vector<uint8_t> bytes(s.size);
        r.bytes(bytes.data(), s.size);
        m_.writeMemory(s.base, bytes.data(), s.size);
    }
    r.endSection();
}

void MemoryPages::capture(Machine& m, const MemoryPages* previous)
{
    pages_.clear();
    ownBytes_ = 0;
    size_t index = 0;
    for (const SavedRange& s : savedRanges())
    {
        const uint8_t* base = range(m, s);
        for (uint32_t o = 0; o < s.size; o += kPageSize, ++index)
        {
            const uint8_t* p = base + o;
            if (previous != nullptr && index < previous->pages_.size() &&
                std::memcmp(previous->pages_[index]->data(), p, kPageSize) == 0)
            {
                pages_.push_back(previous->pages_[index]);
                continue;
            }
            pages_.push_back(std::make_shared<const std::vector<uint8_t>>(p, p + kPageSize));
            ownBytes_ += kPageSize;
        }
    }
}

void MemoryPages::restore(Machine& m) const
{
    size_t index = 0;
    for (const SavedRange& s : savedRanges())
    {
        uint8_t* base = range(m, s);
        for (uint32_t o = 0; o < s.size; o += kPageSize, ++index)
        {
            if (std::memcmp(base + o, pages_[index]->data(), kPageSize) != 0)
            {
                m.writeMemory(s.base + o, pages_[index]->data(), kPageSize);
            }
        }
    }
}
} // namespace vboard::arm
