// Waveforms and a timeline of the virtual board. The models call the one-line hooks below at the
// moments their hardware would move a pin or a flag; when neither a waveform nor a timeline is
// being written each hook is a single test of a flag. Times are the models' virtual cycles,
// converted to nanoseconds here. The core's execution observer gives exceptions and the running
// task. Host code; single-threaded like the models.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vboard/probe/groups.hpp"
#include "vboard/state.hpp"

namespace vboard::probe
{
// Starts recording; false with a message when a file cannot be written. Call before the firmware
// runs; outputs are completed by close(), which the front-ends register as a run-end hook; it
// returns false, naming the option, when a file could not be written whole.
bool openVcd(const std::string& path, unsigned groups, std::string& error);
bool openTimeline(const std::string& path, std::string& error);
bool close(std::string& error);

// The probe's part of a saved board (a state file, not a checkpoint: a replay writes nothing): what
// it followed of the run so far and the waveform's held changes, so that a run loaded with the same
// outputs writes from the state's time what the saving run would have. Restored after the outputs
// are open and before the board runs; a state saved without outputs starts them fresh.
Saveable& state();

// Where no kernel port names its contexts (the emulated core runs the board image), the running
// task is read from target memory whenever the core returns to thread mode: read(address, out,
// length) reads it, currentTask is the address of the kernel's current-task pointer, idleHandle
// that of its idle task's handle; the name's place in the task record is found in the idle task's
// record (the kernel names it "IDLE").
using MemoryReader = std::function<bool(uint32_t address, void* out, uint32_t length)>;
void followTasksInMemory(MemoryReader read, uint32_t currentTask, uint32_t idleHandle);
// The name in the task record at tcb, found as followTasksInMemory finds it; nameOffset caches the
// name's place (-1 before it is known). Empty when it cannot be read.
std::string taskNameInMemory(const MemoryReader& read, uint32_t tcb, uint32_t idleHandle, int& nameOffset);

namespace detail
{
extern bool recording;
void i2cStart(uint64_t bitCycles);
void i2cByte(uint8_t value, bool ack, uint64_t bitCycles);
void i2cStop(uint64_t bitCycles);
void gpioLevels(int port, uint32_t levels, uint32_t moder);
struct LineTiming
{
    uint32_t hsw, vsh, ahbp, avbp, aaw, aah;
};
void ltdcLine(uint64_t atCycle, uint32_t line, uint32_t pixelHz, uint32_t coreHz, const LineTiming& t,
              uint32_t gcr);
void ltdcFrame(uint64_t atCycle, uint32_t layer1Address);
void ltdcLineFlag(bool set);
void ltdcWrite(uint32_t offset, uint32_t value);
void dma2dStart(uint32_t mode, uint32_t pixelsPerLine, uint32_t lines, uint64_t cycles);
void dma2dEnd();
void finger(bool down, int x, int y);
void touchReport(uint8_t status, int x, int y);
} // namespace detail

// ---- Hooks of the models --------------------------------------------------------------------------
// I2C: each phase when it completes, with the SCL period (core cycles): START or repeated START (one
// period), a byte with its acknowledge bit (nine periods), STOP (one period).
inline void i2cStart(uint64_t bitCycles)
{
    if (detail::recording)
    {
        detail::i2cStart(bitCycles);
    }
}
inline void i2cByte(uint8_t value, bool ack, uint64_t bitCycles)
{
    if (detail::recording)
    {
        detail::i2cByte(value, ack, bitCycles);
    }
}
inline void i2cStop(uint64_t bitCycles)
{
    if (detail::recording)
    {
        detail::i2cStop(bitCycles);
    }
}
// GPIO port (0 = A): the levels of its pins and its MODER after any change.
inline void gpioLevels(int port, uint32_t levels, uint32_t moder)
{
    if (detail::recording)
    {
        detail::gpioLevels(port, levels, moder);
    }
}
// LTDC: a line begins at atCycle (its first pixel clock is the start of HSYNC).
inline void ltdcLine(uint64_t atCycle, uint32_t line, uint32_t pixelHz, uint32_t coreHz,
                     const detail::LineTiming& t, uint32_t gcr)
{
    if (detail::recording)
    {
        detail::ltdcLine(atCycle, line, pixelHz, coreHz, t, gcr);
    }
}
// A frame begins scanning layer 1 from this address.
inline void ltdcFrame(uint64_t atCycle, uint32_t layer1Address)
{
    if (detail::recording)
    {
        detail::ltdcFrame(atCycle, layer1Address);
    }
}
inline void ltdcLineFlag(bool set)
{
    if (detail::recording)
    {
        detail::ltdcLineFlag(set);
    }
}
// A register write the firmware made (the frame-buffer swap is the write of layer 1's address).
inline void ltdcWrite(uint32_t offset, uint32_t value)
{
    if (detail::recording)
    {
        detail::ltdcWrite(offset, value);
    }
}
// DMA2D: a transfer accepted (mode 0..3, its duration in core cycles), and its end (done, error or
// abort).
inline void dma2dStart(uint32_t mode, uint32_t pixelsPerLine, uint32_t lines, uint64_t cycles)
{
    if (detail::recording)
    {
        detail::dma2dStart(mode, pixelsPerLine, lines, cycles);
    }
}
inline void dma2dEnd()
{
    if (detail::recording)
    {
        detail::dma2dEnd();
    }
}
// Touch: the finger on the glass (display pixels) and each report the chip makes (status register;
// the finger's position, -1 when lifted).
inline void finger(bool down, int x, int y)
{
    if (detail::recording)
    {
        detail::finger(down, x, y);
    }
}
inline void touchReport(uint8_t status, int x, int y)
{
    if (detail::recording)
    {
        detail::touchReport(status, x, y);
    }
}
} // namespace vboard::probe
