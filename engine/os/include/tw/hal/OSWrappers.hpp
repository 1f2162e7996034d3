// The GUI engine's only contact with the kernel: the vertical-sync signal (line interrupt to GUI
// task) and the frame-buffer semaphore (free of blits and of other holders), both created by
// initialize(). All operations are static. Context: the ...FromISR and signalVSync operations
// run in interrupts of priority 5..15 only; everything else in the GUI task.
//
// Frame-buffer semaphore protocol: initially available; queuing a blit try-takes it; the DMA
// completion gives it back when the queue runs empty; CPU drawing takes it (waiting) and gives
// it afterwards; waiting for the DMA is a take followed at once by a give.
#pragma once

#include <cstdint>

namespace tw
{
class OSWrappers
{
public:
    // Creates the semaphore (given once, so it starts available), then the sync queue (length 1).
    static void initialize();
    // Interrupt only. Posts a sync unless one is already pending (then it is dropped).
    static void signalVSync();
    // Task only. Discards a stale pending sync, then waits for the next one.
    static void waitForVSync();
    static void takeFrameBufferSemaphore();
    // Takes the semaphore if available; never waits; the outcome is not reported.
    static void tryTakeFrameBufferSemaphore();
    static void giveFrameBufferSemaphore();
    static void giveFrameBufferSemaphoreFromISR();
    // Sleeps the calling task for ms kernel ticks (1 ms each).
    static void taskDelay(uint16_t ms);
    // One step of a busy-wait on a flag that an interrupt changes (a full blit queue, the DMA
    // gate). On the board a plain busy-wait step; on the virtual board it waits for an interrupt.
    static void spinWait();
};
} // namespace tw
