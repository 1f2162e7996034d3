// Cycle counter behind the frame engine's MCU-load figure. setMCUActive(false) stamps the moment
// the GUI stops working (the idle task is switched in); setMCUActive(true) adds the cycles since
// that stamp to the consumed (idle) total. Counts are in CPU cycles; the board supplies the
// counter (init, getCPUCycles). Single words, nothing locked: the task's own contexts only.
#pragma once

#include "tw/hal/Types.hpp"

namespace tw
{
class MCUInstrumentation
{
public:
    MCUInstrumentation() : cc_consumed(0), cc_in(0) {}

    virtual void init() = 0;
    virtual ~MCUInstrumentation() {}
    // (now - start) in units of clockfrequency counts, rounded to the nearest unit; 0 when
    // clockfrequency is 0. Unsigned 32-bit arithmetic, so a counter wrap is harmless.
    virtual uint32 getElapsedUS(uint32 start, uint32 now, uint32 clockfrequency);
    virtual uint32 getCPUCycles() = 0;
    virtual void setMCUActive(bool active);
    virtual uint32 getCCConsumed() { return cc_consumed; }
    virtual void setCCConsumed(uint32 val) { cc_consumed = val; }

protected:
    volatile uint32 cc_consumed; // cycles accumulated while the GUI task was inactive
    volatile uint32 cc_in;       // count when the task last became inactive
};
} // namespace tw
