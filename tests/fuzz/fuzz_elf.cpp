// The emulator's ELF loader against arbitrary files: it loads an image or refuses with a message
// naming the file, and what it loads lies wholly in the chip's flash, SRAM or CCM.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vboard/arm/elf.hpp"

namespace
{
bool inside(const vboard::arm::Segment& s, const vboard::arm::MemoryRange& r)
{
    const uint64_t end = static_cast<uint64_t>(s.address) + s.bytes.size();
    return s.address >= r.base && end <= static_cast<uint64_t>(r.base) + r.size;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> file(data, data + size);
    vboard::arm::Image image;
    std::string error;
    if (!vboard::arm::parseElf(file, "fuzz.elf", image, error))
    {
        if (error.find("fuzz.elf") == std::string::npos)
        {
            std::abort();
        }
        return 0;
    }
    for (const vboard::arm::Segment& s : image.segments)
    {
        if (!inside(s, vboard::arm::kFlash) && !inside(s, vboard::arm::kSram) &&
            !inside(s, vboard::arm::kCcm))
        {
            std::abort();
        }
    }
    for (const vboard::arm::Symbol& sym : image.symbols)
    {
        (void)image.find(sym.name);
    }
    (void)image.findFunctionContaining("Reset_Handler");
    return 0;
}
