// Where the emulated board's time goes and which of the image's lines run: a cycle profile in the
// callgrind format (per function and source line, with call edges and inclusive costs from a shadow
// call stack) and an lcov tracefile (lines executed, conditional branches taken and not taken).
// Both watch the translated blocks the core executes, so neither instruments the image nor samples.
// Host code; driven from the emulator's run loop.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vboard/arm/elf.hpp"

namespace vboard::frontend
{
struct Options;
} // namespace vboard::frontend

namespace vboard::arm
{
// The image's DWARF line table: address -> (file, line). Empty when the image has no debug
// information.
class LineTable
{
public:
    struct Row
    {
        uint32_t address;
        uint32_t file; // index into files(); kNone where the range has no line (end of a sequence)
        uint32_t line;
    };
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    bool load(const std::string& imagePath);
    bool empty() const { return rows_.empty(); }
    // The row that covers address, or null.
    const Row* find(uint32_t address) const;
    const std::vector<Row>& rows() const { return rows_; }
    const std::vector<std::string>& files() const { return files_; }

private:
    std::vector<Row> rows_; // sorted by address
    std::vector<std::string> files_;
};

// Reads emulated memory (code of the image) for decoding; false where nothing is mapped.
using CodeReader = std::function<bool(uint32_t address, void* out, uint32_t length)>;

// What the run loop tells an execution watcher. busy is the run's busy-cycle count (virtual cycles
// minus the idle task's) before the block runs; every busy cycle between two calls belongs to what
// ran between them.
class ExecutionWatcher
{
public:
    virtual ~ExecutionWatcher() = default;
    virtual void block(uint32_t address, uint32_t size, uint64_t busy) = 0;
    virtual void exceptionEntered(int exception, uint64_t busy) = 0;
    // inThread: the return went back to thread mode; tcb: the kernel's current task record then.
    virtual void exceptionReturned(uint64_t busy, bool inThread, uint32_t tcb) = 0;
};

// The cycle profile. Costs are Cycles and Instructions; a block's busy cycles are shared among its
// instructions (each gets an equal share, the last the remainder), so the costs of the file add up
// exactly to the busy cycles of the profiled window.
class Profiler : public ExecutionWatcher
{
public:
    Profiler(const Image& image, CodeReader read, const LineTable& lines);
    ~Profiler() override;

    // Profiling window (script "profile start" / "profile stop"); a run with --profile starts on.
    void start(uint64_t busy);
    void stop(uint64_t busy);
    bool on() const;

    void block(uint32_t address, uint32_t size, uint64_t busy) override;
    void exceptionEntered(int exception, uint64_t busy) override;
    void exceptionReturned(uint64_t busy, bool inThread, uint32_t tcb) override;
    // The name of a task record (for the roots of thread contexts).
    void nameTasks(std::function<std::string(uint32_t tcb)> name);

    uint64_t totalCycles() const;
    uint64_t totalInstructions() const;
    // Writes the callgrind file; false with errno set when the write fails.
    bool write(const std::string& path, const std::string& command) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Line and branch coverage as an lcov tracefile.
class Coverage : public ExecutionWatcher
{
public:
    Coverage(const Image& image, CodeReader read, const LineTable& lines);
    ~Coverage() override;

    void block(uint32_t address, uint32_t size, uint64_t busy) override;
    void exceptionEntered(int exception, uint64_t busy) override;
    void exceptionReturned(uint64_t busy, bool inThread, uint32_t tcb) override;

    bool write(const std::string& path, const std::string& testName) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
class Machine;
// --profile and --coverage of tarnwick-emu: watchers on the machine, files written when the run
// ends (status 4 when a write fails). An image without debug information gives a profile by
// symbol with a warning; --coverage refuses it (status 2). Lives until the run ends the process.
class Profiling
{
public:
    // Null when neither option is given.
    static std::unique_ptr<Profiling> start(Machine& machine, const frontend::Options& options);
    // The script's 'profile start' (true) and 'profile stop' (false).
    void window(bool on);
    // The --stats line: busy cycles inside the profiling windows.
    void printStats(std::FILE* out) const;

private:
    Profiling(Machine& machine, const frontend::Options& options);
    void finish();
    Machine& machine_;
    LineTable lines_;
    std::unique_ptr<Profiler> profiler_;
    std::unique_ptr<Coverage> coverage_;
    uint64_t windowBusy_ = 0; // busy cycles of the windows closed so far
    uint64_t windowStart_ = 0;
    std::string profilePath_;
    std::string coveragePath_;
};
} // namespace vboard::arm
