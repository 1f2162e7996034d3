// The emulated Cortex-M4F as a GDB target, and the run of tarnwick-emu with a debugger: the
// server's packets are answered between instruction slices, so while the debugger holds the CPU
// neither virtual time nor any model moves. Watchpoints are memory hooks on their exact ranges, which end the
// slice when they fire (the store has then completed, as with the Cortex-M's watchpoint unit). Breakpoints
// are Unicorn exits at their exact addresses. Host code.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "vboard/arm/gdb_server.hpp"

struct uc_struct;

namespace vboard::frontend
{
struct Options;
}

namespace vboard::arm
{
class Machine;

namespace gdb
{
class MachineTarget : public Target
{
public:
    explicit MachineTarget(Machine& machine) : machine_(machine) {}
    ~MachineTarget() override;

    uint64_t readRegister(int reg) override;
    void writeRegister(int reg, uint64_t value) override;
    bool readMemory(uint32_t address, uint8_t* out, size_t length) override;
    bool writeMemory(uint32_t address, const uint8_t* data, size_t length) override;
    bool setPoint(Point type, uint32_t address, uint32_t length, bool insert) override;
    Stop run(bool step, const std::function<bool()>& interrupted) override;
    void clearPoints();

private:
    struct Watch
    {
        Point type;
        uint32_t length;
        size_t hook;
    };
    static void onAccess(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* self);
    static void onCode(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    void stopHere(uc_struct* uc);
    void applyExits();

    Machine& machine_;
    std::set<uint32_t> breakpoints_;
    // The current step: the instruction it starts from executes; it stops before the second one (in
    // a handler, when an exception was taken in between).
    bool stepping_ = false;
    bool started_ = false;
    bool stopped_ = false;
    uint32_t resumeFrom_ = 0;
    size_t stepHook_ = 0;
    std::map<std::pair<uint32_t, int>, Watch> watches_; // (address, type)
    bool watchHit_ = false;
    bool exitsOn_ = false;
    Point watchType_ = Point::Write;
    uint32_t watchAddress_ = 0;
};

// The tools of tarnwick-emu around the machine, called before it runs: the running task for the
// waveform and timeline (read from the kernel's current-task pointer, found by its ELF symbol), and
// the GDB server when --gdb is given (then it never returns).
void startTools(Machine& machine, const frontend::Options& options);

// Serves a debugger on 127.0.0.1:port for the whole run: with wait, the CPU stays at the reset
// vector until one attaches; otherwise one may attach at any time. Never returns (the run ends
// the process); k ends the run with status 0, D lets it go on.
[[noreturn]] void runWithDebugger(Machine& machine, uint16_t port, bool wait);
} // namespace gdb
} // namespace vboard::arm
