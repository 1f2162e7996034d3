// The emulator's state-file loader against arbitrary bytes: as a whole file (header, checksum and
// all), and as the sections inside a valid header, so that inputs reach decompression and the
// section framing past the checksum. It accepts what it can walk to the end or refuses with a
// message; what it accepts, a reader of sections walks without leaving the data.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vboard/arm/state_file.hpp"
#include "vboard/state.hpp"

namespace
{
constexpr uint64_t kHash = 0x5eedull;

void walk(const std::vector<uint8_t>& sections)
{
    // Every section's framing was checked: a reader that takes each one as it comes reaches the end.
    vboard::StateReader r(sections);
    size_t at = 0;
    while (!r.atEnd())
    {
        const uint64_t nameLength = r.u64();
        std::vector<uint8_t> name(static_cast<size_t>(nameLength));
        for (uint8_t& c : name)
        {
            c = r.u8();
        }
        (void)r.u32();
        const uint64_t length = r.u64();
        for (uint64_t i = 0; i < length; ++i)
        {
            (void)r.u8();
        }
        at += 20 + name.size() + static_cast<size_t>(length);
    }
    if (at != sections.size())
    {
        std::abort();
    }
}

void check(const std::vector<uint8_t>& file)
{
    vboard::arm::StateHeader h;
    std::vector<uint8_t> sections;
    std::string error;
    if (!vboard::arm::decodeState(file, kHash, h, sections, error))
    {
        if (error.empty() || !sections.empty())
        {
            std::abort();
        }
        return;
    }
    try
    {
        walk(sections);
    }
    catch (const vboard::StateError&)
    {
        std::abort(); // framing said whole, the reader found it short
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    const std::vector<uint8_t> rest(data + 1, data + size);
    if ((data[0] & 1) == 0)
    {
        check(rest);
        return 0;
    }
    vboard::arm::StateHeader h;
    h.imageHash = kHash;
    check(vboard::arm::encodeState(h, rest));
    return 0;
}
