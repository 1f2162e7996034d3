// The emulated core's cycle model: what each Thumb instruction costs on a Cortex-M4 with zero-wait
// memory, decided once per translated block (the static part), and the flash interface with its
// ART accelerator (wait states, instruction and data caches, prefetch) as FLASH_ACR configures it.
// What depends on data (taken branches, divide operands, memory wait states) is added where it
// happens. Every piece of state is a plain field, so that it can be saved with the machine.
#pragma once

#include <cstdint>
#include <vector>

namespace vboard::arm::timing
{
// ---- Core -------------------------------------------------------------------------------------------
// A divide in a block: its cost depends on the quotient, read from the destination register when the
// block has run (the block does not write that register again after the divide).
struct Divide
{
    uint8_t rd = 0;
    bool readable = false; // false: the block overwrites rd, the cost is the rule's middle figure
};

// Static timing of a translated block of Thumb code.
struct BlockCost
{
    static constexpr unsigned kMaxLines = 8;
    static constexpr unsigned kMaxDivides = 2;
    uint32_t size = 0; // bytes
    uint32_t instructions = 0;
    uint32_t cycles = 0;       // with zero-wait memory, a branch at its end not taken, divides at 2
    bool endsIndirect = false; // the last instruction takes its target from a register or memory
    bool firstWide = false;    // the first instruction is 32 bits wide
    bool usesFpu = false;      // an FP instruction (starts lazy FP stacking in a handler)
    uint8_t divides = 0;
    Divide divide[kMaxDivides];
    // 16-byte flash lines the block spans and the cycles its instructions spend in each.
    uint32_t firstLine = 0;
    uint32_t lineCount = 0;
    uint8_t lineCycles[kMaxLines] = {};
    uint64_t cachedEpoch = ~0ull; // instruction-cache epoch in which all its lines were present
};

// Decodes size bytes of Thumb code at address.
BlockCost analyseBlock(const uint8_t* code, uint32_t address, uint32_t size);

// Pipeline refill P of a taken branch: 1, one more when the target came from a register or memory
// (not speculated at decode), one more when the target is a 32-bit instruction that straddles two
// fetched words.
inline uint32_t branchRefill(bool indirect, bool targetWide, uint32_t target)
{
    return 1u + (indirect ? 1u : 0u) + (targetWide && (target & 2u) != 0 ? 1u : 0u);
}

// SDIV/UDIV: 2 cycles, and early termination after as many steps as the quotient has significant
// bits (the difference of the operands' leading zeros), up to 12 for a 32-bit quotient.
inline uint32_t divideCycles(uint32_t quotient)
{
    const uint32_t bits = quotient == 0 ? 0u : 32u - static_cast<uint32_t>(__builtin_clz(quotient));
    return 2u + (bits * 10u + 31u) / 32u;
}
constexpr uint32_t kDivideUnknown = 7; // the middle of 2..12

// Exceptions.
constexpr uint32_t kEntryCycles = 12;
constexpr uint32_t kTailChainCycles = 6;
constexpr uint32_t kReturnCycles = 10;
constexpr uint32_t kFpFrameWords = 17; // S0-S15, FPSCR (and the reserved word's slot)

// ---- Flash interface and ART accelerator ------------------------------------------------------------
struct FlashAccelerator
{
    static constexpr unsigned kInstructionLines = 64;
    static constexpr unsigned kDataLines = 8;
    static constexpr uint32_t kLineBytes = 16;

    // What each block's fetch reads and writes first, the tag arrays after them.
    uint32_t acr = 0; // FLASH_ACR as last seen
    uint32_t latency = 0;
    bool prefetch = false, icache = false, dcache = false;
    uint64_t iEpoch = 0;         // advances whenever a line enters or leaves the instruction cache
    uint32_t prefetchedLine = 0; // line + 1 the prefetch buffer holds (or is reading)
    uint32_t lastLineCycles = 0; // cycles spent in the last line fetched, hiding the prefetch's read
    uint64_t instructionMisses = 0, dataMisses = 0;
    // Tags are line numbers + 1 (0: empty); replacement is round-robin, so that a hit changes nothing.
    uint32_t iNext = 0, dNext = 0;
    uint32_t iTags[kInstructionLines] = {};
    uint32_t dTags[kDataLines] = {};
    // Whether each line of the 2 MiB flash is in the instruction cache (iTags in another form, for
    // a lookup without a search).
    std::vector<uint8_t> inInstructionCache = std::vector<uint8_t>(2u * 1024u * 1024u / kLineBytes + 1, 0);

    // Takes a FLASH_ACR value: latency and enables; ICRST/DCRST empty the caches.
    void configure(uint32_t value);
    // Stall cycles of fetching a block's lines; sequential: the block follows the previous one.
    uint32_t fetch(BlockCost& block, bool sequential)
    {
        if (icache ? block.cachedEpoch == iEpoch : latency == 0)
        {
            // Every line present since this block last ran and nothing has entered since; or no
            // cache and no wait states: every line missed, at no cost.
            instructionMisses += icache ? 0u : block.lineCount;
            prefetchedLine = block.firstLine + block.lineCount + 1;
            lastLineCycles =
                block.lineCount <= BlockCost::kMaxLines ? block.lineCycles[block.lineCount - 1] : 255u;
            return 0;
        }
        return fetchLines(block, sequential);
    }
    uint32_t fetchLines(BlockCost& block, bool sequential);
    // Stall cycles of a data read by the core (D-Code: literal pools, constants, fonts, bitmaps).
    uint32_t dataRead(uint32_t address);
};

// ---- The core's clock between blocks ------------------------------------------------------------------
// What one block's cost depends on besides the block: where the previous one ended (a taken branch
// pays its refill), the flash lines in the accelerator, divides of the previous block still to be
// priced, lazy FP stacking still pending, an exception return that may tail-chain.
struct CoreTimer
{
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    uint32_t nextSequential = kNone; // address after the last block counted
    bool lastIndirect = false;
    Divide pending[BlockCost::kMaxDivides];
    uint8_t pendingDivides = 0;
    bool lazyFp = false;          // a handler entered with an FP frame has not stacked its FP state yet
    uint32_t fpStackedLevels = 0; // bit n: the FP state of the frame at nesting level n was stacked
    bool returnPending = false;   // an exception return whose cost waits for a possible tail-chain
    uint32_t returnExtra = 0;     // its unstacking of an extended frame's FP state
    FlashAccelerator flash;       // last: its tag arrays are not touched by every block

    // Cycles of a block in flash before it runs: its static cost, the refill when the flow did not
    // arrive sequentially, the flash wait states of its lines, lazy FP stacking.
    template <typename Nesting>
    uint32_t block(BlockCost& b, uint32_t address, Nesting nesting)
    {
        uint32_t c = b.cycles;
        const bool sequential = address == nextSequential;
        if (!sequential && nextSequential != kNone)
        {
            c += branchRefill(lastIndirect, b.firstWide, address);
        }
        c += flash.fetch(b, sequential);
        if (b.usesFpu && lazyFp)
        {
            lazyFp = false;
            fpStackedLevels |= 1u << (nesting() & 31u);
            c += kFpFrameWords;
        }
        nextSequential = address + b.size;
        lastIndirect = b.endsIndirect;
        pendingDivides = b.divides;
        if (b.divides != 0)
        {
            pending[0] = b.divide[0];
            pending[1] = b.divide[1];
        }
        return c;
    }
};

// ---- Peripheral buses ---------------------------------------------------------------------------------
// Cycles of HCLK one register access by the core costs: AHB 1 wait, APB2 (HCLK / 2) and APB1
// (HCLK / 4) the bridge and two clocks of the bus; the private peripheral bus none.
uint32_t registerAccessCycles(uint32_t address);
} // namespace vboard::arm::timing
