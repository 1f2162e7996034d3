// Section framing of saved state: name, version, payload length, payload.
#include "vboard/state.hpp"

namespace vboard
{
void StateWriter::beginSection(const char* name, uint32_t version)
{
    // Sections cannot nest because sectionStart_ remembers a single length field to fill in.
    if (inSection_)
    {
        throw StateError(std::string("state section ") + name + " opened inside another");
    }
    str(name);
    u32(version);
    sectionStart_ = out_.size();
    u64(0); // payload length, filled in by endSection
    inSection_ = true;
}

void StateWriter::endSection()
{
    // The 8 is the length field itself: a start of 20 and a size of 33 leave a payload of 5 bytes.
    const uint64_t n = out_.size() - sectionStart_ - 8u;
    for (int i = 0; i < 8; ++i)
    {
        // Stored lowest byte first, whatever the host's byte order.
        out_[sectionStart_ + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    }
    inSection_ = false;
}

uint32_t StateReader::beginSection(const char* name, uint32_t version, uint32_t minVersion)
{
    sectionEnd_ = nullptr;
    // Set before the first read so that a failure in the header already names this section.
    section_ = name;
    const std::string found = str(64);
    if (found != name)
    {
        fail("expected section " + std::string(name) + ", found " + (found.empty() ? "nothing" : found));
    }
    const uint32_t v = u32();
    if (v > version || v < minVersion)
    {
        fail("unsupported version " + std::to_string(v));
    }
    const uint64_t n = u64();
    need(n);
    sectionEnd_ = p_ + n;
    return v;
}

void StateReader::endSection()
{
    // Fields left unread mean that writer and reader disagree on the layout, so this fails here
    // instead of misreading the next section.
    if (sectionEnd_ != nullptr && p_ != sectionEnd_)
    {
        fail("the section is longer than its fields");
    }
    sectionEnd_ = nullptr;
}

// Always throws, so callers need no return after it.
void StateReader::fail(const std::string& what) const
{
    throw StateError((section_.empty() ? std::string("state") : "state section " + section_) + ": " + what);
}
} // namespace vboard
