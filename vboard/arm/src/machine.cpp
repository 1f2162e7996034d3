// The emulated machine built from a board image: the engine, the image loaded, the marks on its
// code, the reset; its registers and saved state; the figures of --stats.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine_impl.hpp"
#include "vboard/arm/dwarf.hpp"
#include "vboard/chip.hpp"
#include "vboard/firmware.hpp"
#include "vboard/sdram_bus.hpp"

namespace vboard::arm
{
using chip::kSdram;

Machine::Machine(const Image& image, const MachineOptions& options, vboard::Machine& core)
    : image_(image), options_(options), core_(core), impl_(std::make_unique<Impl>(*this))
{
    vboard::Machine::Use use(core_);
    Impl& d = *impl_;
    auto check = ucCheck;
    check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_), "uc_open");
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), "Cortex-M4 model");
    d.mapMemory();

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
    // The cycle model: SDRAM accesses by the core, flash data reads through the ART's data cache
    // (their memory hooks come with the image's first access to a peripheral or to SDRAM).
    sdram::enable();
    d.timer.flash.configure(0);

    if (const Symbol* current = image.find(firmware::kCurrentTask))
    {
        d.currentTcbAddress = current->address;
    }
    if (const Symbol* idle = image.findFunctionContaining(firmware::kIdleTaskEntry))
    {
        d.idleLo = idle->address;
        d.idleHi = idle->address + std::max<uint32_t>(idle->size, 2);
    }
    for (const char* name : firmware::kTrapFunctions)
    {
        if (const Symbol* s = image.find(name))
        {
            d.mark(s->address, Impl::kMarkTrap);
        }
    }
    if (options.cpuOnly)
    {
        const Symbol* flag = image.find(firmware::kDisableBlitter);
        const Symbol* mainFn = image.find(firmware::kMain);
        if (flag == nullptr || mainFn == nullptr)
        {
            const std::string error = firmware::missingSymbol(
                flag == nullptr ? firmware::kDisableBlitter : firmware::kMain, "--cpu-only");
            std::fprintf(stderr, "tarnwick-emu: %s: %s\n", image.path.c_str(), error.c_str());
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
    freePageAligned(impl_->flash, kFlash.size);
    freePageAligned(impl_->sram, kSram.size);
    freePageAligned(impl_->ccm, kCcm.size);
    freePageAligned(impl_->sdram, kSdram.size);
}

uint32_t Machine::reg(int ucRegister)
{
    return impl_->rd(ucRegister);
}

void Machine::setReg(int ucRegister, uint32_t value)
{
    impl_->wr(ucRegister, value);
}

namespace
{
constexpr uint32_t kCpuVersion = 1;

// The cycle model's state between blocks (timing.hpp): the flash accelerator's caches and prefetch,
// the flow into the next block, divides still to price, lazy FP stacking, a return still to price.
constexpr uint32_t kTimerVersion = 1;

void saveTimer(StateWriter& w, const timing::CoreTimer& t)
{
    w.beginSection("cycle-model", kTimerVersion);
    const timing::FlashAccelerator& f = t.flash;
    w.u32(f.acr);
    for (uint32_t tag : f.iTags)
    {
        w.u32(tag);
    }
    for (uint32_t tag : f.dTags)
    {
        w.u32(tag);
    }
    w.u32(f.iNext);
    w.u32(f.dNext);
    w.u64(f.iEpoch);
    w.u32(f.prefetchedLine);
    w.u32(f.lastLineCycles);
    w.u64(f.instructionMisses);
    w.u64(f.dataMisses);
    w.u32(t.nextSequential);
    w.boolean(t.lastIndirect);
    for (const timing::Divide& v : t.pending)
    {
        w.u8(v.rd);
        w.boolean(v.readable);
    }
    w.u8(t.pendingDivides);
    w.boolean(t.lazyFp);
    w.u32(t.fpStackedLevels);
    w.boolean(t.returnPending);
    w.u32(t.returnExtra);
    w.endSection();
}

void restoreTimer(StateReader& r, timing::CoreTimer& t)
{
    r.beginSection("cycle-model", kTimerVersion, kTimerVersion);
    timing::FlashAccelerator& f = t.flash;
    const uint32_t acr = r.u32();
    f.configure(acr | (1u << 11) | (1u << 12)); // enables and latency; both caches emptied
    f.acr = acr;
    const uint32_t lines = static_cast<uint32_t>(f.inInstructionCache.size());
    for (uint32_t& tag : f.iTags)
    {
        tag = r.u32();
        if (tag >= lines)
        {
            r.fail("an instruction cache line outside flash");
        }
        f.inInstructionCache[tag] = tag != 0 ? 1 : 0;
    }
    for (uint32_t& tag : f.dTags)
    {
        tag = r.u32();
    }
    f.iNext = r.u32();
    f.dNext = r.u32();
    if (f.iNext >= timing::FlashAccelerator::kInstructionLines ||
        f.dNext >= timing::FlashAccelerator::kDataLines)
    {
        r.fail("a cache's next line past its end");
    }
    f.iEpoch = r.u64();
    f.prefetchedLine = r.u32();
    f.lastLineCycles = r.u32();
    f.instructionMisses = r.u64();
    f.dataMisses = r.u64();
    t.nextSequential = r.u32();
    t.lastIndirect = r.boolean();
    for (timing::Divide& v : t.pending)
    {
        v.rd = r.u8();
        v.readable = r.boolean();
        if (v.rd > 15)
        {
            r.fail("a divide into a register it cannot write");
        }
    }
    t.pendingDivides = r.u8();
    if (t.pendingDivides > timing::BlockCost::kMaxDivides)
    {
        r.fail("more divides pending than a block holds");
    }
    t.lazyFp = r.boolean();
    t.fpStackedLevels = r.u32();
    t.returnPending = r.boolean();
    t.returnExtra = r.u32();
    r.endSection();
}

// Saved and restored in this order: the mode (xPSR, CONTROL) before the stack pointers it selects
// between; SP itself is the banked one and is checked after the restore, not written.
const int kSavedRegisters[] = {UC_ARM_REG_XPSR,    UC_ARM_REG_CONTROL, UC_ARM_REG_MSP,       UC_ARM_REG_PSP,
                               UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI, UC_ARM_REG_FAULTMASK, UC_ARM_REG_R0,
                               UC_ARM_REG_R1,      UC_ARM_REG_R2,      UC_ARM_REG_R3,        UC_ARM_REG_R4,
                               UC_ARM_REG_R5,      UC_ARM_REG_R6,      UC_ARM_REG_R7,        UC_ARM_REG_R8,
                               UC_ARM_REG_R9,      UC_ARM_REG_R10,     UC_ARM_REG_R11,       UC_ARM_REG_R12,
                               UC_ARM_REG_LR,      UC_ARM_REG_PC,      UC_ARM_REG_FPSCR};
constexpr size_t kSavedRegisterCount = sizeof kSavedRegisters / sizeof kSavedRegisters[0];
constexpr int kFpuDoubles = 16; // S0..S31 as D0..D15
constexpr uint64_t kMaxFrames = 1u << 24;
} // namespace

void Machine::save(StateWriter& w) const
{
    const Impl& d = *impl_;
    w.beginSection("cpu", kCpuVersion);
    uint32_t words[kSavedRegisterCount];
    for (size_t i = 0; i < kSavedRegisterCount; ++i)
    {
        words[i] = d.rd(kSavedRegisters[i]);
    }
    w.words(words, kSavedRegisterCount);
    w.u32(d.rd(UC_ARM_REG_SP));
    for (int i = 0; i < kFpuDoubles; ++i)
    {
        uint64_t v = 0;
        uc_reg_read(uc_, UC_ARM_REG_D0 + i, &v);
        w.u64(v);
    }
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
    w.endSection();
    saveTimer(w, d.timer);
}

void Machine::restore(StateReader& r)
{
    Impl& d = *impl_;
    // Everything is read and checked before any of it is applied.
    r.beginSection("cpu", kCpuVersion, kCpuVersion);
    uint32_t words[kSavedRegisterCount];
    r.words(words, kSavedRegisterCount);
    const uint32_t sp = r.u32();
    uint64_t doubles[kFpuDoubles];
    for (uint64_t& v : doubles)
    {
        v = r.u64();
    }
    const uint64_t instructions = r.u64();
    const uint64_t idle = r.u64();
    const bool cpuOnlyPending = r.boolean();
    const bool stopAtNextBlock = r.boolean();
    const uint64_t framesSeen = r.u64();
    const uint64_t busyAtFrameStart = r.u64();
    const uint64_t frameStartCycle = r.u64();
    const uint64_t frameStartMs = r.u64();
    const uint64_t frames = r.u64();
    // Never more frame figures than vertical syncs seen (a frame's figures begin at its end).
    if (frames > framesSeen || frames > kMaxFrames)
    {
        r.fail("more frame figures than frames");
    }
    std::vector<uint64_t> busy, starts, startMs;
    for (uint64_t i = 0; i < frames; ++i)
    {
        busy.push_back(r.u64());
        starts.push_back(r.u64());
        startMs.push_back(r.u64());
    }
    r.endSection();
    timing::CoreTimer timer = d.timer;
    restoreTimer(r, timer);
    // The core runs Thumb code only: a saved state outside it is not a state of this board.
    if ((words[0] & (1u << 24)) == 0)
    {
        r.fail("the CPU is not in Thumb state");
    }
    if (cpuOnlyPending && !options_.cpuOnly)
    {
        r.fail("saved with --cpu-only pending, loaded without --cpu-only");
    }

    for (size_t i = 0; i < kSavedRegisterCount; ++i)
    {
        // The PC reads without the Thumb bit; written, bit 0 keeps Unicorn in Thumb state.
        d.wr(kSavedRegisters[i], words[i] | (kSavedRegisters[i] == UC_ARM_REG_PC ? 1u : 0u));
    }
    for (int i = 0; i < kFpuDoubles; ++i)
    {
        uc_reg_write(uc_, UC_ARM_REG_D0 + i, &doubles[i]);
    }
    d.timer = timer;
    if (d.rd(UC_ARM_REG_SP) != sp)
    {
        r.fail("the stack pointer is neither the main nor the process stack pointer of its mode");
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
    // Code in memory may differ from what Unicorn translated: drop every translation.
    for (const chip::Range& code : {chip::Range{0, kFlash.size, "flash alias"}, kFlash, kSram, kSdram})
    {
        uc_ctl_remove_cache(uc_, code.base, static_cast<uint64_t>(code.base) + code.size);
    }
    d.blockCache.assign(Impl::kBlockCacheSize, Impl::BlockInfo{});
    // The state has a past: its memory hooks from the first slice on, as the original's had.
    d.wantMemoryHooks = true;
}

void Machine::addWatcher(ExecutionWatcher* watcher)
{
    impl_->watchers.push_back(watcher);
}

uint64_t Machine::busyCycles() const
{
    return impl_->busy();
}

void Machine::printStats(std::FILE* out) const
{
    vboard::Machine::Use use(core_);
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
    const bool layout = memberOffset(image_.path, firmware::kTaskStack, stackAt) &&
                        memberOffset(image_.path, firmware::kTaskStackDepth, depthAt) &&
                        memberOffset(image_.path, firmware::kTaskName, nameAt);
    auto* self = const_cast<Machine*>(this);
    std::string line;
    for (const char* handle : firmware::kStackReportedTasks)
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
    const Symbol* instance = image_.find(firmware::kFrameEngine);
    uint32_t offset = 0;
    uint32_t hal = 0;
    uint8_t load = 0;
    auto* self = const_cast<Machine*>(this);
    if (instance == nullptr || !memberOffset(image_.path, firmware::kFrameEngineMcuLoad, offset) ||
        !self->readMemory(instance->address, &hal, 4) || hal == 0 ||
        !self->readMemory(hal + offset, &load, 1))
    {
        std::fprintf(out, "MCU load (firmware): not available (the image has no debug information for it)\n");
        return;
    }
    std::fprintf(out, "MCU load (firmware): %u %%\n", static_cast<unsigned>(load));
}
} // namespace vboard::arm
