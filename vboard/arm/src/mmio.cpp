// The peripheral windows: every access of the core reaches the register models with its size and
// byte offset (cpu::busRead, cpu::busWrite), at the cost of the bus the register is on; writes to
// the flash interface and the FMC reconfigure the cycle model.
#include "machine_impl.hpp"

#include <algorithm>

#include "vboard/chip.hpp"
#include "vboard/sdram_bus.hpp"

namespace vboard::arm
{
void Machine::Impl::afterRegisterAccess()
{
    // The access may have scheduled an event (a timer started, a transfer begun).
    eventDue = std::min(eventDue, cpu::nextEventCycle());
    syncMasks();
    if (cpu::takeable() >= 0)
    {
        stopAtNextBlock = true;
    }
}

void Machine::Impl::timingRegisterWritten(uint32_t address)
{
    if ((address & ~3u) == chip::kFlashIfBase)
    {
        timer.flash.configure(*vboard::mirrorWord(chip::kFlashIfBase));
    }
    else if (address >= chip::kFmcBase && address < chip::kFmcBase + 0x1000u)
    {
        sdram::configure();
    }
}

void Machine::Impl::registerFault(const char* what, uint32_t address)
{
    recordFault(what, true, address);
    stopAtNextBlock = true;
}

uint64_t Machine::Impl::mmioRead(uc_engine*, uint64_t offset, unsigned size, void* user)
{
    auto* w = static_cast<std::pair<Impl*, uint32_t>*>(user);
    Impl& d = *w->first;
    d.needMemoryHooks();
    const uint32_t address = w->second + static_cast<uint32_t>(offset);
    uint32_t v = 0;
    // The access costs its bus (AHB, APB2, APB1) instead of the virtual core's flat figure.
    if (!cpu::busRead(address, size, v, timing::registerAccessCycles(address)))
    {
        d.registerFault("bus fault: no peripheral serves a read at", address);
        return 0;
    }
    d.afterRegisterAccess();
    return v;
}

void Machine::Impl::mmioWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user)
{
    auto* w = static_cast<std::pair<Impl*, uint32_t>*>(user);
    Impl& d = *w->first;
    d.needMemoryHooks();
    const uint32_t address = w->second + static_cast<uint32_t>(offset);
    if (!cpu::busWrite(address, size, static_cast<uint32_t>(value), timing::registerAccessCycles(address)))
    {
        d.registerFault("bus fault: no peripheral serves a write at", address);
        return;
    }
    d.timingRegisterWritten(address);
    d.afterRegisterAccess();
}
} // namespace vboard::arm
