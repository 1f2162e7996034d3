#include "vboard/arm/machine.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "vboard/arm/dwarf.hpp"
#include "vboard/core.hpp"
#include "vboard/cpu.hpp"
#include "vboard/graphics.hpp"
#include "vboard/state.hpp"

namespace vboard::arm
{
namespace
{
constexpr uint32_t kSdramBase = 0xD0000000u;
constexpr uint32_t kSdramSize = 16u * 1024u * 1024u;

// Peripheral windows served by the register models: APB1, APB2 and AHB1 (with the DMA2D), the FMC's
// registers, and the core's private peripheral bus (DWT, SCS).
struct Window
{
    uint32_t base;
    uint32_t size;
};
constexpr Window kWindows[] = {
    {0x40000000u, 0x00080000u}, {0xA0000000u, 0x00001000u}, {0xE0000000u, 0x00100000u}};

constexpr uint32_t kVtor = 0xE000ED08u;
constexpr uint32_t kCcr = 0xE000ED14u;
constexpr uint32_t kCcrStkAlign = 1u << 9;

constexpr uint32_t kEntryCycles = 12;
constexpr uint32_t kReturnCycles = 10;
// Longest stretch executed before the run loop looks outside (a debugger's halt request).
constexpr uint64_t kMaxSliceCycles = 1000000;

constexpr uint32_t kXpsrThumb = 1u << 24;
constexpr uint32_t kXpsrAlign = 1u << 9;
constexpr uint32_t kXpsrIpsr = 0x1FFu;
constexpr uint32_t kXpsrIt = 0x0600FC00u;
constexpr uint32_t kControlSpsel = 1u << 1;
constexpr uint32_t kControlFpca = 1u << 2;

// Unicorn's interrupt numbers (QEMU's exception indices).
constexpr uint32_t kIntUndef = 1;
constexpr uint32_t kIntSvc = 2;
constexpr uint32_t kIntBkpt = 7;
constexpr uint32_t kIntExcReturn = 8;

// Semihosting operations.
constexpr uint32_t kSysWritec = 0x03, kSysWrite0 = 0x04, kSysWrite = 0x05, kSysClock = 0x10, kSysTime = 0x11,
                   kSysErrno = 0x13, kSysExit = 0x18, kSysExitExtended = 0x20;
constexpr uint32_t kAdpApplicationExit = 0x20026;

void* pageAligned(size_t bytes, uint8_t fill)
{
    void* p = std::aligned_alloc(4096, bytes);
    if (p == nullptr)
    {
        std::fprintf(stderr, "tarnwick-emu: out of memory\n");
        std::_Exit(1);
    }
    std::memset(p, fill, bytes);
    return p;
}

bool thumb32(uint16_t hw)
{
    return (hw & 0xF800u) >= 0xE800u;
}
} // namespace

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
    uint64_t eventDue = 0; // cycle of the next event, run from the block hook when reached
    uint64_t* cycles = &cpu::cycles();
    int lastInterrupt = -1;

    // A fault noticed inside a callback; reported when the slice has ended.
    std::string fault;
    uint32_t faultAddress = 0;
    bool faultHasAddress = false;

    // Idle task's code range, from the symbol table.
    uint32_t idleLo = 0, idleHi = 0;
    uint64_t idleCycles = 0;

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

    // Debugger control.
    uint64_t instructionLimit = std::numeric_limits<uint64_t>::max();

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
        uc_emu_stop(m.uc_);
    }

    [[noreturn]] void endWithFault()
    {
        char msg[512];
        if (faultHasAddress)
        {
            std::snprintf(msg, sizeof msg, "%s 0x%08" PRIX32 " (pc 0x%08" PRIX32 ")", fault.c_str(),
                          faultAddress, rd(UC_ARM_REG_PC));
        }
        else
        {
            std::snprintf(msg, sizeof msg, "%s (pc 0x%08" PRIX32 ")", fault.c_str(), rd(UC_ARM_REG_PC));
        }
        std::fflush(stdout);
        if (m.options_.onFault)
        {
            m.options_.onFault();
        }
        firmwareFault(msg);
    }

    void syncMasks() { cpu::setMasks(rd(UC_ARM_REG_PRIMASK), rd(UC_ARM_REG_BASEPRI)); }

    // ---- Hooks ------------------------------------------------------------------------------------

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
    struct BlockInfo
    {
        uint32_t address = 0xFFFFFFFFu;
        uint32_t size = 0;
        uint32_t instructions = 0;
        bool lowersMask = false;
    };
    static constexpr uint32_t kBlockCacheSize = 1u << 14;
    std::vector<BlockInfo> blockCache = std::vector<BlockInfo>(kBlockCacheSize);

    const BlockInfo& blockInfo(uint32_t a, uint32_t size, const uint8_t* marks)
    {
        BlockInfo& b = blockCache[(a >> 1) & (kBlockCacheSize - 1)];
        if (b.address == a && b.size == size)
        {
            return b;
        }
        b.address = a;
        b.size = size;
        b.instructions = 0;
        b.lowersMask = false;
        const uint8_t* p = m.hostPointer(a, size);
        for (uint32_t o = 0; p != nullptr && o + 1 < size;)
        {
            const uint16_t hw = static_cast<uint16_t>(p[o] | (p[o + 1] << 8));
            b.lowersMask = b.lowersMask || (marks[o / 2] & kMarkLowersMask) != 0;
            o += thumb32(hw) ? 4 : 2;
            ++b.instructions;
        }
        b.instructions = std::max<uint32_t>(1, b.instructions);
        return b;
    }

    static void onBlock(uc_engine*, uint64_t address, uint32_t size, void* user)
    {
        Impl& d = *static_cast<Impl*>(user);
        const uint32_t a = static_cast<uint32_t>(address);
        const uint8_t* marks = d.marksAt(a);
        if (marks != nullptr && (marks[0] & (kMarkTrap | kMarkMain)) != 0)
        {
            if ((marks[0] & kMarkTrap) != 0)
            {
                d.trap(a);
                return;
            }
            if (d.cpuOnlyPending)
            {
                d.cpuOnlyPending = false;
                const uint8_t one = 1;
                d.m.writeMemory(d.disableBlitterAddress, &one, 1);
            }
        }
        const bool idle = a >= d.idleLo && a < d.idleHi;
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
            // Events that raise nothing takeable run here, without ending the slice.
            cpu::runDueEvents();
            d.syncMasks();
            d.stopAtNextBlock = cpu::takeable() >= 0;
            d.eventDue = cpu::nextEventCycle();
        }
        if (d.stopAtNextBlock || cycles >= d.sliceEnd || d.m.instructions_ >= d.instructionLimit)
        {
            d.stopAtNextBlock = false;
            d.requestStop();
            return;
        }
        if (marks == nullptr)
        {
            d.count(a, std::max<uint32_t>(1, size / 2)); // code outside flash: two bytes an instruction
            return;
        }
        const BlockInfo& b = d.blockInfo(a, size, marks);
        // An instruction that may lower the masks: interrupts come in after this block.
        d.stopAtNextBlock = b.lowersMask;
        d.count(a, b.instructions);
    }

    void count(uint32_t address, uint32_t n)
    {
        m.instructions_ += n;
        *cycles += n;
        if (address >= idleLo && address < idleHi)
        {
            idleCycles += n;
        }
    }

    static void onInterrupt(uc_engine*, uint32_t intno, void* user)
    {
        Impl& d = *static_cast<Impl*>(user);
        d.lastInterrupt = static_cast<int>(intno);
        d.requestStop();
    }

    static bool onInvalid(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user)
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

    // Handlers the image has for faults and unexpected exceptions, its kernel's assertion: entering
    // one ends the run, since on the board it would spin there for ever.
    void trap(uint32_t a)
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
        if (name.find("vPortAssertFailed") != std::string::npos)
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
        if (name == "Default_Handler")
        {
            d.faultPlain("unexpected exception " + std::to_string(e) + " (IRQn " + std::to_string(e - 16) +
                         "): Default_Handler entered");
            return;
        }
        d.faultPlain("CPU fault: " + name + " entered (exception " + std::to_string(e) + ")");
    }

    // ---- Peripheral windows -------------------------------------------------------------------------

    // Unicorn must not be stopped from inside a memory access (it would re-execute the block from
    // its start): interrupts a register access made takeable come in at the next block.
    void afterRegisterAccess()
    {
        // The access may have scheduled an event (a timer started, a transfer begun).
        eventDue = std::min(eventDue, cpu::nextEventCycle());
        syncMasks();
        if (cpu::takeable() >= 0)
        {
            stopAtNextBlock = true;
        }
    }

    void registerFault(const char* what, uint32_t address)
    {
        recordFault(what, true, address);
        stopAtNextBlock = true;
    }

    static uint64_t mmioRead(uc_engine*, uint64_t offset, unsigned size, void* user)
    {
        auto* w = static_cast<std::pair<Impl*, uint32_t>*>(user);
        Impl& d = *w->first;
        const uint32_t address = w->second + static_cast<uint32_t>(offset);
        uint32_t v = 0;
        if (!cpu::busRead(address & ~3u, v))
        {
            d.registerFault("bus fault: no peripheral serves a read at", address);
            return 0;
        }
        d.afterRegisterAccess();
        const unsigned shift = (address & 3u) * 8u;
        return size >= 4 ? v : (v >> shift) & ((1u << (size * 8u)) - 1u);
    }

    static void mmioWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user)
    {
        auto* w = static_cast<std::pair<Impl*, uint32_t>*>(user);
        Impl& d = *w->first;
        const uint32_t address = w->second + static_cast<uint32_t>(offset);
        uint32_t v = static_cast<uint32_t>(value);
        if (size < 4)
        {
            // A narrow store changes only its bytes of the register.
            uint32_t* cell = cellOf(address & ~3u);
            const unsigned shift = (address & 3u) * 8u;
            const uint32_t mask = ((1u << (size * 8u)) - 1u) << shift;
            v = ((cell != nullptr ? *cell : 0u) & ~mask) | ((v << shift) & mask);
        }
        if (!cpu::busWrite(address & ~3u, v))
        {
            d.registerFault("bus fault: no peripheral serves a write at", address);
            return;
        }
        d.afterRegisterAccess();
    }

    static uint32_t* cellOf(uint32_t address)
    {
        // Only for merging narrow stores; a missing block is reported by the write itself. The
        // System Control Space keeps its state in its model, not in the mirror: a narrow store there
        // takes the other bytes as 0 (the firmware writes its registers as whole words).
        return address >= 0xE000E000u && address < 0xE000F000u ? nullptr : mirrorWord(address);
    }

    // ---- Exceptions -----------------------------------------------------------------------------------

    void enter(int e)
    {
        const uint32_t control = rd(UC_ARM_REG_CONTROL);
        const uint32_t xpsr = rd(UC_ARM_REG_XPSR);
        const uint32_t returnAddress = rd(UC_ARM_REG_PC) & ~1u;
        const bool handlerMode = cpu::activeCount() > 0;
        const bool onPsp = !handlerMode && (control & kControlSpsel) != 0;
        const bool fpFrame = (control & kControlFpca) != 0;
        const uint32_t sp = onPsp ? rd(UC_ARM_REG_PSP) : rd(UC_ARM_REG_MSP);
        const uint32_t frameSize = fpFrame ? 0x68u : 0x20u;
        const bool forceAlign = (mirrorWord(kCcr) != nullptr && (*mirrorWord(kCcr) & kCcrStkAlign) != 0);
        const bool realign = forceAlign && (sp & 4u) != 0;
        const uint32_t frame = (sp - frameSize) & (forceAlign ? ~7u : ~3u);

        const uint32_t basic[8] = {rd(UC_ARM_REG_R0),  rd(UC_ARM_REG_R1),
                                   rd(UC_ARM_REG_R2),  rd(UC_ARM_REG_R3),
                                   rd(UC_ARM_REG_R12), rd(UC_ARM_REG_LR),
                                   returnAddress,      (xpsr & ~kXpsrAlign) | (realign ? kXpsrAlign : 0u)};
        for (unsigned i = 0; i < 8; ++i)
        {
            putWord(frame + 4 * i, basic[i]);
        }
        if (fpFrame)
        {
            // Lazy preservation done eagerly: the frame holds what the lazy one would once touched.
            for (unsigned i = 0; i < 16; ++i)
            {
                putWord(frame + 0x20 + 4 * i, rd(UC_ARM_REG_S0 + static_cast<int>(i)));
            }
            putWord(frame + 0x60, rd(UC_ARM_REG_FPSCR));
            putWord(frame + 0x64, 0);
        }
        if (!fault.empty())
        {
            fault = "stacking failed (" + fault + ")";
            return;
        }
        wr(onPsp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, frame);

        uint32_t excReturn = handlerMode ? 0xFFFFFFF1u : (onPsp ? 0xFFFFFFFDu : 0xFFFFFFF9u);
        if (fpFrame)
        {
            excReturn &= ~0x10u;
        }
        // Handler mode runs on the main stack with no FPU context of its own yet.
        wr(UC_ARM_REG_CONTROL, control & ~(kControlSpsel | kControlFpca));
        wr(UC_ARM_REG_LR, excReturn);
        wr(UC_ARM_REG_XPSR,
           (xpsr & ~(kXpsrIpsr | kXpsrIt | kXpsrAlign)) | kXpsrThumb | static_cast<uint32_t>(e));
        const uint32_t vtor = mirrorWord(kVtor) != nullptr ? *mirrorWord(kVtor) & 0xFFFFFF80u : 0u;
        const uint32_t vector = word(vtor + 4u * static_cast<uint32_t>(e));
        if ((vector & 1u) == 0)
        {
            faultPlain("vector " + std::to_string(e) + " is not a Thumb address");
            return;
        }
        wr(UC_ARM_REG_PC, vector); // bit 0 keeps Unicorn's Thumb state
        cpu::entered(e);
        cpu::advance(kEntryCycles);
    }

    void exceptionReturn()
    {
        const uint32_t excReturn = rd(UC_ARM_REG_PC) | 1u;
        const uint32_t kind = excReturn & 0xFu;
        const bool valid =
            (excReturn & 0xFFFFFFE0u) == 0xFFFFFFE0u && (kind == 1u || kind == 9u || kind == 0xDu);
        const int e = cpu::activeException();
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08" PRIX32, excReturn);
        if (!valid)
        {
            faultPlain(std::string("usage fault: bad EXC_RETURN ") + hex);
            return;
        }
        if (e == 0)
        {
            faultPlain(std::string("usage fault: exception return ") + hex + " in thread mode");
            return;
        }
        cpu::returned(e);
        const bool toThread = kind != 1u;
        if (toThread != (cpu::activeCount() == 0))
        {
            faultPlain(std::string("usage fault: EXC_RETURN ") + hex +
                       (toThread ? " returns to thread mode with exceptions active"
                                 : " returns to handler mode with no exception active"));
            return;
        }
        const bool onPsp = kind == 0xDu;
        const bool fpFrame = (excReturn & 0x10u) == 0;
        const uint32_t xpsrNow = rd(UC_ARM_REG_XPSR);
        const int resumed = cpu::activeException();
        // Mode first, then the stack that mode selects.
        wr(UC_ARM_REG_XPSR, (xpsrNow & ~kXpsrIpsr) | static_cast<uint32_t>(resumed));
        uint32_t control = rd(UC_ARM_REG_CONTROL);
        control = onPsp ? (control | kControlSpsel) : (control & ~kControlSpsel);
        control = fpFrame ? (control | kControlFpca) : (control & ~kControlFpca);
        wr(UC_ARM_REG_CONTROL, control);
        const uint32_t frame = onPsp ? rd(UC_ARM_REG_PSP) : rd(UC_ARM_REG_MSP);
        uint32_t f[8];
        for (unsigned i = 0; i < 8; ++i)
        {
            f[i] = word(frame + 4 * i);
        }
        if (!fault.empty())
        {
            fault = "unstacking failed (" + fault + ")";
            return;
        }
        const int regs[6] = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                             UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
        for (unsigned i = 0; i < 6; ++i)
        {
            wr(regs[i], f[i]);
        }
        uint32_t sp = frame + (fpFrame ? 0x68u : 0x20u);
        if (fpFrame)
        {
            for (unsigned i = 0; i < 16; ++i)
            {
                wr(UC_ARM_REG_S0 + static_cast<int>(i), word(frame + 0x20 + 4 * i));
            }
            wr(UC_ARM_REG_FPSCR, word(frame + 0x60));
        }
        if ((f[7] & kXpsrAlign) != 0)
        {
            sp |= 4u;
        }
        wr(onPsp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, sp);
        if ((f[7] & kXpsrThumb) == 0)
        {
            faultPlain("usage fault: the stacked xPSR returns to ARM state (T bit clear)");
            return;
        }
        wr(UC_ARM_REG_XPSR, (f[7] & ~(kXpsrIpsr | kXpsrAlign)) | static_cast<uint32_t>(resumed));
        wr(UC_ARM_REG_PC, f[6] | 1u); // bit 0 keeps Unicorn's Thumb state
        cpu::advance(kReturnCycles);
    }

    // ---- Semihosting --------------------------------------------------------------------------------

    void semihosting()
    {
        const uint32_t op = rd(UC_ARM_REG_R0);
        const uint32_t arg = rd(UC_ARM_REG_R1);
        uint32_t result = 0;
        switch (op)
        {
        case kSysWritec:
        {
            uint8_t c = 0;
            m.readMemory(arg, &c, 1);
            std::fputc(c, stdout);
            break;
        }
        case kSysWrite0:
            for (uint32_t a = arg;; ++a)
            {
                uint8_t c = 0;
                if (!m.readMemory(a, &c, 1) || c == 0)
                {
                    break;
                }
                std::fputc(c, stdout);
            }
            break;
        case kSysWrite:
        {
            const uint32_t handle = word(arg);
            const uint32_t buffer = word(arg + 4);
            const uint32_t length = word(arg + 8);
            std::FILE* out = handle == 2 ? stderr : stdout;
            uint32_t written = 0;
            for (; written < length; ++written)
            {
                uint8_t c = 0;
                if (!m.readMemory(buffer + written, &c, 1))
                {
                    break;
                }
                std::fputc(c, out);
            }
            result = length - written; // bytes not written
            break;
        }
        case kSysClock:
            result = static_cast<uint32_t>(nowMs() / 10u);
            break;
        case kSysTime:
            result = static_cast<uint32_t>(nowMs() / 1000u);
            break;
        case kSysErrno:
            result = 0;
            break;
        case kSysExit:
        case kSysExitExtended:
        {
            uint32_t reason = arg;
            uint32_t code = 0;
            if (op == kSysExitExtended)
            {
                reason = word(arg);
                code = word(arg + 4);
            }
            std::fflush(stdout);
            endRun(reason == kAdpApplicationExit ? static_cast<int>(code & 0xFFu) : 1);
        }
        default:
            result = 0xFFFFFFFFu;
            break;
        }
        wr(UC_ARM_REG_R0, result);
    }

    // ---- The run loop -----------------------------------------------------------------------------

    void noteFrames()
    {
        const uint64_t frames = ltdcStats().frames;
        if (frames != framesSeen)
        {
            const uint64_t busy = now() - idleCycles;
            if (framesSeen != 0)
            {
                busyPerFrame.push_back(busy - busyAtFrameStart);
                frameStarts.push_back(frameStartCycle);
                frameStartMs.push_back(frameStartMillisecond);
            }
            busyAtFrameStart = busy;
            frameStartCycle = now();
            frameStartMillisecond = nowMs();
            framesSeen = frames;
        }
    }

    // Takes every exception that may preempt now (tail-chained, most urgent first).
    void deliver()
    {
        cpu::runDueEvents();
        syncMasks();
        for (int e = cpu::takeable(); e >= 0 && fault.empty(); e = cpu::takeable())
        {
            enter(e);
            cpu::runDueEvents();
        }
    }

    // Lets virtual time jump to the next event (idle loop, WFI).
    void sleepUntilEvent()
    {
        const uint64_t next = cpu::nextEventCycle();
        if (next == std::numeric_limits<uint64_t>::max())
        {
            faultPlain("the core waits for an interrupt, but no event is scheduled and none is pending: "
                       "the firmware would hang here");
            return;
        }
        if (next > now())
        {
            idleCycles += next - now();
            cpu::advance(next - now());
        }
    }

    // One slice: exceptions first, then instructions until the next event, a stop, an exception, WFI.
    void turn()
    {
        deliver();
        if (!fault.empty())
        {
            endWithFault();
        }
        stopRequested = false;
        idleReached = false;
        lastInterrupt = -1;
        eventDue = cpu::nextEventCycle();
        sliceEnd = now() + kMaxSliceCycles;
        const uint32_t pc = rd(UC_ARM_REG_PC);
        const uc_err err = uc_emu_start(m.uc_, pc | 1u, 0, 0, 0);
        if (!fault.empty())
        {
            endWithFault();
        }
        if (err != UC_ERR_OK)
        {
            char msg[160];
            std::snprintf(msg, sizeof msg, "%s",
                          err == UC_ERR_INSN_INVALID ? "usage fault: undefined instruction"
                                                     : uc_strerror(err));
            faultPlain(msg);
            endWithFault();
        }
        noteFrames();
        if (lastInterrupt >= 0)
        {
            handleInterrupt();
        }
        else if (idleReached)
        {
            syncMasks();
            cpu::runDueEvents();
            if (cpu::takeable() < 0)
            {
                sleepUntilEvent();
            }
        }
        else if (!stopRequested)
        {
            // Unicorn halts on WFI and WFE with the PC after the instruction.
            const uint32_t after = rd(UC_ARM_REG_PC);
            uint16_t hw = 0;
            m.readMemory(after - 2, &hw, 2);
            syncMasks();
            cpu::runDueEvents();
            if ((hw == 0xBF30u || hw == 0xBF20u) && cpu::takeable() < 0)
            {
                sleepUntilEvent();
            }
        }
        if (!fault.empty())
        {
            endWithFault();
        }
        cpu::runDueEvents();
    }

    void handleInterrupt()
    {
        switch (static_cast<uint32_t>(lastInterrupt))
        {
        case kIntSvc:
            // SVCall is taken at once; one that cannot preempt what runs escalates to HardFault.
            syncMasks();
            if (!cpu::canPreempt(11))
            {
                faultPlain("SVC executed where SVCall cannot preempt (HardFault on the chip)");
                return;
            }
            cpu::pend(11);
            return;
        case kIntExcReturn:
            exceptionReturn();
            return;
        case kIntBkpt:
        {
            const uint32_t pc = rd(UC_ARM_REG_PC);
            uint16_t hw = 0;
            m.readMemory(pc, &hw, 2);
            if (hw == 0xBEABu)
            {
                wr(UC_ARM_REG_PC, (pc + 2) | 1u);
                semihosting();
                return;
            }
            faultPlain("breakpoint instruction executed with no debugger attached");
            return;
        }
        case kIntUndef:
            faultPlain("usage fault: undefined instruction");
            return;
        default:
            faultPlain("CPU exception " + std::to_string(lastInterrupt) + " (not modelled)");
            return;
        }
    }
};

// ---- Machine ------------------------------------------------------------------------------------------

Machine::Machine(const Image& image, const MachineOptions& options)
    : image_(image), options_(options), impl_(std::make_unique<Impl>(*this))
{
    Impl& d = *impl_;
    auto check = [](uc_err e, const char* what)
    {
        if (e != UC_ERR_OK)
        {
            std::fprintf(stderr, "tarnwick-emu: %s: %s\n", what, uc_strerror(e));
            std::_Exit(1);
        }
    };
    check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_), "uc_open");
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), "Cortex-M4 model");

    d.flash = static_cast<uint8_t*>(pageAligned(kFlash.size, 0xFF)); // erased flash reads as ones
    d.sram = static_cast<uint8_t*>(pageAligned(kSram.size, 0));
    d.ccm = static_cast<uint8_t*>(pageAligned(kCcm.size, 0));
    check(uc_mem_map_ptr(uc_, kFlash.base, kFlash.size, UC_PROT_READ | UC_PROT_EXEC, d.flash), "map flash");
    check(uc_mem_map_ptr(uc_, 0, kFlash.size, UC_PROT_READ | UC_PROT_EXEC, d.flash), "map flash alias");
    check(uc_mem_map_ptr(uc_, kSram.base, kSram.size, UC_PROT_ALL, d.sram), "map SRAM");
    // CCM is on the data bus only: the core cannot fetch instructions from it.
    check(uc_mem_map_ptr(uc_, kCcm.base, kCcm.size, UC_PROT_READ | UC_PROT_WRITE, d.ccm), "map CCM");
    d.sdram = busMemory(kSdramBase, kSdramSize, "emulator");
    if (d.sdram == nullptr)
    {
        std::fprintf(stderr, "tarnwick-emu: the SDRAM's host mapping at 0xD0000000 is not available\n");
        std::_Exit(1);
    }
    check(uc_mem_map_ptr(uc_, kSdramBase, kSdramSize, UC_PROT_ALL, d.sdram), "map SDRAM");
    for (const Window& w : kWindows)
    {
        auto* user = new std::pair<Impl*, uint32_t>(&d, w.base); // lives as long as the engine
        check(uc_mmio_map(uc_, w.base, w.size, Impl::mmioRead, user, Impl::mmioWrite, user),
              "map peripherals");
    }
    cpu::setMemoryResolver([this](uint32_t address, uint32_t length)
                           { return hostPointer(address, length); });

    for (const Segment& s : image.segments)
    {
        if (!writeMemory(s.address, s.bytes.data(), static_cast<uint32_t>(s.bytes.size())))
        {
            std::fprintf(stderr, "tarnwick-emu: %s: segment at 0x%08" PRIX32 " cannot be loaded\n",
                         image.path.c_str(), s.address);
            std::_Exit(2);
        }
    }

    uc_hook h;
    check(uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(Impl::onBlock), &d, 1, 0),
          "block hook");
    check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(Impl::onInterrupt), &d, 1, 0),
          "interrupt hook");
    check(uc_hook_add(uc_, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(Impl::onInvalid), &d, 1, 0),
          "memory hook");

    if (const Symbol* idle = image.findFunctionContaining("idleTaskEntry"))
    {
        d.idleLo = idle->address;
        d.idleHi = idle->address + std::max<uint32_t>(idle->size, 2);
    }
    for (const char* name : {"HardFault_Handler", "MemManage_Handler", "BusFault_Handler",
                             "UsageFault_Handler", "Default_Handler", "vPortAssertFailed",
                             "vApplicationStackOverflowHook", "vApplicationMallocFailedHook"})
    {
        if (const Symbol* s = image.find(name))
        {
            d.mark(s->address, Impl::kMarkTrap);
        }
    }
    if (options.cpuOnly)
    {
        const Symbol* flag = image.find("disableBlitter");
        const Symbol* mainFn = image.find("main");
        if (flag == nullptr || mainFn == nullptr)
        {
            std::fprintf(stderr,
                         "tarnwick-emu: --cpu-only: the image has no disableBlitter or main symbol\n");
            std::_Exit(2);
        }
        d.disableBlitterAddress = flag->address;
        d.cpuOnlyPending = true;
        d.mark(mainFn->address, Impl::kMarkMain);
    }
    // Every instruction in the image that can lower PRIMASK or BASEPRI: CPSIE, MSR PRIMASK/BASEPRI.
    for (const Segment& s : image.segments)
    {
        if (!s.executable)
        {
            continue;
        }
        for (size_t o = 0; o + 1 < s.bytes.size(); o += 2)
        {
            const uint16_t hw = static_cast<uint16_t>(s.bytes[o] | (s.bytes[o + 1] << 8));
            bool lowers = hw == 0xB662u || hw == 0xB661u || hw == 0xB663u;
            if (!lowers && (hw & 0xFFF0u) == 0xF380u && o + 3 < s.bytes.size())
            {
                const uint16_t hw2 = static_cast<uint16_t>(s.bytes[o + 2] | (s.bytes[o + 3] << 8));
                const uint32_t sysm = hw2 & 0xFFu;
                lowers = (hw2 & 0xFF00u) == 0x8800u && (sysm == 0x10u || sysm == 0x11u || sysm == 0x13u);
            }
            if (lowers)
            {
                d.mark(s.address + static_cast<uint32_t>(o), Impl::kMarkLowersMask);
            }
        }
    }

    // Reset: the main stack pointer and the reset vector from the table at address 0.
    uint32_t initialSp = 0;
    uint32_t resetVector = 0;
    readMemory(0, &initialSp, 4);
    readMemory(4, &resetVector, 4);
    if ((resetVector & 1u) == 0 || resetVector == 0xFFFFFFFFu)
    {
        std::fprintf(stderr, "tarnwick-emu: %s: no Thumb reset vector at 0x08000004 (0x%08" PRIX32 ")\n",
                     image.path.c_str(), resetVector);
        std::_Exit(2);
    }
    d.wr(UC_ARM_REG_MSP, initialSp);
    d.wr(UC_ARM_REG_SP, initialSp);
    d.wr(UC_ARM_REG_LR, 0xFFFFFFFFu);
    d.wr(UC_ARM_REG_PC, resetVector);
}

Machine::~Machine()
{
    if (uc_ != nullptr)
    {
        uc_close(uc_);
    }
    std::free(impl_->flash);
    std::free(impl_->sram);
    std::free(impl_->ccm);
}

uint8_t* Machine::hostPointer(uint32_t address, uint32_t length)
{
    const uint64_t end = static_cast<uint64_t>(address) + length;
    auto in = [&](uint32_t base, uint32_t size)
    { return address >= base && end <= static_cast<uint64_t>(base) + size; };
    Impl& d = *impl_;
    if (in(kFlash.base, kFlash.size))
    {
        return d.flash + (address - kFlash.base);
    }
    if (in(0, kFlash.size))
    {
        return d.flash + address;
    }
    if (in(kSram.base, kSram.size))
    {
        return d.sram + (address - kSram.base);
    }
    if (in(kCcm.base, kCcm.size))
    {
        return d.ccm + (address - kCcm.base);
    }
    if (in(kSdramBase, kSdramSize))
    {
        return d.sdram + (address - kSdramBase);
    }
    return nullptr;
}

bool Machine::readMemory(uint32_t address, void* out, uint32_t length)
{
    if (const uint8_t* p = hostPointer(address, length))
    {
        std::memcpy(out, p, length);
        return true;
    }
    return false;
}

bool Machine::writeMemory(uint32_t address, const void* data, uint32_t length)
{
    if (uint8_t* p = hostPointer(address, length))
    {
        std::memcpy(p, data, length);
        if (address < kSram.base + kSram.size)
        {
            // Code may live there: drop what Unicorn translated from the old bytes.
            uc_ctl_remove_cache(uc_, address, static_cast<uint64_t>(address) + length);
        }
        return true;
    }
    return false;
}

uint32_t Machine::reg(int ucRegister)
{
    return impl_->rd(ucRegister);
}

void Machine::setReg(int ucRegister, uint32_t value)
{
    impl_->wr(ucRegister, value);
}

void Machine::run()
{
    for (;;)
    {
        impl_->turn();
    }
}

StopReason Machine::runUntil(uint64_t maxInstructions, const std::function<bool()>& shouldHalt)
{
    Impl& d = *impl_;
    const uint64_t start = instructions_;
    d.instructionLimit =
        maxInstructions == 0 ? std::numeric_limits<uint64_t>::max() : instructions_ + maxInstructions;
    StopReason why = StopReason::None;
    while (why == StopReason::None)
    {
        d.turn();
        if (maxInstructions != 0 && instructions_ - start >= maxInstructions)
        {
            why = StopReason::Step;
        }
        else if (shouldHalt && shouldHalt())
        {
            why = StopReason::Interrupt;
        }
    }
    d.instructionLimit = std::numeric_limits<uint64_t>::max();
    return why;
}

void Machine::stopAtNextBlock()
{
    impl_->stopAtNextBlock = true;
}

void Machine::printStats(std::FILE* out) const
{
    const Impl& d = *impl_;
    std::fprintf(out, "instructions: %" PRIu64 "\n", instructions_);
    std::fprintf(out, "cycles: %" PRIu64 " (busy %" PRIu64 ", idle %" PRIu64 ")\n", now(),
                 now() - d.idleCycles, d.idleCycles);
    if (d.busyPerFrame.empty())
    {
        std::fprintf(out, "busy cycles per frame: no complete frame\n");
        return;
    }
    std::vector<uint64_t> sorted = d.busyPerFrame;
    std::sort(sorted.begin(), sorted.end());
    std::fprintf(out,
                 "busy cycles per frame: min %" PRIu64 " / median %" PRIu64 " / max %" PRIu64
                 " over %zu frames\n",
                 sorted.front(), sorted[sorted.size() / 2], sorted.back(), sorted.size());
    std::fprintf(out, "busy cycles of the first frame: %" PRIu64 "\n", d.busyPerFrame.front());
    printMcuLoad(out);
    printStackUse(out);
    if (!options_.frameStats)
    {
        return;
    }
    for (size_t i = 0; i < d.busyPerFrame.size(); ++i)
    {
        // The next frame's start ends this one; the last one ends where the run did.
        const uint64_t start = d.frameStarts[i];
        const uint64_t end = i + 1 < d.frameStarts.size() ? d.frameStarts[i + 1] : d.frameStartCycle;
        const double period = end > start ? static_cast<double>(end - start) : 1.0;
        std::fprintf(out, "frame %zu at %" PRIu64 " ms: busy %" PRIu64 " cycles, %.1f %% of its period\n",
                     i + 1, d.frameStartMs[i], d.busyPerFrame[i],
                     100.0 * static_cast<double>(d.busyPerFrame[i]) / period);
    }
}

void Machine::printStackUse(std::FILE* out) const
{
    // The kernel fills each task's stack with 0xA5 when it creates the task; the words at the far
    // end that still hold it were never used. Task records are read as a debugger reads them.
    uint32_t stackAt = 0;
    uint32_t depthAt = 0;
    uint32_t nameAt = 0;
    const bool layout = memberOffset(image_.path, {"tskTaskControlBlock", "stack"}, stackAt) &&
                        memberOffset(image_.path, {"tskTaskControlBlock", "stackDepth"}, depthAt) &&
                        memberOffset(image_.path, {"tskTaskControlBlock", "name"}, nameAt);
    auto* self = const_cast<Machine*>(this);
    std::string line;
    for (const char* handle : {"defaultTaskHandle", "twkernel::(anonymous namespace)::idleTask"})
    {
        const Symbol* h = image_.find(handle);
        uint32_t tcb = 0;
        uint32_t stack = 0;
        uint16_t depth = 0;
        char name[17] = {};
        if (!layout || h == nullptr || !self->readMemory(h->address, &tcb, 4) || tcb == 0 ||
            !self->readMemory(tcb + stackAt, &stack, 4) || !self->readMemory(tcb + depthAt, &depth, 2) ||
            !self->readMemory(tcb + nameAt, name, 16))
        {
            continue;
        }
        const uint8_t* p = self->hostPointer(stack, depth * 4u);
        uint32_t unused = 0;
        while (p != nullptr && unused < depth * 4u && p[unused] == 0xA5u)
        {
            ++unused;
        }
        char part[96];
        std::snprintf(part, sizeof part, "%s\"%s\" %u of %u words never used", line.empty() ? "" : ", ", name,
                      static_cast<unsigned>(unused / 4u), static_cast<unsigned>(depth));
        line += part;
    }
    std::fprintf(out, "stack high-water: %s\n",
                 line.empty() ? "not available (the image has no debug information for it)" : line.c_str());
}

void Machine::printMcuLoad(std::FILE* out) const
{
    // The firmware's own figure: HAL::instance->mcuLoadPct, found as a debugger finds it.
    const Symbol* instance = image_.find("tw::HAL::instance");
    uint32_t offset = 0;
    uint32_t hal = 0;
    uint8_t load = 0;
    auto* self = const_cast<Machine*>(this);
    if (instance == nullptr || !memberOffset(image_.path, {"tw", "HAL", "mcuLoadPct"}, offset) ||
        !self->readMemory(instance->address, &hal, 4) || hal == 0 ||
        !self->readMemory(hal + offset, &load, 1))
    {
        std::fprintf(out, "MCU load (firmware): not available (the image has no debug information for it)\n");
        return;
    }
    std::fprintf(out, "MCU load (firmware): %u %%\n", static_cast<unsigned>(load));
}
// ---- Snapshots -----------------------------------------------------------------------------------------

void Machine::saveBookkeeping(StateWriter& w) const
{
    const Impl& d = *impl_;
    w.u64(instructions_);
    w.u64(d.idleCycles);
    w.boolean(d.cpuOnlyPending);
    w.boolean(d.stopAtNextBlock);
    w.u64(d.framesSeen);
    w.u64(d.busyAtFrameStart);
    w.u64(d.frameStartCycle);
    w.u64(d.frameStartMillisecond);
    w.u64(d.busyPerFrame.size());
    for (size_t i = 0; i < d.busyPerFrame.size(); ++i)
    {
        w.u64(d.busyPerFrame[i]);
        w.u64(d.frameStarts[i]);
        w.u64(d.frameStartMs[i]);
    }
}

void Machine::restoreBookkeeping(StateReader& r)
{
    Impl& d = *impl_;
    const uint64_t instructions = r.u64();
    const uint64_t idle = r.u64();
    const bool cpuOnlyPending = r.boolean();
    const bool stopAtNextBlock = r.boolean();
    const uint64_t framesSeen = r.u64();
    const uint64_t busyAtFrameStart = r.u64();
    const uint64_t frameStartCycle = r.u64();
    const uint64_t frameStartMs = r.u64();
    const uint64_t frames = r.u64();
    // Three figures a frame, each 8 bytes, and never more frames than vertical syncs seen.
    if (frames > framesSeen || frames > (1u << 24))
    {
        r.fail("more frame figures than frames");
    }
    if (cpuOnlyPending && !options_.cpuOnly)
    {
        r.fail("saved with --cpu-only pending, loaded without --cpu-only");
    }
    std::vector<uint64_t> busy, starts, startMs;
    for (uint64_t i = 0; i < frames; ++i)
    {
        busy.push_back(r.u64());
        starts.push_back(r.u64());
        startMs.push_back(r.u64());
    }
    instructions_ = instructions;
    d.idleCycles = idle;
    d.cpuOnlyPending = cpuOnlyPending;
    d.stopAtNextBlock = stopAtNextBlock;
    d.framesSeen = framesSeen;
    d.busyAtFrameStart = busyAtFrameStart;
    d.frameStartCycle = frameStartCycle;
    d.frameStartMillisecond = frameStartMs;
    d.busyPerFrame = std::move(busy);
    d.frameStarts = std::move(starts);
    d.frameStartMs = std::move(startMs);
}
} // namespace vboard::arm
