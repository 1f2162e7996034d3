// What the tools know of the firmware by name: the functions and variables the emulator, the GDB
// target, the probes and the executables' entry points look up in a board image (or, on the
// simulator, see being entered), and the debug-information paths they follow. When the firmware
// renames one of these, this is the one place to change.
#pragma once

#include <string>
#include <vector>

namespace vboard::firmware
{
// ---- Functions ----------------------------------------------------------------------------------------
// The idle task's entry (matched inside the demangled name): its loop is where the core idles.
constexpr const char* kIdleTaskEntry = "idleTaskEntry";
// The kernel's assertion handler: (file, line) in r0, r1.
constexpr const char* kAssertionHandler = "vPortAssertFailed";
// The handler of every exception the image has no handler of its own for.
constexpr const char* kDefaultHandler = "Default_Handler";
// Where --cpu-only sets its switch (the start-up code clears the variable before).
constexpr const char* kMain = "main";

// The CPU fault handlers, by exception number: each loops for ever on the board.
struct FaultHandler
{
    int exception;
    const char* name;
};
constexpr FaultHandler kFaultHandlers[] = {
    {3, "HardFault_Handler"}, {4, "MemManage_Handler"}, {5, "BusFault_Handler"}, {6, "UsageFault_Handler"}};
// Every function whose entry ends the run on the emulator (on the board it would spin there).
constexpr const char* kTrapFunctions[] = {"HardFault_Handler",
                                          "MemManage_Handler",
                                          "BusFault_Handler",
                                          "UsageFault_Handler",
                                          kDefaultHandler,
                                          kAssertionHandler,
                                          "vApplicationStackOverflowHook",
                                          "vApplicationMallocFailedHook"};

// ---- Task names -------------------------------------------------------------------------------------
// The idle task's name as the kernel gives it (also in its task record), and the name of the reset
// context before the kernel runs a task.
constexpr char kIdleTaskName[] = "IDLE";
constexpr char kResetContextName[] = "main";

// ---- Variables ----------------------------------------------------------------------------------------
// The blitter switch that --cpu-only sets (a byte: the blitter then reports no capabilities).
constexpr const char* kDisableBlitter = "disableBlitter";
// The kernel's current-task pointer, and its idle task's record (matched at the end of the
// demangled name of a data symbol).
constexpr const char* kCurrentTask = "pxCurrentTCB";
constexpr const char* kIdleTaskRecordSuffix = "::idleTask";
// Handles of the tasks whose stack use --stats reports, in its order.
constexpr const char* kStackReportedTasks[] = {"defaultTaskHandle",
                                               "twkernel::(anonymous namespace)::idleTask"};
// The frame engine's instance pointer.
constexpr const char* kFrameEngine = "tw::HAL::instance";

// ---- Debug-information paths (scopes outermost first, then the member) ------------------------------
inline const std::vector<std::string> kTaskStack = {"tskTaskControlBlock", "stack"};
inline const std::vector<std::string> kTaskStackDepth = {"tskTaskControlBlock", "stackDepth"};
inline const std::vector<std::string> kTaskName = {"tskTaskControlBlock", "name"};
// The frame engine's own MCU load figure (HAL::instance->mcuLoadPct).
inline const std::vector<std::string> kFrameEngineMcuLoad = {"tw", "HAL", "mcuLoadPct"};

// The error for an image that lacks a symbol a tool needs: names the symbol and what needs it.
inline std::string missingSymbol(const std::string& symbol, const std::string& neededFor)
{
    return "the image has no symbol " + symbol + " (needed for " + neededFor + ")";
}
} // namespace vboard::firmware
