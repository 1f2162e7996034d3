// The emulated core's memory map: flash (2 MiB, erased to ones, aliased at 0), SRAM, CCM (data bus
// only), the machine's own SDRAM, and the peripheral windows served by the register models.
#include "machine_impl.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "vboard/chip.hpp"

namespace vboard::arm
{
using chip::kSdram;

void* pageAligned(size_t bytes, uint8_t fill)
{
    // Fresh anonymous pages: zero, and no cost before they are touched (16 MiB of SDRAM mostly unused).
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
    {
        std::fprintf(stderr, "tarnwick-emu: out of memory\n");
        std::_Exit(1);
    }
    if (fill != 0)
    {
        std::memset(p, fill, bytes);
    }
    return p;
}

void freePageAligned(void* p, size_t bytes)
{
    if (p != nullptr)
    {
        munmap(p, bytes);
    }
}

void ucCheck(uc_err e, const char* what)
{
    if (e != UC_ERR_OK)
    {
        std::fprintf(stderr, "tarnwick-emu: %s: %s\n", what, uc_strerror(e));
        std::_Exit(1);
    }
}

void Machine::Impl::mapMemory()
{
    flash = static_cast<uint8_t*>(pageAligned(kFlash.size, 0xFF)); // erased flash reads as ones
    sram = static_cast<uint8_t*>(pageAligned(kSram.size, 0));
    ccm = static_cast<uint8_t*>(pageAligned(kCcm.size, 0));
    ucCheck(uc_mem_map_ptr(m.uc_, kFlash.base, kFlash.size, UC_PROT_READ | UC_PROT_EXEC, flash), "map flash");
    ucCheck(uc_mem_map_ptr(m.uc_, 0, kFlash.size, UC_PROT_READ | UC_PROT_EXEC, flash), "map flash alias");
    ucCheck(uc_mem_map_ptr(m.uc_, kSram.base, kSram.size, UC_PROT_ALL, sram), "map SRAM");
    // CCM is on the data bus only: the core cannot fetch instructions from it.
    ucCheck(uc_mem_map_ptr(m.uc_, kCcm.base, kCcm.size, UC_PROT_READ | UC_PROT_WRITE, ccm), "map CCM");
    // The machine's own SDRAM (zero like the bank after its initialisation sequence), which the bus
    // masters reach through the memory resolver; the core, through I/O until the memory hooks come.
    sdram = static_cast<uint8_t*>(pageAligned(kSdram.size, 0));
    ucCheck(uc_mmio_map(m.uc_, kSdram.base, kSdram.size, sdramIoRead, this, sdramIoWrite, this), "map SDRAM");
    windowUsers.reserve(sizeof chip::kPeripheralWindows / sizeof chip::kPeripheralWindows[0]);
    for (const chip::Range& w : chip::kPeripheralWindows)
    {
        windowUsers.emplace_back(this, w.base); // reserved: the engine keeps the address
        ucCheck(
            uc_mmio_map(m.uc_, w.base, w.size, mmioRead, &windowUsers.back(), mmioWrite, &windowUsers.back()),
            "map peripherals");
    }
    cpu::setMemoryResolver([this](uint32_t address, uint32_t length)
                           { return m.hostPointer(address, length); });
}

void Machine::Impl::installMemoryHooks()
{
    wantMemoryHooks = false;
    if (memoryHooks)
    {
        return;
    }
    memoryHooks = true;
    ucCheck(uc_mem_unmap(m.uc_, kSdram.base, kSdram.size), "unmap SDRAM I/O");
    ucCheck(uc_mem_map_ptr(m.uc_, kSdram.base, kSdram.size, UC_PROT_ALL, sdram), "map SDRAM");
    uc_hook h;
    ucCheck(uc_hook_add(m.uc_, &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                        reinterpret_cast<void*>(onSdramAccess), this, kSdram.base,
                        kSdram.base + kSdram.size - 1),
            "SDRAM hook");
    ucCheck(uc_hook_add(m.uc_, &h, UC_HOOK_MEM_READ, reinterpret_cast<void*>(onFlashData), this, kFlash.base,
                        kFlash.base + kFlash.size - 1),
            "flash hook");
    ucCheck(uc_hook_add(m.uc_, &h, UC_HOOK_MEM_READ, reinterpret_cast<void*>(onFlashData), this, 0,
                        kFlash.size - 1),
            "flash alias hook");
    // Code translated without the hooks takes the fast path past them. Dropped range by range: a
    // flush of every translation resets all of Unicorn's code buffer, which costs more than a whole
    // run (nothing can have been translated from SDRAM, mapped as I/O so far).
    for (const chip::Range& code : {chip::Range{0, kFlash.size, "flash alias"}, kFlash, kSram})
    {
        ucCheck(uc_ctl_remove_cache(m.uc_, code.base, static_cast<uint64_t>(code.base) + code.size),
                "drop the translations");
    }
}

uint64_t Machine::Impl::sdramIoRead(uc_engine* uc, uint64_t offset, unsigned size, void* user)
{
    Impl& d = *static_cast<Impl*>(user);
    onSdramAccess(uc, UC_MEM_READ, kSdram.base + offset, static_cast<int>(size), 0, user);
    uint64_t v = 0; // up to a VLDR of a double register
    std::memcpy(&v, d.sdram + offset, std::min<unsigned>(size, sizeof v));
    d.needMemoryHooks();
    return v;
}

void Machine::Impl::sdramIoWrite(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* user)
{
    Impl& d = *static_cast<Impl*>(user);
    onSdramAccess(uc, UC_MEM_WRITE, kSdram.base + offset, static_cast<int>(size), 0, user);
    std::memcpy(d.sdram + offset, &value, std::min<unsigned>(size, sizeof value));
    d.needMemoryHooks();
}

uint8_t* Machine::hostPointer(uint32_t address, uint32_t length)
{
    const uint64_t end = static_cast<uint64_t>(address) + length;
    auto in = [&](uint32_t base, uint32_t size)
    { return address >= base && end <= static_cast<uint64_t>(base) + size; };
    Impl& d = *impl_;
    if (in(kFlash.base, kFlash.size))
    {
        return d.flash + (address - kFlash.base);
    }
    if (in(0, kFlash.size))
    {
        return d.flash + address;
    }
    if (in(kSram.base, kSram.size))
    {
        return d.sram + (address - kSram.base);
    }
    if (in(kCcm.base, kCcm.size))
    {
        return d.ccm + (address - kCcm.base);
    }
    if (in(kSdram.base, kSdram.size))
    {
        return d.sdram + (address - kSdram.base);
    }
    return nullptr;
}

bool Machine::readMemory(uint32_t address, void* out, uint32_t length)
{
    if (const uint8_t* p = hostPointer(address, length))
    {
        std::memcpy(out, p, length);
        return true;
    }
    return false;
}

bool Machine::writeMemory(uint32_t address, const void* data, uint32_t length)
{
    if (uint8_t* p = hostPointer(address, length))
    {
        std::memcpy(p, data, length);
        if (address < kSram.base + kSram.size)
        {
            // Code may live there: drop what Unicorn translated from the old bytes.
            uc_ctl_remove_cache(uc_, address, static_cast<uint64_t>(address) + length);
        }
        return true;
    }
    return false;
}

} // namespace vboard::arm
