#include "vboard/arm/gdb_target.hpp"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <vector>

#include "vboard/arm/machine.hpp"
#include "vboard/core.hpp"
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
    if (reg >= kD0 && reg < kD0 + 16)
    {
        uc_reg_write(machine_.engine(), ucRegister(reg), &value);
        return;
    }
    // The core only runs Thumb code: keep the Thumb bit on a new pc.
    const uint32_t v = static_cast<uint32_t>(value) | (reg == kPc ? 1u : 0u);
    machine_.setReg(ucRegister(reg), v);
}

bool MachineTarget::readMemory(uint32_t address, uint8_t* out, size_t length)
{
    return machine_.readMemory(address, out, static_cast<uint32_t>(length));
}

bool MachineTarget::writeMemory(uint32_t address, const uint8_t* data, size_t length)
{
    return machine_.writeMemory(address, data, static_cast<uint32_t>(length));
}

void MachineTarget::onAccess(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* self)
{
    (void)uc;
    (void)size;
    (void)value;
    auto* t = static_cast<MachineTarget*>(self);
    if (t->watchHit_)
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

void MachineTarget::applyExits()
{
    // Unicorn ends translated blocks at its exits and stops before the instruction there: exact
    // breakpoints on any instruction, without the code hooks the machine's slices do not tolerate.
    uc_struct* uc = machine_.engine();
    std::vector<uint64_t> exits(breakpoints_.begin(), breakpoints_.end());
    if (!exitsOn_)
    {
        uc_ctl_exits_enable(uc);
        exitsOn_ = true;
    }
    uc_ctl_set_exits(uc, exits.empty() ? nullptr : exits.data(), exits.size());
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
    const bool first = !t->started_;
    t->started_ = true;
    if (first && static_cast<uint32_t>(address) == t->resumeFrom_)
    {
        return; // the instruction the run resumes from
    }
    t->stopHere(uc);
}

Stop MachineTarget::run(bool step, const std::function<bool()>& interrupted)
{
    if (!step && breakpoints_.count(machine_.reg(UC_ARM_REG_PC) & ~1u) != 0)
    {
        // Unicorn would stop at once on the breakpoint it starts from: step off it first, without it.
        const uint32_t here = machine_.reg(UC_ARM_REG_PC) & ~1u;
        breakpoints_.erase(here);
        applyExits();
        const Stop first = run(true, interrupted);
        breakpoints_.insert(here);
        applyExits();
        if (first.kind != Stop::Kind::Trap)
        {
            return first;
        }
    }
    watchHit_ = false;
    stopped_ = false;
    started_ = false;
    stepping_ = step;
    resumeFrom_ = machine_.reg(UC_ARM_REG_PC) & ~1u;
    if (step)
    {
        uc_hook h = 0;
        uc_hook_add(machine_.engine(), &h, UC_HOOK_CODE, reinterpret_cast<void*>(&MachineTarget::onCode),
                    this, 1, 0);
        stepHook_ = h;
        uc_ctl_flush_tlb(machine_.engine()); // blocks translated without the hook would not call it
    }
    // A step is one instruction exactly: a code hook for its duration stops before the second.
    const uint64_t before = machine_.instructions();
    const StopReason why =
        machine_.runUntil(0,
                          [&]
                          {
                              const bool atBreakpoint =
                                  machine_.instructions() != before &&
                                  breakpoints_.count(machine_.reg(UC_ARM_REG_PC) & ~1u) != 0;
                              stopped_ = stopped_ || atBreakpoint;
                              return stopped_ || watchHit_ || interrupted();
                          });
    if (step)
    {
        uc_hook_del(machine_.engine(), stepHook_);
        uc_ctl_flush_tlb(machine_.engine());
    }
    Stop s;
    if (watchHit_)
    {
        s.kind = Stop::Kind::Watch;
        s.watch = watchType_;
        s.address = watchAddress_;
        return s;
    }
    s.kind = why == StopReason::Interrupt && !stopped_ ? Stop::Kind::Interrupted : Stop::Kind::Trap;
    return s;
}

void startTools(Machine& machine, const frontend::Options& options)
{
    const Symbol* current = machine.image().find("pxCurrentTCB");
    const Symbol* idle = nullptr;
    for (const Symbol& s : machine.image().symbols)
    {
        const std::string& n = s.demangled;
        if (!s.function && n.size() >= 10 && n.compare(n.size() - 10, 10, "::idleTask") == 0)
        {
            idle = &s;
        }
    }
    if (current != nullptr && idle != nullptr)
    {
        probe::followTasksInMemory([&machine](uint32_t a, void* out, uint32_t n)
                                   { return machine.readMemory(a, out, n); },
                                   current->address, idle->address);
    }
    if (options.gdbPort > 0)
    {
        runWithDebugger(machine, static_cast<uint16_t>(options.gdbPort), options.gdbWait);
    }
}

void runWithDebugger(Machine& machine, uint16_t port, bool wait)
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
    MachineTarget target(machine);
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
        machine.runUntil(0, [&] { return (++slices & 63u) == 0 && server->accept(false); });
        connected = server->connected();
    }
}
} // namespace vboard::arm::gdb
