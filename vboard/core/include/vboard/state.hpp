// Saving and restoring the virtual board's state: every model, the core and the emulated CPU write
// their complete state as explicit, versioned fields through StateWriter and read it back through
// StateReader. No raw copies of objects that hold pointers: a pointer is saved as what it refers
// to (an index, a name, a bus address). Host code.
//
// A component's state is one section: a name, a format version, then its fields in a fixed order.
// A reader checks the name and the version and every length it is given; any mismatch, a short
// buffer or a value a component rejects throws StateError, so a caller restores into a fresh
// machine and discards it on failure (nothing is half-loaded into a machine that keeps running).
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vboard
{
class StateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class StateWriter
{
public:
    // Opens a section; every field until endSection belongs to it. Sections do not nest.
    void beginSection(const char* name, uint32_t version);
    void endSection();

    void u8(uint8_t v) { put(&v, 1); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void u16(uint16_t v) { le(v, 2); }
    void u32(uint32_t v) { le(v, 4); }
    void u64(uint64_t v) { le(v, 8); }
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void bytes(const void* p, size_t n)
    {
        u64(n);
        put(p, n);
    }
    void str(const std::string& s) { bytes(s.data(), s.size()); }
    void words(const uint32_t* p, size_t n)
    {
        u64(n);
        for (size_t i = 0; i < n; ++i)
        {
            u32(p[i]);
        }
    }

    const std::vector<uint8_t>& data() const { return out_; }
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    void put(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void le(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }

    std::vector<uint8_t> out_;
    size_t sectionStart_ = 0;
    bool inSection_ = false;
};

class StateReader
{
public:
    StateReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    explicit StateReader(const std::vector<uint8_t>& v) : StateReader(v.data(), v.size()) {}

    // Opens the next section, which must be name at version (returned; a component that reads
    // several versions passes the oldest it still reads as minVersion).
    uint32_t beginSection(const char* name, uint32_t version, uint32_t minVersion = 0);
    void endSection(); // the section must have been read to its end

    uint8_t u8()
    {
        need(1);
        return *p_++;
    }
    bool boolean()
    {
        const uint8_t v = u8();
        if (v > 1)
        {
            fail("a flag that is neither 0 nor 1");
        }
        return v != 0;
    }
    uint16_t u16() { return static_cast<uint16_t>(le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(le(4)); }
    uint64_t u64() { return le(8); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    // A byte string of exactly n bytes into p (the saved length must be n).
    void bytes(void* p, size_t n)
    {
        if (u64() != n)
        {
            fail("a block of the wrong length");
        }
        need(n);
        std::memcpy(p, p_, n);
        p_ += n;
    }
    // A byte string of any length up to max.
    std::vector<uint8_t> bytes(size_t max)
    {
        const uint64_t n = u64();
        if (n > max)
        {
            fail("a block longer than allowed");
        }
        need(n);
        std::vector<uint8_t> v(p_, p_ + n);
        p_ += n;
        return v;
    }
    std::string str(size_t max = 4096)
    {
        std::vector<uint8_t> v = bytes(max);
        return std::string(v.begin(), v.end());
    }
    void words(uint32_t* p, size_t n)
    {
        if (u64() != n)
        {
            fail("a register file of the wrong length");
        }
        for (size_t i = 0; i < n; ++i)
        {
            p[i] = u32();
        }
    }

    bool atEnd() const { return p_ == end_; }
    // Throws StateError naming the section being read.
    [[noreturn]] void fail(const std::string& what) const;

private:
    void need(uint64_t n) const
    {
        if (static_cast<uint64_t>(end_ - p_) < n)
        {
            fail("the data ends early");
        }
    }
    uint64_t le(int n)
    {
        need(static_cast<uint64_t>(n));
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
        {
            v |= static_cast<uint64_t>(p_[i]) << (8 * i);
        }
        p_ += n;
        return v;
    }

    const uint8_t* p_;
    const uint8_t* end_;
    const uint8_t* sectionEnd_ = nullptr;
    std::string section_;
};

// What every stateful part of the machine implements.
class Saveable
{
public:
    virtual ~Saveable() = default;
    virtual void save(StateWriter& w) const = 0;
    virtual void restore(StateReader& r) = 0;
};
} // namespace vboard
