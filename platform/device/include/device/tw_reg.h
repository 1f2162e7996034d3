// Register cell type of the device headers. The one place where the two substrates differ for
// register access: on the board a register is plain memory-mapped volatile storage; on the virtual
// board it is a cell in a host mirror whose every read and write goes through the hook, so the
// model behind the address sees the access (write-one-to-clear flags, counters, side effects).
#pragma once

#include <cstdint>

#if defined(TW_SUBSTRATE_HOST)
#include "device/tw_host_hook.h"

namespace tw_dev
{
class Reg
{
public:
    operator uint32_t() const { return twhook::read(this); }
    Reg& operator=(uint32_t v)
    {
        twhook::write(this, v);
        return *this;
    }
    Reg& operator=(const Reg& other) { return *this = static_cast<uint32_t>(other); }
    Reg& operator|=(uint32_t v) { return *this = (static_cast<uint32_t>(*this) | v); }
    Reg& operator&=(uint32_t v) { return *this = (static_cast<uint32_t>(*this) & v); }
    Reg& operator^=(uint32_t v) { return *this = (static_cast<uint32_t>(*this) ^ v); }

    // Stored value, for the model only: reading or writing it has no side effect.
    uint32_t raw;
};
static_assert(sizeof(Reg) == 4, "a register cell is one 32-bit word");
} // namespace tw_dev

typedef tw_dev::Reg tw_reg32_t;
// Host address of the register block at a device address.
#define TW_PERIPH(type, base) (reinterpret_cast<type*>(twhook::periph(base)))
#else
typedef volatile uint32_t tw_reg32_t;
#define TW_PERIPH(type, base) (reinterpret_cast<type*>(base))
#endif
