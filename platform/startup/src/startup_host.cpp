// The vector table the virtual core dispatches through, with weak defaults. A default that is
// reached is a firmware fault: the run ends with exit status 3, naming the interrupt.
#include <cstdio>

#include "device/irqn.h"
#include "device/tw_host_hook.h"
#include "startup/vectors.h"

namespace
{
[[noreturn]] void unexpected(const char* handler)
{
    char what[96];
    std::snprintf(what, sizeof what, "unexpected interrupt: %s (exception %u) has no handler", handler,
                  static_cast<unsigned>(twhook::getIpsr()));
    twhook::fault(what);
}
} // namespace

#define TW_WEAK_SYSTEM_HANDLER(name, number)                                                                 \
    extern "C" __attribute__((weak)) void name(void)                                                         \
    {                                                                                                        \
        unexpected(#name);                                                                                   \
    }
#define TW_WEAK_DEVICE_HANDLER(line)                                                                         \
    extern "C" __attribute__((weak)) void line##_IRQHandler(void)                                            \
    {                                                                                                        \
        unexpected(#line "_IRQHandler");                                                                     \
    }
TW_SYSTEM_VECTORS(TW_WEAK_SYSTEM_HANDLER)
TW_DEVICE_VECTORS(TW_WEAK_DEVICE_HANDLER)

namespace
{
twhook::Handler table[TW_VECTOR_COUNT];

struct Installer
{
    Installer()
    {
#define TW_SYSTEM_ENTRY(name, number) table[number] = name;
#define TW_DEVICE_ENTRY(line) table[16 + line##_IRQn] = line##_IRQHandler;
        TW_SYSTEM_VECTORS(TW_SYSTEM_ENTRY)
        TW_DEVICE_VECTORS(TW_DEVICE_ENTRY)
        twhook::setVectorTable(table, TW_VECTOR_COUNT);
    }
} installer;
} // namespace

// Referenced by the link option of tw_startup so that this unit is always linked, even when the
// firmware defines every handler it uses.
extern "C" const int tw_startup_host_anchor = 1;
