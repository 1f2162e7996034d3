#include "vboard/arm/gdb_target.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "vboard/arm/board_state.hpp"
#include "vboard/arm/machine.hpp"
#include "vboard/core.hpp"
#include "vboard/firmware.hpp"
#include "vboard/frontend/run.hpp"
#include "vboard/frontend/options.hpp"
#include "vboard/probe.hpp"

namespace vboard::arm::gdb
{
namespace
{
int ucRegister(int reg)
{
    static const int core[] = {
        UC_ARM_REG_R0,      UC_ARM_REG_R1,        UC_ARM_REG_R2,     UC_ARM_REG_R3,  UC_ARM_REG_R4,
        UC_ARM_REG_R5,      UC_ARM_REG_R6,        UC_ARM_REG_R7,     UC_ARM_REG_R8,  UC_ARM_REG_R9,
        UC_ARM_REG_R10,     UC_ARM_REG_R11,       UC_ARM_REG_R12,    UC_ARM_REG_SP,  UC_ARM_REG_LR,
        UC_ARM_REG_PC,      UC_ARM_REG_XPSR,      UC_ARM_REG_MSP,    UC_ARM_REG_PSP, UC_ARM_REG_PRIMASK,
        UC_ARM_REG_BASEPRI, UC_ARM_REG_FAULTMASK, UC_ARM_REG_CONTROL};
    if (reg >= 0 && reg < kD0)
    {
        return core[reg];
    }
    if (reg >= kD0 && reg < kD0 + 16)
    {
        return UC_ARM_REG_D0 + (reg - kD0);
    }
    return UC_ARM_REG_FPSCR;
}
} // namespace

MachineTarget::MachineTarget(Machine& machine, BoardState* state) : machine_(machine), state_(state)
{
    position_ = machine_.instructions();
    end_ = position_;
    if (state_ != nullptr)
    {
        ring_ = std::make_unique<CheckpointRing>();
        ring_->take(*state_, position_, 0);
        lastCheckpointMs_ = nowMs();
    }
}

MachineTarget::~MachineTarget()
{
    clearPoints();
}

void MachineTarget::clearPoints()
{
    for (auto& w : watches_)
    {
        uc_hook_del(machine_.engine(), w.second.hook);
    }
    watches_.clear();
    breakpoints_.clear();
    applyExits();
}

uint64_t MachineTarget::readRegister(int reg)
{
    if (reg >= kD0 && reg < kD0 + 16)
    {
        uint64_t v = 0;
        uc_reg_read(machine_.engine(), ucRegister(reg), &v);
        return v;
    }
    return machine_.reg(ucRegister(reg));
}

void MachineTarget::writeRegister(int reg, uint64_t value)
{
    truncateHistoryHere();
    if (reg >= kD0 && reg < kD0 + 16)
    {
        uc_reg_write(machine_.engine(), ucRegister(reg), &value);
    }
    else
    {
        // The core only runs Thumb code: keep the Thumb bit on a new pc.
        const uint32_t v = static_cast<uint32_t>(value) | (reg == kPc ? 1u : 0u);
        machine_.setReg(ucRegister(reg), v);
    }
    if (ring_)
    {
        ring_->take(*state_, position_, ops_.size()); // replays start after the change, never cross it
    }
}

bool MachineTarget::readMemory(uint32_t address, uint8_t* out, size_t length)
{
    return machine_.readMemory(address, out, static_cast<uint32_t>(length));
}

bool MachineTarget::writeMemory(uint32_t address, const uint8_t* data, size_t length)
{
    truncateHistoryHere();
    const bool ok = machine_.writeMemory(address, data, static_cast<uint32_t>(length));
    if (ring_ && ok)
    {
        ring_->take(*state_, position_, ops_.size());
    }
    return ok;
}

void MachineTarget::truncateHistoryHere()
{
    // A change made in the past rewrites history from there: what came after it is gone.
    if (!ring_ || live_)
    {
        return;
    }
    while (!ops_.empty() && ops_.back().startPosition >= position_ && ops_.size() > ring_->oldest().op + 1)
    {
        ops_.pop_back();
    }
    if (!ops_.empty() && ops_.back().endPosition > position_)
    {
        ops_.back().endPosition = position_;
        ops_.back().endCount = machine_.instructions();
    }
    ring_->dropAfter(position_);
    end_ = position_;
    live_ = true;
    frontend::setOutputsMuted(false);
}

void MachineTarget::onAccess(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* self)
{
    (void)value;
    auto* t = static_cast<MachineTarget*>(self);
    if (t->watchHit_ && !t->scanning_)
    {
        return;
    }
    // The hook covers one watch's range; find which (a write may also match an access watch).
    for (const auto& w : t->watches_)
    {
        const uint32_t lo = w.first.first;
        const bool write = type == UC_MEM_WRITE;
        const bool wanted = w.second.type == Point::Access || (write == (w.second.type == Point::Write));
        if (wanted && address + static_cast<uint64_t>(size) > lo && address < lo + uint64_t{w.second.length})
        {
            if (t->scanning_)
            {
                // Backwards, the trigger is just after the instruction that made the access (GDB
                // then steps back over it); forwards, where the live run stops, at the block's end.
                uint32_t pc = 0;
                uc_reg_read(uc, UC_ARM_REG_PC, &pc);
                const uint64_t inBlock = t->instructionsBetween(t->blockAddress_, pc & ~1u);
                t->hits_.push_back(Hit{t->blockCount_ + inBlock + 1 + t->scanOffset_, true, lo});
                t->hits_.push_back(Hit{t->machine_.instructions() + t->scanOffset_, true, lo | 0x80000000u});
                return;
            }
            if (t->replaying_)
            {
                return;
            }
            t->watchHit_ = true;
            t->watchType_ = w.second.type;
            t->watchAddress_ = static_cast<uint32_t>(address);
            // Not uc_emu_stop here: stopped from inside a memory access, Unicorn would execute the
            // block again from its start. The run stops where the next block begins; a step ends
            // after its one instruction anyway.
            if (!t->stepping_)
            {
                t->machine_.stopAtNextBlock();
            }
            return;
        }
    }
}

bool MachineTarget::setPoint(Point type, uint32_t address, uint32_t length, bool insert)
{
    if (type == Point::Software || type == Point::Hardware)
    {
        address &= ~1u;
        insert ? (void)breakpoints_.insert(address) : (void)breakpoints_.erase(address);
        applyExits();
        return true;
    }
    const auto key = std::make_pair(address, static_cast<int>(type));
    auto it = watches_.find(key);
    if (!insert)
    {
        if (it != watches_.end())
        {
            uc_hook_del(machine_.engine(), it->second.hook);
            watches_.erase(it);
        }
        return true;
    }
    if (it != watches_.end() || length == 0)
    {
        return it != watches_.end();
    }
    const int hookType = type == Point::Write  ? UC_HOOK_MEM_WRITE
                         : type == Point::Read ? UC_HOOK_MEM_READ
                                               : (UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE);
    uc_hook h = 0;
    if (uc_hook_add(machine_.engine(), &h, hookType, reinterpret_cast<void*>(&MachineTarget::onAccess), this,
                    address, uint64_t{address} + length - 1) != UC_ERR_OK)
    {
        return false;
    }
    watches_[key] = Watch{type, length, h};
    uc_ctl_flush_tlb(machine_.engine()); // translated blocks keep the hooks they were made with
    return true;
}

std::vector<uint64_t> MachineTarget::currentExits() const
{
    return std::vector<uint64_t>(breakpoints_.begin(), breakpoints_.end());
}

void MachineTarget::applyExits()
{
    setExits(currentExits());
}

void MachineTarget::setExits(const std::vector<uint64_t>& exits)
{
    // Unicorn ends translated blocks at its exits and stops before the instruction there: exact
    // breakpoints on any instruction, without the code hooks the machine's slices do not tolerate.
    // No exits at all is Unicorn without them: with exits enabled, every start of the engine keeps
    // memory it does not give back (a free run grew by a GiB in ten virtual seconds).
    uc_struct* uc = machine_.engine();
    if (exits.empty())
    {
        if (exitsOn_)
        {
            uc_ctl_exits_disable(uc);
            exitsOn_ = false;
            uc_ctl_flush_tlb(uc);
        }
        return;
    }
    if (!exitsOn_)
    {
        uc_ctl_exits_enable(uc);
        exitsOn_ = true;
    }
    std::vector<uint64_t> copy = exits;
    uc_ctl_set_exits(uc, copy.data(), copy.size());
    uc_ctl_flush_tlb(uc);
}

void MachineTarget::stopHere(uc_struct* uc)
{
    stopped_ = true;
    uc_emu_stop(uc); // before the instruction at the hook's address executes
}

void MachineTarget::onCode(uc_struct* uc, uint64_t address, uint32_t size, void* self)
{
    (void)size;
    auto* t = static_cast<MachineTarget*>(self);
    if (t->stopped_)
    {
        return;
    }
    if (t->machine_.takeHeldStop())
    {
        uc_emu_stop(uc); // the machine's own stop, before this instruction; the step goes on after it
        return;
    }
    const bool first = !t->started_;
    t->started_ = true;
    if (first && static_cast<uint32_t>(address) == t->resumeFrom_)
    {
        t->stepExecuted_ = 1;
        return; // the instruction the run resumes from
    }
    t->stopHere(uc);
}

// ---- Operations, recorded -----------------------------------------------------------------------------

void MachineTarget::beginOp(bool step)
{
    if (!ring_)
    {
        return;
    }
    Op op;
    op.step = step;
    op.exits = currentExits();
    op.startCount = machine_.instructions();
    op.startPosition = position_;
    ops_.push_back(std::move(op));
    opOpen_ = true;
}

void MachineTarget::endOp(unsigned executedByStep)
{
    const uint64_t count = machine_.instructions();
    if (!ring_)
    {
        position_ = count;
        end_ = position_;
        return;
    }
    Op& op = ops_.back();
    op.endCount = count;
    op.endPosition = op.step ? op.startPosition + executedByStep : op.startPosition + (count - op.startCount);
    op.endPc = machine_.reg(UC_ARM_REG_PC) & ~1u;
    position_ = op.endPosition;
    end_ = position_;
    opOpen_ = false;
}

void MachineTarget::maybeCheckpoint()
{
    // Between slices of a run (a point where stopping changes nothing of what the run does).
    if (!ring_ || replaying_ || !opOpen_ || ops_.back().step ||
        nowMs() < lastCheckpointMs_ + CheckpointRing::kIntervalMs)
    {
        return;
    }
    const Op& op = ops_.back();
    ring_->take(*state_, op.startPosition + (machine_.instructions() - op.startCount), ops_.size() - 1);
    lastCheckpointMs_ = nowMs();
}

void MachineTarget::runCounted(const std::function<bool()>& halt)
{
    machine_.runUntil(0,
                      [&]
                      {
                          maybeCheckpoint();
                          return halt();
                      });
}

Stop MachineTarget::stepOnce(const std::vector<uint64_t>& exits, unsigned& executed)
{
    setExits(exits);
    watchHit_ = false;
    stopped_ = false;
    started_ = false;
    stepping_ = true;
    stepExecuted_ = 0;
    resumeFrom_ = machine_.reg(UC_ARM_REG_PC) & ~1u;
    uc_hook h = 0;
    uc_hook_add(machine_.engine(), &h, UC_HOOK_CODE, reinterpret_cast<void*>(&MachineTarget::onCode), this, 1,
                0);
    stepHook_ = h;
    machine_.holdStopsForCodeHook(true);
    uc_ctl_flush_tlb(machine_.engine()); // blocks translated without the hook would not call it
    // A step is one instruction exactly: a code hook for its duration stops before the second.
    machine_.runUntil(0, [&] { return stopped_ || (watchHit_ && !replaying_); });
    uc_hook_del(machine_.engine(), stepHook_);
    machine_.holdStopsForCodeHook(false);
    // Until Unicorn has freed the hook, blocks it translates call it, and a stop from the machine's
    // block hook then resumes at a wrong address (the firmware's registers go astray).
    setExits({machine_.reg(UC_ARM_REG_PC) & ~1u});
    machine_.startEmpty();
    stepping_ = false;
    executed = stepExecuted_;
    Stop s;
    if (watchHit_ && !replaying_)
    {
        s.kind = Stop::Kind::Watch;
        s.watch = watchType_;
        s.address = watchAddress_;
    }
    return s;
}

Stop MachineTarget::run(bool step, const std::function<bool()>& interrupted)
{
    if (ring_ && !live_)
    {
        // Forwards through history: the same history again, found by replaying it.
        if (step)
        {
            goTo(position_ + 1);
            return Stop{};
        }
        const Checkpoint& from = ring_->atOrBefore(position_);
        const uint64_t here = position_;
        scanRange(from, end_);
        const Hit* first = nullptr;
        for (const Hit& h : hits_)
        {
            const bool forwardKind = !h.watch || (h.address & 0x80000000u) != 0;
            if (forwardKind && h.position > here && (first == nullptr || h.position < first->position))
            {
                first = &h;
            }
        }
        if (first != nullptr)
        {
            const Hit h = *first;
            goTo(h.position, h.watch ? kAnyPc : h.address);
            return stopAt(h);
        }
        goTo(end_); // the end of history: the run goes on from where it was
        if (!live_)
        {
            return Stop{};
        }
        if (end_ > here && breakpoints_.count(machine_.reg(UC_ARM_REG_PC) & ~1u) != 0)
        {
            // History ended on a breakpoint (the replay stops before it, so the scan sees no hit):
            // that breakpoint is the next stop, not the one after it.
            return Stop{};
        }
    }
    return runLive(step, interrupted);
}

Stop MachineTarget::runLive(bool step, const std::function<bool()>& interrupted)
{
    if (!step && breakpoints_.count(machine_.reg(UC_ARM_REG_PC) & ~1u) != 0)
    {
        // Unicorn would stop at once on the breakpoint it starts from: step off it first, without it.
        const uint32_t here = machine_.reg(UC_ARM_REG_PC) & ~1u;
        breakpoints_.erase(here);
        const Stop first = runLive(true, interrupted);
        breakpoints_.insert(here);
        applyExits();
        if (first.kind != Stop::Kind::Trap)
        {
            return first;
        }
    }
    if (step)
    {
        beginOp(true);
        unsigned executed = 0;
        const Stop s = stepOnce(currentExits(), executed);
        endOp(executed);
        return s;
    }
    applyExits();
    watchHit_ = false;
    stopped_ = false;
    const uint64_t before = machine_.instructions();
    beginOp(false);
    runCounted(
        [&]
        {
            const bool atBreakpoint = machine_.instructions() != before &&
                                      breakpoints_.count(machine_.reg(UC_ARM_REG_PC) & ~1u) != 0;
            stopped_ = stopped_ || atBreakpoint;
            return stopped_ || watchHit_ || interrupted();
        });
    endOp(0);
    Stop s;
    if (watchHit_)
    {
        s.kind = Stop::Kind::Watch;
        s.watch = watchType_;
        s.address = watchAddress_;
        return s;
    }
    s.kind = stopped_ ? Stop::Kind::Trap : Stop::Kind::Interrupted;
    return s;
}

void MachineTarget::freeRun(const std::function<bool()>& shouldHalt)
{
    applyExits();
    beginOp(false);
    runCounted(shouldHalt);
    endOp(0);
}

// ---- History ----------------------------------------------------------------------------------------

bool MachineTarget::canReverse() const
{
    return ring_ != nullptr;
}

uint32_t MachineTarget::instructionsBetween(uint32_t from, uint32_t to)
{
    uint32_t n = 0;
    for (uint32_t a = from; a < to; ++n)
    {
        uint16_t hw = 0;
        if (!machine_.readMemory(a, &hw, 2))
        {
            break;
        }
        a += (hw & 0xF800u) >= 0xE800u ? 4 : 2;
    }
    return n;
}

uint32_t MachineTarget::addressAfter(uint32_t from, uint32_t instructions)
{
    uint32_t a = from;
    for (uint32_t i = 0; i < instructions; ++i)
    {
        uint16_t hw = 0;
        machine_.readMemory(a, &hw, 2);
        a += (hw & 0xF800u) >= 0xE800u ? 4 : 2;
    }
    return a;
}

void MachineTarget::onScanBlock(uc_struct* uc, uint64_t address, uint32_t size, void* self)
{
    (void)uc;
    // Runs after the machine's own block hook: a block it counted is about to execute whole.
    auto* t = static_cast<MachineTarget*>(self);
    const uint64_t count = t->machine_.instructions();
    if (count == t->lastCount_)
    {
        return; // the machine stopped before the block
    }
    const uint64_t start = t->lastCount_;
    t->lastCount_ = count;
    const uint32_t a = static_cast<uint32_t>(address);
    t->blockAddress_ = a;
    t->blockCount_ = start;
    if (t->wantedCount_ >= start && t->wantedCount_ < count && !t->foundBlock_)
    {
        t->foundBlock_ = true;
        t->foundBlockCount_ = start;
        t->foundBlockAddress_ = a;
    }
    for (auto it = t->breakpoints_.lower_bound(a); it != t->breakpoints_.end() && *it < a + size; ++it)
    {
        t->hits_.push_back(Hit{start + t->instructionsBetween(a, *it) + t->scanOffset_, false, *it});
    }
}

bool MachineTarget::runTo(const std::vector<uint64_t>& exits, uint64_t count)
{
    // A stretch of a recorded run, done as it was: with its exits, to the count where it stopped.
    // Stops where the machine makes no progress at all (a history that does not replay).
    setExits(exits);
    uint64_t lastCount = machine_.instructions();
    uint64_t lastCycle = now();
    int still = 0;
    while (machine_.instructions() < count)
    {
        machine_.runUntil(count - machine_.instructions(),
                          [&]
                          {
                              const bool moved = machine_.instructions() != lastCount || now() != lastCycle;
                              lastCount = machine_.instructions();
                              lastCycle = now();
                              still = moved ? 0 : still + 1;
                              return still > 3;
                          });
        if (still > 3)
        {
            return false;
        }
    }
    return machine_.instructions() == count;
}

bool MachineTarget::settleAt(const std::vector<uint64_t>& exits, uint32_t pc)
{
    // A run that stopped where an exception is entered stopped after the entry, at the handler's
    // first instruction; a replay by instruction count reaches that count before it (and before the
    // idle core's sleep up to the interrupt). More turns of the machine with an exit there take the
    // sleep and the entry and execute nothing.
    std::vector<uint64_t> withPc = exits;
    withPc.push_back(pc);
    const uint64_t count = machine_.instructions();
    for (int turn = 0; turn < 8 && (machine_.reg(UC_ARM_REG_PC) & ~1u) != pc; ++turn)
    {
        setExits(withPc);
        machine_.runUntil(0, [] { return true; });
        if (machine_.instructions() != count)
        {
            return false;
        }
    }
    return (machine_.reg(UC_ARM_REG_PC) & ~1u) == pc;
}

bool MachineTarget::replay(const Checkpoint& from, uint64_t to, bool scan, uint64_t blockCount,
                           uint32_t blockAddress, uint32_t pc)
{
    replaying_ = true;
    frontend::setOutputsMuted(true);
    try
    {
        ring_->restore(*state_, from);
    }
    catch (const StateError& e)
    {
        std::fprintf(stderr, "tarnwick-emu: a checkpoint does not restore: %s\n", e.what());
        replaying_ = false;
        return false;
    }
    position_ = from.position;
    uc_hook h = 0;
    if (scan)
    {
        scanning_ = true;
        lastCount_ = machine_.instructions();
        uc_hook_add(machine_.engine(), &h, UC_HOOK_BLOCK,
                    reinterpret_cast<void*>(&MachineTarget::onScanBlock), this, 1, 0);
        uc_ctl_flush_tlb(machine_.engine());
    }
    bool ok = true;
    for (size_t i = from.op; i < ops_.size() && ok && position_ < to; ++i)
    {
        const Op& op = ops_[i];
        scanOffset_ = op.startPosition - op.startCount;
        if (op.step)
        {
            if (op.endPosition > to)
            {
                break;
            }
            unsigned executed = 0;
            stepOnce(op.exits, executed);
            ok = machine_.instructions() == op.endCount;
            position_ = op.endPosition;
            continue;
        }
        if (op.endPosition <= to)
        {
            ok = runTo(op.exits, op.endCount) && settleAt(op.exits, op.endPc);
            position_ = op.endPosition;
            continue;
        }
        const uint64_t wanted = to - scanOffset_;
        if (scan)
        {
            wantedCount_ = wanted;
            ok = runTo(op.exits, wanted + 1) || machine_.instructions() > wanted;
            position_ = machine_.instructions() + scanOffset_;
            break;
        }
        // Inside a run: to the start of the block that holds the position, then to the position
        // itself with one more exit there (the block is not executed beyond it).
        ok = runTo(op.exits, blockCount);
        if (ok && wanted > blockCount)
        {
            std::vector<uint64_t> exits = op.exits;
            exits.push_back(addressAfter(blockAddress, static_cast<uint32_t>(wanted - blockCount)));
            ok = runTo(exits, wanted);
        }
        if (ok && pc != kAnyPc)
        {
            ok = settleAt(op.exits, pc);
        }
        position_ = to;
        break;
    }
    if (scan)
    {
        uc_hook_del(machine_.engine(), h);
        uc_ctl_flush_tlb(machine_.engine());
        scanning_ = false;
    }
    replaying_ = false;
    applyExits();
    if (!ok)
    {
        std::fprintf(stderr, "tarnwick-emu: replaying history went another way than the run\n");
    }
    return ok;
}

void MachineTarget::scanRange(const Checkpoint& from, uint64_t to)
{
    hits_.clear();
    foundBlock_ = false;
    wantedCount_ = UINT64_MAX;
    replay(from, to, true, 0, 0);
}

bool MachineTarget::goTo(uint64_t target, uint32_t pc)
{
    const Checkpoint& from = ring_->atOrBefore(target);
    target = std::max(target, from.position);
    // A position inside a recorded run needs the block that holds it: found by a first replay.
    bool inside = false;
    uint64_t offset = 0;
    for (size_t i = from.op; i < ops_.size(); ++i)
    {
        if (ops_[i].startPosition < target && ops_[i].endPosition > target)
        {
            inside = !ops_[i].step;
            offset = ops_[i].startPosition - ops_[i].startCount;
            break;
        }
    }
    uint64_t blockCount = 0;
    uint32_t blockAddress = 0;
    if (inside)
    {
        hits_.clear();
        foundBlock_ = false;
        wantedCount_ = target - offset;
        replay(from, target, true, 0, 0);
        if (!foundBlock_)
        {
            return false;
        }
        blockCount = foundBlockCount_;
        blockAddress = foundBlockAddress_;
    }
    const bool ok = replay(from, target, false, blockCount, blockAddress, pc);
    position_ = target;
    live_ = ok && target == end_ && (ops_.empty() || !opOpen_);
    frontend::setOutputsMuted(!live_);
    return ok;
}

Stop MachineTarget::stopAt(const Hit& h)
{
    Stop s;
    if (h.watch)
    {
        s.kind = Stop::Kind::Watch;
        s.watch = Point::Write;
        s.address = h.address & 0x7FFFFFFFu;
        for (const auto& w : watches_)
        {
            if (w.first.first == s.address)
            {
                s.watch = w.second.type;
            }
        }
    }
    return s;
}

Stop MachineTarget::reverse(bool step, const std::function<bool()>& interrupted)
{
    (void)interrupted;
    Stop begins;
    begins.kind = Stop::Kind::HistoryBegins;
    if (!ring_)
    {
        return begins;
    }
    const uint64_t oldest = ring_->oldest().position;
    if (position_ <= oldest)
    {
        goTo(oldest);
        return begins;
    }
    if (step)
    {
        goTo(position_ - 1);
        return Stop{};
    }
    // The last hit before here: scan back one checkpoint's stretch at a time.
    const uint64_t here = position_;
    const Checkpoint* from = &ring_->atOrBefore(here - 1);
    uint64_t to = here;
    for (;;)
    {
        scanRange(*from, to);
        const Hit* last = nullptr;
        for (const Hit& h : hits_)
        {
            const bool backwardKind = !h.watch || (h.address & 0x80000000u) == 0;
            if (backwardKind && h.position < here && h.position >= from->position &&
                (last == nullptr || h.position > last->position))
            {
                last = &h;
            }
        }
        if (last != nullptr)
        {
            const Hit h = *last;
            goTo(h.position, h.watch ? kAnyPc : h.address);
            return stopAt(h);
        }
        const Checkpoint* earlier = ring_->before(*from);
        if (earlier == nullptr)
        {
            goTo(from->position);
            return begins;
        }
        to = from->position;
        from = earlier;
    }
}

void startTools(Machine& machine, BoardState& state, const frontend::Options& options)
{
    const Symbol* current = machine.image().find(firmware::kCurrentTask);
    const Symbol* idle = machine.image().findDataEndingWith(firmware::kIdleTaskRecordSuffix);
    if (current != nullptr && idle != nullptr)
    {
        probe::followTasksInMemory([&machine](uint32_t a, void* out, uint32_t n)
                                   { return machine.readMemory(a, out, n); },
                                   current->address, idle->address);
    }
    if (options.gdbPort > 0)
    {
        runWithDebugger(machine, state, static_cast<uint16_t>(options.gdbPort), options.gdbWait);
    }
}

void runWithDebugger(Machine& machine, BoardState& state, uint16_t port, bool wait)
{
    static Server* server = new Server(); // lives until the run ends the process
    std::string error;
    if (!server->listen(port, error))
    {
        std::fprintf(stderr, "tarnwick-emu: --gdb: %s\n", error.c_str());
        std::fflush(stderr);
        endRun(2);
    }
    // A debugger still attached when the run ends learns that the program exited.
    onRunEnd([] { server->reportExit(0); });
    std::fprintf(stderr, "tarnwick-emu: GDB server on 127.0.0.1:%u%s\n", server->port(),
                 wait ? ", waiting for a debugger" : "");
    MachineTarget target(machine, &state);
    bool connected = wait && server->accept(true);
    for (;;)
    {
        if (connected)
        {
            switch (server->serve(target))
            {
            case Server::End::Killed:
                endRun(0);
            case Server::End::Detached:
            case Server::End::Disconnected:
            case Server::End::Exited:
                break;
            }
            target.clearPoints(); // a session's break- and watchpoints end with it
            connected = false;
        }
        // Free run: a debugger may attach between slices (looked for at every 64th).
        unsigned slices = 0;
        target.freeRun([&] { return (++slices & 63u) == 0 && server->accept(false); });
        connected = server->connected();
    }
}
} // namespace vboard::arm::gdb
