#include "vboard/arm/timing.hpp"

#include <algorithm>

#include "vboard/chip.hpp"
#include "vboard/core.hpp"

namespace vboard::arm::timing
{
namespace
{
constexpr int kNoRegister = -1;
constexpr int kPc = 15;

// What an instruction is to the load/store pipeline.
enum class Kind : uint8_t
{
    Other,
    Load,          // single load: pipelines with a neighbouring single load or store
    Store,         // single store with an immediate offset
    StoreRegister, // single store with a register offset: what follows does not pipeline
    Unpipelined,   // LDRD/STRD, LDM/STM, exclusive accesses, FP loads and stores
};

struct Insn
{
    uint32_t cycles = 1;
    Kind kind = Kind::Other;
    int dest = kNoRegister;                      // register written (for the next load's address)
    int base = kNoRegister, index = kNoRegister; // address registers of a load or store
    bool writesPc = false;
    bool indirect = false; // a PC write whose target comes from a register or memory
    bool fpu = false;
    bool divide = false;
};

unsigned popcount(uint32_t v)
{
    return static_cast<unsigned>(__builtin_popcount(v));
}

void singleAccess(Insn& i, bool load, int rt, int rn, int rm)
{
    i.cycles = 2;
    i.kind = load ? Kind::Load : (rm == kNoRegister ? Kind::Store : Kind::StoreRegister);
    i.base = rn;
    i.index = rm;
    if (load)
    {
        i.dest = rt;
        if (rt == kPc)
        {
            i.writesPc = i.indirect = true;
        }
    }
}

void multiple(Insn& i, uint32_t list, bool load)
{
    i.cycles = 1 + popcount(list);
    i.kind = Kind::Unpipelined;
    if (load && (list & (1u << kPc)) != 0)
    {
        i.writesPc = i.indirect = true;
    }
}

Insn decode16(uint16_t hw)
{
    Insn i;
    const unsigned top5 = hw >> 11;
    if (top5 < 0x04) // shift by immediate, add/subtract
    {
        i.dest = hw & 7;
    }
    else if (top5 < 0x08) // MOV, CMP, ADD, SUB immediate
    {
        i.dest = top5 == 0x05 ? kNoRegister : (hw >> 8) & 7;
    }
    else if ((hw & 0xFC00u) == 0x4000u) // data processing
    {
        const unsigned op = (hw >> 6) & 0xF;
        i.dest = (op == 0x8 || op == 0xA || op == 0xB) ? kNoRegister : hw & 7;
    }
    else if ((hw & 0xFC00u) == 0x4400u) // special data processing, BX, BLX
    {
        const unsigned op = (hw >> 8) & 3;
        const int rd = static_cast<int>(((hw >> 4) & 8) | (hw & 7));
        if (op == 3)
        {
            i.writesPc = i.indirect = true;
        }
        else if (op != 1)
        {
            i.dest = rd;
            i.writesPc = i.indirect = rd == kPc;
        }
    }
    else if ((hw & 0xF800u) == 0x4800u) // LDR literal
    {
        singleAccess(i, true, (hw >> 8) & 7, kPc, kNoRegister);
    }
    else if ((hw & 0xF000u) == 0x5000u) // load/store with register offset
    {
        const unsigned op = (hw >> 9) & 7;
        singleAccess(i, op >= 3, hw & 7, (hw >> 3) & 7, (hw >> 6) & 7);
    }
    else if (hw >= 0x6000u && hw < 0x9000u) // load/store with immediate offset
    {
        singleAccess(i, (hw & 0x0800u) != 0, hw & 7, (hw >> 3) & 7, kNoRegister);
    }
    else if ((hw & 0xF000u) == 0x9000u) // SP-relative load/store
    {
        singleAccess(i, (hw & 0x0800u) != 0, (hw >> 8) & 7, 13, kNoRegister);
    }
    else if ((hw & 0xF000u) == 0xA000u) // ADR, ADD SP
    {
        i.dest = (hw >> 8) & 7;
    }
    else if ((hw & 0xF000u) == 0xB000u) // miscellaneous
    {
        if ((hw & 0xF500u) == 0xB100u) // CBZ, CBNZ
        {
        }
        else if ((hw & 0xFE00u) == 0xB400u) // PUSH
        {
            multiple(i, (hw & 0xFFu) | ((hw & 0x100u) << 6), false);
        }
        else if ((hw & 0xFE00u) == 0xBC00u) // POP
        {
            multiple(i, (hw & 0xFFu) | ((hw & 0x100u) << 7), true);
        }
        else if ((hw & 0xFF00u) == 0xB000u)
        {
            i.dest = 13;
        }
        else if ((hw & 0xFF00u) == 0xB200u || (hw & 0xFF00u) == 0xBA00u) // extends, REV
        {
            i.dest = hw & 7;
        }
    }
    else if ((hw & 0xF000u) == 0xC000u) // LDM, STM
    {
        multiple(i, hw & 0xFFu, (hw & 0x0800u) != 0);
    }
    return i; // conditional and unconditional branches, SVC, UDF: 1 (the refill is added if taken)
}

void decodeFp(Insn& i, uint16_t hw1, uint16_t hw2)
{
    i.fpu = true;
    if ((hw1 & 0xFFE0u) == 0xEC40u) // VMOV between two core registers and two FP registers
    {
        i.cycles = 2;
        i.kind = Kind::Unpipelined;
        return;
    }
    if ((hw1 & 0xFE00u) == 0xEC00u) // FP load and store
    {
        const bool p = (hw1 & 0x0100u) != 0;
        const bool w = (hw1 & 0x0020u) != 0;
        i.kind = Kind::Unpipelined;
        i.cycles = p && !w ? 2 : 1 + (hw2 & 0xFFu); // VLDR/VSTR; VLDM/VSTM/VPUSH/VPOP: 1 + words
        return;
    }
    if ((hw1 & 0xFF00u) == 0xEE00u && (hw2 & 0x0010u) == 0) // data processing
    {
        const unsigned opc1 = (hw1 >> 4) & 0xBu;
        const bool sqrt = opc1 == 0xB && (hw1 & 0xFu) == 1 && (hw2 & 0x00C0u) == 0x00C0u;
        if (opc1 == 0x8 || sqrt)
        {
            i.cycles = 14;
        }
        else if (opc1 == 0x0 || opc1 == 0x1 || opc1 == 0x9 || opc1 == 0xA)
        {
            i.cycles = 3; // multiply-accumulate, fused or chained
        }
        return;
    }
    if ((hw1 & 0xFF10u) == 0xEE10u) // VMOV to a core register, VMRS
    {
        i.dest = (hw2 >> 12) & 0xF;
    }
}

Insn decode32(uint16_t hw1, uint16_t hw2)
{
    Insn i;
    const int rn = hw1 & 0xF;
    const int rd = (hw2 >> 8) & 0xF;
    if ((hw1 & 0xEC00u) == 0xEC00u) // coprocessor: the FPU
    {
        decodeFp(i, hw1, hw2);
        return i;
    }
    if ((hw1 & 0xFE40u) == 0xE800u) // LDM, STM (and variants)
    {
        multiple(i, hw2, (hw1 & 0x0010u) != 0);
        return i;
    }
    if ((hw1 & 0xFE40u) == 0xE840u) // dual, exclusive, table branch
    {
        if ((hw1 & 0xFFF0u) == 0xE8D0u && (hw2 & 0xFFE0u) == 0xF000u)
        {
            i.cycles = 2; // TBB, TBH: 2 + P
            i.writesPc = i.indirect = true;
        }
        else if ((hw1 & 0xFFE0u) == 0xE840u || (hw1 & 0xFFE0u) == 0xE8C0u)
        {
            singleAccess(i, (hw1 & 0x0010u) != 0, (hw2 >> 12) & 0xF, rn, kNoRegister); // exclusive
            i.kind = Kind::Unpipelined;
        }
        else
        {
            i.cycles = 3; // LDRD, STRD: 1 + N, N = 2
            i.kind = Kind::Unpipelined;
        }
        return i;
    }
    if ((hw1 & 0xFE00u) == 0xEA00u) // data processing, shifted register
    {
        i.dest = rd == kPc ? kNoRegister : rd;
        return i;
    }
    if ((hw1 & 0xF800u) == 0xF000u)
    {
        if ((hw2 & 0x8000u) == 0) // data processing, immediate
        {
            i.dest = rd == kPc ? kNoRegister : rd;
            return i;
        }
        if ((hw2 & 0x5000u) == 0 && (hw1 & 0x0380u) == 0x0380u) // miscellaneous control
        {
            if ((hw1 & 0xFFF0u) == 0xF3B0u && (hw2 & 0xFFF0u) == 0x8F60u)
            {
                i.cycles = 2; // ISB: 1 + a refill
            }
            else if ((hw1 & 0xFFE0u) == 0xF3E0u)
            {
                i.dest = rd; // MRS
            }
            else if ((hw1 & 0xFFE0u) == 0xF380u)
            {
                i.cycles = 2; // MSR: 1 or 2
            }
        }
        return i; // B, B<c>, BL: 1 (the refill is added when taken)
    }
    if ((hw1 & 0xFE00u) == 0xF800u) // load/store single
    {
        const bool load = (hw1 & 0x0010u) != 0;
        const int rt = (hw2 >> 12) & 0xF;
        const bool registerOffset = (hw1 & 0x0080u) == 0 && rn != kPc && (hw2 & 0x0FC0u) == 0;
        if (load && rt == kPc && (hw1 & 0x0060u) != 0x0040u)
        {
            return i; // PLD, PLI: byte and halfword loads into PC are preload hints
        }
        singleAccess(i, load, rt, rn, registerOffset ? static_cast<int>(hw2 & 0xF) : kNoRegister);
        return i;
    }
    if ((hw1 & 0xFFD0u) == 0xFB90u && (hw2 & 0x00F0u) == 0x00F0u)
    {
        i.dest = rd; // SDIV, UDIV
        i.cycles = 2;
        i.divide = true;
        return i;
    }
    if ((hw1 & 0xFF80u) == 0xFB80u)
    {
        i.dest = (hw2 >> 12) & 0xF; // long multiplies: RdLo (and RdHi)
        return i;
    }
    // Data processing (register), multiplies: 1.
    i.dest = rd == kPc ? kNoRegister : rd;
    return i;
}

bool wide(uint16_t hw)
{
    return (hw & 0xF800u) >= 0xE800u;
}

// Registers an instruction writes besides dest (for telling whether a divide's result survives).
bool writes(const Insn& i, int reg)
{
    return i.dest == reg || (i.kind == Kind::Unpipelined && !i.fpu); // LDM and friends: may
}
} // namespace

BlockCost analyseBlock(const uint8_t* code, uint32_t address, uint32_t size)
{
    BlockCost b;
    b.size = size;
    // Lines of the flash itself: its alias at 0 reads the same lines.
    b.firstLine = (address & (chip::kFlash.size - 1)) / FlashAccelerator::kLineBytes;
    Kind previousKind = Kind::Other;
    int previousDest = kNoRegister;
    Insn last;
    for (uint32_t o = 0; code != nullptr && o + 1 < size;)
    {
        const uint16_t hw = static_cast<uint16_t>(code[o] | (code[o + 1] << 8));
        const bool is32 = wide(hw) && o + 3 < size;
        Insn i = is32 ? decode32(hw, static_cast<uint16_t>(code[o + 2] | (code[o + 3] << 8))) : decode16(hw);
        if (o == 0)
        {
            b.firstWide = is32;
        }
        if (i.kind == Kind::Load || i.kind == Kind::Store || i.kind == Kind::StoreRegister)
        {
            // A load whose address the previous instruction computes waits for it.
            const bool dependent = i.kind == Kind::Load && previousDest != kNoRegister &&
                                   (i.base == previousDest || i.index == previousDest);
            const bool follows = previousKind == Kind::Load || previousKind == Kind::Store;
            i.cycles = dependent ? 3u : (follows ? 1u : 2u);
        }
        for (unsigned d = 0; d < b.divides; ++d)
        {
            if (b.divide[d].readable && writes(i, b.divide[d].rd))
            {
                b.divide[d].readable = false;
            }
        }
        if (i.divide && b.divides < BlockCost::kMaxDivides)
        {
            b.divide[b.divides++] =
                Divide{static_cast<uint8_t>(i.dest), i.dest < 13}; // LR changes at exception entry
        }
        b.usesFpu = b.usesFpu || i.fpu;
        b.cycles += i.cycles;
        const uint32_t line =
            (address + o) / FlashAccelerator::kLineBytes - address / FlashAccelerator::kLineBytes;
        if (line < BlockCost::kMaxLines)
        {
            const uint32_t c = b.lineCycles[line] + i.cycles;
            b.lineCycles[line] = static_cast<uint8_t>(c > 255u ? 255u : c);
        }
        previousKind = i.kind;
        previousDest = i.dest;
        last = i;
        o += is32 ? 4 : 2;
        ++b.instructions;
    }
    if (b.instructions == 0)
    {
        b.instructions = 1;
        b.cycles = 1;
    }
    b.lineCount = (address + (size == 0 ? 1 : size) - 1) / FlashAccelerator::kLineBytes -
                  address / FlashAccelerator::kLineBytes + 1;
    b.endsIndirect = last.indirect;
    return b;
}

// ---- Flash --------------------------------------------------------------------------------------------

void FlashAccelerator::configure(uint32_t value)
{
    constexpr uint32_t kPrften = 1u << 8, kIcen = 1u << 9, kDcen = 1u << 10, kIcrst = 1u << 11,
                       kDcrst = 1u << 12;
    acr = value;
    latency = value & 0xFu;
    prefetch = (value & kPrften) != 0;
    icache = (value & kIcen) != 0;
    dcache = (value & kDcen) != 0;
    if ((value & kIcrst) != 0 || !icache)
    {
        for (uint32_t& t : iTags)
        {
            t = 0;
        }
        std::fill(inInstructionCache.begin(), inInstructionCache.end(), 0);
    }
    if ((value & kDcrst) != 0 || !dcache)
    {
        for (uint32_t& t : dTags)
        {
            t = 0;
        }
    }
    ++iEpoch;
    prefetchedLine = 0;
}

uint32_t FlashAccelerator::fetchLines(BlockCost& block, bool sequential)
{
    uint32_t stall = 0;
    for (uint32_t n = 0; n < block.lineCount; ++n)
    {
        const uint32_t tag = block.firstLine + n + 1;
        const bool present = icache && inInstructionCache[tag] != 0;
        if (!present)
        {
            ++instructionMisses;
            // The prefetch buffer has been reading this line since the previous one was fetched.
            const bool prefetched = prefetch && tag == prefetchedLine && (n > 0 || sequential);
            const uint32_t hidden = prefetched ? lastLineCycles : 0u;
            stall += latency > hidden ? latency - hidden : 0u;
            if (icache)
            {
                inInstructionCache[iTags[iNext]] = 0;
                inInstructionCache[tag] = 1;
                iTags[iNext] = tag;
                iNext = (iNext + 1) % kInstructionLines;
                ++iEpoch;
            }
        }
        prefetchedLine = tag + 1;
        lastLineCycles = n < BlockCost::kMaxLines ? block.lineCycles[n] : 255u;
    }
    if (icache)
    {
        block.cachedEpoch = iEpoch;
    }
    return stall;
}

uint32_t FlashAccelerator::dataRead(uint32_t address)
{
    const uint32_t tag = (address & (chip::kFlash.size - 1)) / kLineBytes + 1;
    if (dcache)
    {
        for (uint32_t t : dTags)
        {
            if (t == tag)
            {
                return 0;
            }
        }
        dTags[dNext] = tag;
        dNext = (dNext + 1) % kDataLines;
    }
    ++dataMisses;
    return latency;
}

// ---- Peripheral buses ---------------------------------------------------------------------------------

uint32_t registerAccessCycles(uint32_t address)
{
    if (address >= 0xE0000000u)
    {
        return 0; // private peripheral bus: inside the core
    }
    if (address >= 0x40020000u)
    {
        return 1; // AHB1, AHB2, the FMC's registers on AHB3
    }
    // APB prescalers from RCC_CFGR as programmed: PPRE1 bits 12:10, PPRE2 bits 15:13.
    static const uint32_t* cfgr = nullptr; // the mirror lives for the whole run
    if (cfgr == nullptr)
    {
        cfgr = mirrorWord(chip::kRccBase + 0x08u);
    }
    const uint32_t field = cfgr == nullptr ? 0u : (*cfgr >> (address >= 0x40010000u ? 13 : 10)) & 7u;
    const uint32_t divider = field < 4 ? 1u : 2u << (field - 4);
    return 1 + 2 * divider; // the bridge, then two clocks of the bus
}
} // namespace vboard::arm::timing
