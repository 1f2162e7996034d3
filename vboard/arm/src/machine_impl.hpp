// The emulated core's internals, shared by the units that do one job each: the block hook
// (block_hook.cpp), the memory map (memory_map.cpp), the peripheral windows (mmio.cpp), exception
// entry and return on Unicorn (exception_entry.cpp, over exceptions.cpp), semihosting
// (semihosting.cpp) and the run loop (run_loop.cpp); machine.cpp builds the machine from an image.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vboard/arm/exceptions.hpp"
#include "vboard/arm/machine.hpp"
#include "vboard/arm/profile.hpp"
#include "vboard/arm/timing.hpp"
#include "vboard/core.hpp"
#include "vboard/cpu.hpp"

namespace vboard::arm
{
// Host memory of one of the core's RAMs or its flash (page-aligned, filled with fill).
void* pageAligned(size_t bytes, uint8_t fill);
void freePageAligned(void* p, size_t bytes);
// Leaves the process when Unicorn refuses what the machine needs (status 1: an emulator error).
void ucCheck(uc_err e, const char* what);

struct Machine::Impl
{
    Machine& m;
    uint8_t* flash = nullptr;
    uint8_t* sram = nullptr;
    uint8_t* ccm = nullptr;
    uint8_t* sdram = nullptr;

    // Why the current slice ended early.
    bool stopRequested = false;
    bool idleReached = false;
    bool stopAtNextBlock = false;
    uint64_t sliceEnd = 0;
    uint64_t eventDue = 0;      // cycle of the next event, run from the block hook when reached
    uint64_t* cycles = nullptr; // the core's cycle counter, taken at the start of each slice
    uint64_t instructionLimit = std::numeric_limits<uint64_t>::max(); // debugger control
    // The cycle model (timing.hpp; the shared SDRAM bus is the core machine's, sdram_bus.hpp); beside
    // the other fields every block reads.
    timing::CoreTimer timer;
    int lastInterrupt = -1;

    // A fault noticed inside a callback; reported when the slice has ended.
    std::string fault;
    uint32_t faultAddress = 0;
    bool faultHasAddress = false;

    // Idle task's code range, from the symbol table.
    uint32_t idleLo = 0, idleHi = 0;
    uint64_t idleCycles = 0;

    // Profiler and coverage: told of every block that runs and of exception entries and returns.
    std::vector<ExecutionWatcher*> watchers;
    uint32_t currentTcbAddress = 0; // the kernel's current-task pointer, 0 when the image has none
    uint64_t busy() const { return now() - idleCycles; }
    void watch(uint32_t address, uint32_t size)
    {
        for (ExecutionWatcher* w : watchers)
        {
            w->block(address, size, busy());
        }
    }

    // --cpu-only: set when main is reached (the start-up code clears the switch before).
    uint32_t disableBlitterAddress = 0;
    bool cpuOnlyPending = false;

    // Busy cycles per frame (between vertical syncs).
    uint64_t framesSeen = 0;
    uint64_t busyAtFrameStart = 0;
    uint64_t frameStartCycle = 0;
    uint64_t frameStartMillisecond = 0;
    std::vector<uint64_t> busyPerFrame;
    std::vector<uint64_t> frameStarts;  // cycle at which each frame of busyPerFrame began
    std::vector<uint64_t> frameStartMs; // and the virtual millisecond

    // ---- Cycle model -------------------------------------------------------------------------------
    // Divides of the last block, priced by their quotients now that the block has run.
    uint32_t priceDivides();
    // The core's data accesses that cost what the memory's state makes them cost (block_hook.cpp).
    static void onSdramAccess(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user);
    static void onFlashData(uc_engine*, uc_mem_type, uint64_t address, int, int64_t, void* user);

    explicit Impl(Machine& machine) : m(machine) {}

    uint32_t rd(int r) const
    {
        uint32_t v = 0;
        uc_reg_read(m.uc_, r, &v);
        return v;
    }
    void wr(int r, uint32_t v) { uc_reg_write(m.uc_, r, &v); }

    uint32_t word(uint32_t address)
    {
        uint32_t v = 0;
        if (!m.readMemory(address, &v, 4))
        {
            faultAt("bus fault reading", address);
        }
        return v;
    }
    void putWord(uint32_t address, uint32_t v)
    {
        if (!m.writeMemory(address, &v, 4))
        {
            faultAt("bus fault writing", address);
        }
    }

    // The first fault of a slice is the one reported.
    void recordFault(const std::string& what, bool hasAddress, uint32_t address)
    {
        if (fault.empty())
        {
            fault = what;
            faultAddress = address;
            faultHasAddress = hasAddress;
        }
    }
    void faultAt(const char* what, uint32_t address)
    {
        recordFault(what, true, address);
        requestStop();
    }
    void faultPlain(const std::string& what)
    {
        recordFault(what, false, 0);
        requestStop();
    }

    void requestStop()
    {
        stopRequested = true;
        if (holdStops)
        {
            heldStop = true; // taken by the debugger's code hook before the next instruction
            return;
        }
        uc_emu_stop(m.uc_);
    }
    // While a debugger's code hook is installed (one instruction stepped): Unicorn resumes at a wrong
    // address after a stop requested from a block hook, so such stops wait for the code hook.
    bool holdStops = false;
    bool heldStop = false;
    bool ignoreBlocks = false; // an empty start of the engine (Machine::startEmpty)

    [[noreturn]] void endWithFault();

    void syncMasks() { cpu::setMasks(rd(UC_ARM_REG_PRIMASK), rd(UC_ARM_REG_BASEPRI)); }

    // ---- Hooks (block_hook.cpp)
    // ------------------------------------------------------------------------------------

    // Marks on flash halfwords (Unicorn's code hooks are not used: with any of them installed, a
    // stop requested from a block hook resumes at a wrong address).
    static constexpr uint8_t kMarkLowersMask = 1; // CPSIE, MSR PRIMASK/BASEPRI/FAULTMASK
    static constexpr uint8_t kMarkTrap = 2;       // fault handler, Default_Handler, kernel assertion
    static constexpr uint8_t kMarkMain = 4;       // main: where --cpu-only sets the switch
    std::vector<uint8_t> marks = std::vector<uint8_t>(kFlash.size / 2, 0);

    uint8_t* marksAt(uint32_t address)
    {
        if (address - kFlash.base < kFlash.size)
        {
            return &marks[(address - kFlash.base) / 2];
        }
        if (address < kFlash.size)
        {
            return &marks[address / 2];
        }
        return nullptr;
    }

    void mark(uint32_t address, uint8_t what)
    {
        if (uint8_t* m = marksAt(address))
        {
            *m |= what;
        }
    }

    // Runs before each translated block executes. A stop requested here ends the slice before the
    // block, so the block is counted only when it runs.
    // What a translated block holds, decoded once per start address: its instructions and whether
    // one of them may lower the masks. Flash does not change while the image runs.
    // One cache line each: the block hook touches nothing else of a block.
    struct alignas(64) BlockInfo
    {
        uint32_t address = 0xFFFFFFFFu;
        uint32_t size = 0;
        uint32_t instructions = 0;
        bool lowersMask = false;
        bool marked = false; // a trap or main begins here
        bool idle = false;   // in the idle task
        bool plain = false;  // neither: the block hook's quick path
        timing::BlockCost cost;
    };
    static constexpr uint32_t kBlockCacheSize = 1u << 14;
    std::vector<BlockInfo> blockCache = std::vector<BlockInfo>(kBlockCacheSize);

    // Decoded once per start address in flash.
    BlockInfo& blockInfo(uint32_t a, uint32_t size);

    static void onBlock(uc_engine*, uint64_t address, uint32_t size, void* user);
    void block(uint32_t a, uint32_t size); // all that onBlock's quick path leaves out
    bool markedBlock(uint32_t a);
    void runDueEvents();

    void count(bool idle, uint32_t instructions, uint32_t cycles);

    static void onInterrupt(uc_engine*, uint32_t intno, void* user);

    static bool onInvalid(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user);

    // Handlers the image has for faults and unexpected exceptions, its kernel's assertion: entering
    // one ends the run, since on the board it would spin there for ever.
    void trap(uint32_t a);

    // ---- Peripheral windows (mmio.cpp)
    // -------------------------------------------------------------------------

    // Unicorn must not be stopped from inside a memory access (it would re-execute the block from
    // its start): interrupts a register access made takeable come in at the next block.
    void afterRegisterAccess();

    void registerFault(const char* what, uint32_t address);

    // FLASH_ACR and the FMC's SDRAM registers as the cycle model sees them, after a write.
    void timingRegisterWritten(uint32_t address);

    static uint64_t mmioRead(uc_engine*, uint64_t offset, unsigned size, void* user);

    static void mmioWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user);

    // ---- Exceptions (exception_entry.cpp) ------------------------------------------------------------
    class Core;

    void noteOutcome(const ExceptionOutcome& o);

    void enter(int e);

    void exceptionReturn();

    // ---- Semihosting (semihosting.cpp)
    // --------------------------------------------------------------------------------

    void semihosting();

    // ---- The run loop (run_loop.cpp)
    // -----------------------------------------------------------------------------

    void noteFrames();

    // Takes every exception that may preempt now (tail-chained, most urgent first).
    void deliver();

    // Lets virtual time jump to the next event (idle loop, WFI).
    void sleepUntilEvent();

    // One slice: exceptions first, then instructions until the next event, a stop, an exception, WFI.
    void turn();

    void handleInterrupt();
    // ---- The memory map (memory_map.cpp) --------------------------------------------------------------
    // Flash (and its alias at 0), SRAM, CCM, SDRAM and the peripheral windows, mapped into Unicorn.
    void mapMemory();
    // Unicorn sends every load and store of code translated while any memory hook exists through its
    // slow path, whatever the hook's range. So the cycle model's memory hooks (SDRAM, flash data
    // reads) come only when the image may need them: from its first access to a peripheral register
    // (only a register write sets flash wait states or the data cache; until then a flash data read
    // costs nothing) or to SDRAM, which is mapped as I/O until then, each access priced there as the
    // hook prices it. The slice ends at the next block; the hooks come before the next one, with
    // every translation dropped. A core that touches neither runs with no memory hook at all.
    bool memoryHooks = false;     // installed
    bool wantMemoryHooks = false; // to be installed before the next slice
    void needMemoryHooks()
    {
        if (!memoryHooks && !wantMemoryHooks)
        {
            wantMemoryHooks = true;
            stopAtNextBlock = true;
        }
    }
    void installMemoryHooks();
    static uint64_t sdramIoRead(uc_engine*, uint64_t offset, unsigned size, void* user);
    static void sdramIoWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user);
    std::vector<std::pair<Impl*, uint32_t>> windowUsers; // what the window callbacks get: base address
};
} // namespace vboard::arm
