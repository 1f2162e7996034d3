// The emulated Cortex-M4F as a GDB target, and the run of tarnwick-emu with a debugger: the
// server's packets are answered between instruction slices, so while the debugger holds the CPU
// neither virtual time nor any model moves. Watchpoints are memory hooks on their exact ranges, which end the
// slice when they fire (the store has then completed, as with the Cortex-M's watchpoint unit). Breakpoints
// are Unicorn exits at their exact addresses. Host code.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "vboard/arm/gdb_server.hpp"
#include "vboard/arm/history.hpp"

struct uc_struct;

namespace vboard::frontend
{
struct Options;
}

namespace vboard::arm
{
class Machine;
class BoardState;

namespace gdb
{
class MachineTarget : public Target
{
public:
    // With state, the target keeps history (checkpoints and the log of what ran since the oldest)
    // and executes backwards through it; without, it runs forwards only.
    explicit MachineTarget(Machine& machine, BoardState* state = nullptr);
    ~MachineTarget() override;

    uint64_t readRegister(int reg) override;
    void writeRegister(int reg, uint64_t value) override;
    bool readMemory(uint32_t address, uint8_t* out, size_t length) override;
    bool writeMemory(uint32_t address, const uint8_t* data, size_t length) override;
    bool setPoint(Point type, uint32_t address, uint32_t length, bool insert) override;
    Stop run(bool step, const std::function<bool()>& interrupted) override;
    bool canReverse() const override;
    Stop reverse(bool step, const std::function<bool()>& interrupted) override;
    void clearPoints();

    // A run without a debugger attached (recorded in the history like any other).
    void freeRun(const std::function<bool()>& shouldHalt);

    // Instructions executed since reset, exactly (also while single-stepping).
    uint64_t position() const { return position_; }

private:
    struct Watch
    {
        Point type;
        uint32_t length;
        size_t hook;
    };
    // One thing the machine did at the debugger's request, as it must be done again to replay it:
    // a single step, or a run with these Unicorn exits (the breakpoints then, which split the
    // translated blocks) up to a count of the machine.
    struct Op
    {
        bool step = false;
        std::vector<uint64_t> exits;
        uint64_t startCount = 0, endCount = 0;
        uint64_t startPosition = 0, endPosition = 0;
        uint32_t endPc =
            0; // an exception entered at the end adds no instruction: the count alone is ambiguous
    };
    // What a replay looks for on its way (a scan), or where it must stop inside a block.
    struct Hit
    {
        uint64_t position;
        bool watch;
        uint32_t address;
    };
    static void onAccess(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* self);
    static void onCode(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    static void onScanBlock(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    void stopHere(uc_struct* uc);
    void applyExits();
    void setExits(const std::vector<uint64_t>& exits);
    std::vector<uint64_t> currentExits() const;

    Stop runLive(bool step, const std::function<bool()>& interrupted);
    Stop stepOnce(const std::vector<uint64_t>& exits, unsigned& executed);
    void runCounted(const std::function<bool()>& halt);
    void maybeCheckpoint();
    void beginOp(bool step);
    void endOp(unsigned executedByStep);
    // History.
    static constexpr uint32_t kAnyPc = 0xFFFFFFFFu;
    // To a position; with pc, also past the exception entries taken there until the PC is pc.
    bool goTo(uint64_t position, uint32_t pc = kAnyPc);
    bool replay(const Checkpoint& from, uint64_t to, bool scan, uint64_t blockCount, uint32_t blockAddress,
                uint32_t pc = kAnyPc);
    bool runTo(const std::vector<uint64_t>& exits, uint64_t count);
    bool settleAt(const std::vector<uint64_t>& exits, uint32_t pc);
    void scanRange(const Checkpoint& from, uint64_t to);
    uint32_t instructionsBetween(uint32_t from, uint32_t to);
    uint32_t addressAfter(uint32_t from, uint32_t instructions);
    void truncateHistoryHere();
    Stop stopAt(const Hit& h);

    Machine& machine_;
    BoardState* state_;
    std::set<uint32_t> breakpoints_;
    // The current step: the instruction it starts from executes; it stops before the second one (in
    // a handler, when an exception was taken in between).
    bool stepping_ = false;
    bool started_ = false;
    bool stopped_ = false;
    unsigned stepExecuted_ = 0;
    uint32_t resumeFrom_ = 0;
    size_t stepHook_ = 0;
    std::map<std::pair<uint32_t, int>, Watch> watches_; // (address, type)
    bool watchHit_ = false;
    bool exitsOn_ = false;
    Point watchType_ = Point::Write;
    uint32_t watchAddress_ = 0;

    // History: checkpoints, the log since the oldest, where the machine is in it.
    std::unique_ptr<CheckpointRing> ring_;
    std::vector<Op> ops_;
    bool opOpen_ = false;
    uint64_t position_ = 0;
    uint64_t end_ = 0; // the position the run has reached (the end of history)
    bool live_ = true; // the machine is at the end of history, as the run left it
    uint64_t lastCheckpointMs_ = 0;
    bool replaying_ = false;
    // A replay that scans: the hits it found, the block that holds a wanted count.
    bool scanning_ = false;
    size_t scanHook_ = 0;
    uint64_t scanOffset_ = 0; // position minus machine count in the op being replayed
    uint64_t lastCount_ = 0;
    uint32_t blockAddress_ = 0;
    uint64_t blockCount_ = 0;
    uint64_t wantedCount_ = 0;
    uint64_t foundBlockCount_ = 0;
    uint32_t foundBlockAddress_ = 0;
    bool foundBlock_ = false;
    std::vector<Hit> hits_;
};

// The tools of tarnwick-emu around the machine, called before it runs: the running task for the
// waveform and timeline (read from the kernel's current-task pointer, found by its ELF symbol), and
// the GDB server when --gdb is given (then it never returns).
void startTools(Machine& machine, BoardState& state, const frontend::Options& options);

// Serves a debugger on 127.0.0.1:port for the whole run: with wait, the CPU stays at the reset
// vector until one attaches; otherwise one may attach at any time. History for reverse execution
// is kept from the start, attached or not. Never returns (the run ends the process); k ends the run
// with status 0, D lets it go on.
[[noreturn]] void runWithDebugger(Machine& machine, BoardState& state, uint16_t port, bool wait);
} // namespace gdb
} // namespace vboard::arm
