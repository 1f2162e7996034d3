// The emulated Cortex-M4F of tarnwick-emu: a board image executed instruction by instruction by
// Unicorn, attached to the virtual board's models. Memory: flash (2 MiB at 0x08000000, aliased at
// 0), SRAM (192 KiB at 0x20000000), CCM (64 KiB at 0x10000000) and the SDRAM's fixed host mapping
// at 0xD0000000; peripheral windows are served by the same register models as on the simulator.
// Exceptions are decided by the virtual core's one NVIC model and taken here with stacked frames,
// as the ARMv7-M architecture defines them. Host code; single-threaded.
//
// Cycle model: one cycle per instruction; a peripheral register access adds the simulator's
// register cost; exception entry 12 cycles, exception return 10; flash and SDRAM add nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vboard/arm/elf.hpp"
#include "vboard/machine.hpp"

struct uc_struct;

namespace vboard::arm
{
class ExecutionWatcher;
struct MachineOptions
{
    bool idleSkip = true;
    bool cpuOnly = false;    // set the image's disableBlitter switch when main is reached
    bool frameStats = false; // printStats also lists every frame
    // Called when the firmware faults, before the run ends with status 3 (--save-state-on-fault).
    std::function<void()> onFault;
};

// Why run() handed control back to a debugger (see runUntil).
enum class StopReason
{
    None,
    Step,     // the requested number of instructions executed
    Interrupt // halt requested from outside (the debugger's own stop conditions, Ctrl-C)
};

class Machine : public Saveable
{
public:
    // The emulated core on the virtual core `core` (its models attached there); every entry below
    // makes core the current machine while it runs.
    Machine(const Image& image, const MachineOptions& options,
            vboard::Machine& core = vboard::Machine::current());
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Runs until the run ends (the front-end's run end, a firmware fault or semihosting exit all
    // leave the process); never returns.
    [[noreturn]] void run();

    // ---- For tools (GDB server, benchmarks) -----------------------------------------------------------
    uc_struct* engine() { return uc_; }
    const Image& image() const { return image_; }
    vboard::Machine& core() { return core_; }
    // Memory by ARM address (flash, SRAM, CCM, SDRAM); false where nothing is mapped.
    bool readMemory(uint32_t address, void* out, uint32_t length);
    bool writeMemory(uint32_t address, const void* data, uint32_t length);
    // Host pointer to emulated memory, or null.
    uint8_t* hostPointer(uint32_t address, uint32_t length);
    uint32_t reg(int ucRegister);
    void setReg(int ucRegister, uint32_t value);

    // Executes until a stop condition: at least maxInstructions (0: no limit) instructions, counted
    // in whole blocks, or shouldHalt() returning true (polled between slices). Unicorn's code hooks
    // must not stay installed across slices: with any code hook in place, a stop requested from a
    // block hook resumes at a wrong address (breakpoints are Unicorn exits instead).
    // Exceptions are taken and returned from on the way as on the free run.
    StopReason runUntil(uint64_t maxInstructions, const std::function<bool()>& shouldHalt);
    // Ends the current slice where the next translated block begins: what a memory or register
    // access callback may ask (stopping the engine from inside an access re-executes the block).
    void stopAtNextBlock();
    // For a code hook installed for one step: the machine's own stops (events due, the slice's end,
    // a fault handler reached) are then held until takeHeldStop(), which the code hook calls before
    // each instruction and answers with uc_emu_stop when it returns true.
    void holdStopsForCodeHook(bool hold);
    bool takeHeldStop();
    // Starts the engine and ends it before the first instruction, counting nothing: Unicorn frees a
    // deleted hook only when a start ends, and translates blocks with it until then. The caller
    // makes the PC an exit first; the translated blocks are dropped after.
    void startEmpty();

    // The emulated CPU's state: its registers (with the FPU's) and the run's bookkeeping
    // (instructions, idle and per-frame figures), checked whole before any of it is applied. Its
    // memories (SRAM, CCM, SDRAM) are saved apart (snapshot.hpp: whole in a state file, as pages
    // shared between checkpoints); flash is the image. The virtual core's state (time, events, the
    // exception model) is saved by core().save. Restore into a machine of the same image between
    // slices.
    void save(StateWriter& w) const override;
    void restore(StateReader& r) override;

    // Profiler and coverage: told of every block that runs and of exception entries and returns.
    void addWatcher(ExecutionWatcher* watcher);
    // Virtual cycles minus the idle task's: what --stats reports as busy.
    uint64_t busyCycles() const;

    // Figures of the run so far, for --stats.
    void printStats(std::FILE* out) const;
    uint64_t instructions() const { return instructions_; }

private:
    void printMcuLoad(std::FILE* out) const;
    void printStackUse(std::FILE* out) const;
    struct Impl;
    friend struct Impl;
    const Image& image_;
    MachineOptions options_;
    vboard::Machine& core_;
    uc_struct* uc_ = nullptr;
    std::unique_ptr<Impl> impl_;
    uint64_t instructions_ = 0;
};
} // namespace vboard::arm
