// Reads a fuzzer's input as a stream of small values; past the end every value is 0, so every input
// is a complete case. Host code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace twfuzz
{
class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    size_t remaining() const { return empty() ? 0 : size_ - at_; }

    uint8_t u8() { return empty() ? 0 : data_[at_++]; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // A value in [0, n) for n > 0.
    unsigned below(unsigned n) { return n <= 256 ? u8() % n : u16() % n; }

    // The next count bytes (fewer at the end).
    std::vector<uint8_t> bytes(size_t count)
    {
        std::vector<uint8_t> b;
        while (count-- > 0 && !empty())
        {
            b.push_back(u8());
        }
        return b;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};
} // namespace twfuzz
