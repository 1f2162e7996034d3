// The block hook, run before each translated block: instruction and cycle counts (the cycle model's
// price of the block, timing.hpp), the core's SDRAM and flash data accesses as they happen, the marks on
// the image's code (traps, --cpu-only, mask-lowering instructions), idle skip, events due and the
// end of a slice; and Unicorn's interrupt and invalid-access hooks.
#include "machine_impl.hpp"

#include <algorithm>

#include "vboard/firmware.hpp"
#include "vboard/sdram_bus.hpp"

namespace vboard::arm
{
namespace
{
bool thumb32(uint16_t hw)
{
    return (hw & 0xF800u) >= 0xE800u;
}
} // namespace

inline Machine::Impl::BlockInfo& Machine::Impl::blockInfo(uint32_t a, uint32_t size)
{
    BlockInfo& b = blockCache[(a >> 1) & (kBlockCacheSize - 1)];
    if (b.address == a && b.size == size) [[likely]]
    {
        return b;
    }
    const uint8_t* marks = marksAt(a);
    b.address = a;
    b.size = size;
    b.instructions = 0;
    b.lowersMask = false;
    b.marked = (marks[0] & (kMarkTrap | kMarkMain)) != 0;
    b.idle = a >= idleLo && a < idleHi;
    b.plain = !b.marked && !b.idle;
    const uint8_t* p = m.hostPointer(a, size);
    for (uint32_t o = 0; p != nullptr && o + 1 < size;)
    {
        const uint16_t hw = static_cast<uint16_t>(p[o] | (p[o + 1] << 8));
        b.lowersMask = b.lowersMask || (marks[o / 2] & kMarkLowersMask) != 0;
        o += thumb32(hw) ? 4 : 2;
        ++b.instructions;
    }
    b.instructions = std::max<uint32_t>(1, b.instructions);
    b.cost = timing::analyseBlock(p, a, size);
    return b;
}

inline void Machine::Impl::count(bool idle, uint32_t instructions, uint32_t n)
{
    m.instructions_ += instructions;
    *cycles += n;
    if (idle)
    {
        idleCycles += n;
    }
}

uint32_t Machine::Impl::priceDivides()
{
    uint32_t c = 0;
    for (unsigned i = 0; i < timer.pendingDivides; ++i)
    {
        const timing::Divide& v = timer.pending[i];
        c += (v.readable ? timing::divideCycles(rd(UC_ARM_REG_R0 + v.rd)) : timing::kDivideUnknown) - 2u;
    }
    timer.pendingDivides = 0;
    return c;
}

void Machine::Impl::onSdramAccess(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                                  void* user)
{
    Impl& d = *static_cast<Impl*>(user);
    uint64_t& cycles = *d.cycles;
    const bool write = type == UC_MEM_WRITE;
    const uint64_t done = sdram::access(sdram::Master::Cpu, static_cast<uint32_t>(address),
                                        static_cast<uint32_t>(size), write, cycles);
    // A load's own data cycle is in its static cost; a store waits only for the write FIFO.
    const uint64_t own = write ? 0u : 1u;
    cycles = std::max(cycles, done > own ? done - own : 0u);
}

void Machine::Impl::onFlashData(uc_engine*, uc_mem_type, uint64_t address, int, int64_t, void* user)
{
    Impl& d = *static_cast<Impl*>(user);
    *d.cycles += d.timer.flash.dataRead(static_cast<uint32_t>(address));
}

// What a marked block does before it runs: a trap ends the run, main sets --cpu-only's switch.
// False: the block is not to run.
bool Machine::Impl::markedBlock(uint32_t a)
{
    const uint8_t* marks = marksAt(a);
    if ((marks[0] & kMarkTrap) != 0)
    {
        trap(a);
        return false;
    }
    if (cpuOnlyPending)
    {
        cpuOnlyPending = false;
        const uint8_t one = 1;
        m.writeMemory(disableBlitterAddress, &one, 1);
    }
    return true;
}

// Events that raise nothing takeable run here, without ending the slice.
void Machine::Impl::runDueEvents()
{
    cpu::runDueEvents();
    syncMasks();
    stopAtNextBlock = cpu::takeable() >= 0;
    eventDue = cpu::nextEventCycle();
}

void Machine::Impl::onBlock(uc_engine*, uint64_t address, uint32_t size, void* user)
{
    Impl& d = *static_cast<Impl*>(user);
    const auto a = static_cast<uint32_t>(address);
    // The common case, as the full path below takes it: a block in flash seen before, neither
    // marked nor in the idle task, nothing due, nothing to stop for, no divide to price, no watcher.
    BlockInfo& b = d.blockCache[(a >> 1) & (kBlockCacheSize - 1)];
    if (b.address == a && b.size == size && b.plain && d.timer.pendingDivides == 0 && !d.stopAtNextBlock &&
        d.watchers.empty() && !d.ignoreBlocks) [[likely]]
    {
        uint64_t& cycles = *d.cycles;
        if (cycles < d.eventDue && cycles < d.sliceEnd && d.m.instructions_ < d.instructionLimit) [[likely]]
        {
            d.stopAtNextBlock = b.lowersMask;
            d.m.instructions_ += b.instructions;
            cycles += d.timer.block(b.cost, a, [] { return cpu::activeCount(); });
            return;
        }
    }
    d.block(a, size);
}

void Machine::Impl::block(uint32_t a, uint32_t size)
{
    Impl& d = *this;
    if (d.ignoreBlocks)
    {
        return;
    }
    if (d.timer.pendingDivides != 0)
    {
        *d.cycles += d.priceDivides();
    }
    // Everything static about a block in flash is cached with it (the marks too: set at load).
    const bool inFlash = a - kFlash.base < kFlash.size || a < kFlash.size;
    BlockInfo* b = inFlash ? &d.blockInfo(a, size) : nullptr;
    if (b != nullptr && b->marked && !d.markedBlock(a))
    {
        return;
    }
    const bool idle = b != nullptr ? b->idle : a >= d.idleLo && a < d.idleHi;
    // The idle task's loop (not its entry): nothing happens there until an interrupt comes.
    if (idle && a != d.idleLo && d.m.options_.idleSkip)
    {
        d.idleReached = true;
        d.requestStop();
        return;
    }
    uint64_t& cycles = *d.cycles;
    if (cycles >= d.eventDue && !d.stopAtNextBlock)
    {
        d.runDueEvents();
    }
    if (d.stopAtNextBlock || cycles >= d.sliceEnd || d.m.instructions_ >= d.instructionLimit)
    {
        d.stopAtNextBlock = false;
        d.requestStop();
        return;
    }
    if (!d.watchers.empty())
    {
        d.watch(a, size);
    }
    if (b == nullptr)
    {
        // Code outside flash: two bytes an instruction, one cycle each.
        d.timer.nextSequential = timing::CoreTimer::kNone;
        const uint32_t n = std::max<uint32_t>(1, size / 2);
        d.count(idle, n, n);
        return;
    }
    // An instruction that may lower the masks: interrupts come in after this block.
    d.stopAtNextBlock = b->lowersMask;
    d.count(idle, b->instructions, d.timer.block(b->cost, a, [] { return cpu::activeCount(); }));
}

void Machine::Impl::onInterrupt(uc_engine*, uint32_t intno, void* user)
{
    Impl& d = *static_cast<Impl*>(user);
    d.lastInterrupt = static_cast<int>(intno);
    // At once, also while stops are held: the PC may be an exception-return value here.
    d.stopRequested = true;
    uc_emu_stop(d.m.uc_);
}

bool Machine::Impl::onInvalid(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user)
{
    Impl& d = *static_cast<Impl*>(user);
    const char* what = "bus fault: access to";
    switch (type)
    {
    case UC_MEM_READ_UNMAPPED:
        what = "bus fault: read from unmapped address";
        break;
    case UC_MEM_WRITE_UNMAPPED:
        what = "bus fault: write to unmapped address";
        break;
    case UC_MEM_FETCH_UNMAPPED:
        what = "bus fault: instruction fetch from unmapped address";
        break;
    case UC_MEM_WRITE_PROT:
        what = "bus fault: write to read-only memory at";
        break;
    case UC_MEM_FETCH_PROT:
        what = "memory fault: instruction fetch from non-executable memory at";
        break;
    default:
        break;
    }
    d.faultAt(what, static_cast<uint32_t>(address));
    return false;
}

void Machine::Impl::trap(uint32_t a)
{
    Impl& d = *this;
    std::string name = "a fault handler";
    for (const Symbol& s : d.m.image_.symbols)
    {
        if (s.function && s.address == a)
        {
            name = s.demangled;
            break;
        }
    }
    const int e = cpu::activeException();
    if (name.find(firmware::kAssertionHandler) != std::string::npos)
    {
        char file[128] = {};
        d.m.readMemory(d.rd(UC_ARM_REG_R0), file, sizeof file - 1);
        for (char& c : file)
        {
            c = (c == '\0' || (c >= 32 && c < 127)) ? c : '?';
        }
        d.faultPlain("kernel assertion failed at " + std::string(file) + ":" +
                     std::to_string(static_cast<int32_t>(d.rd(UC_ARM_REG_R1))));
        return;
    }
    if (name == firmware::kDefaultHandler)
    {
        d.faultPlain("unexpected exception " + std::to_string(e) + " (IRQn " + std::to_string(e - 16) +
                     "): Default_Handler entered");
        return;
    }
    d.faultPlain("CPU fault: " + name + " entered (exception " + std::to_string(e) + ")");
}
} // namespace vboard::arm
