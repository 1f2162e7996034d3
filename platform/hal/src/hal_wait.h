// One turn of a loop that polls the tick or a status flag. On the board the loop simply spins; on
// the virtual board nothing changes while the core spins, so each turn waits for the next event.
#pragma once

#if defined(TW_SUBSTRATE_HOST)
#include "device/tw_host_hook.h"
#endif

namespace tw_hal
{
inline void pollWait()
{
#if defined(TW_SUBSTRATE_HOST)
    twhook::waitForInterrupt();
#endif
}
} // namespace tw_hal
