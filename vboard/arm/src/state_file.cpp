/*
 * Packs a board's section bytes into a checksummed, zlib-compressed file tied to one firmware
 * image, and unpacks it again. writeStateFile runs encodeState and puts the result on disk;
 * readStateFile loads the bytes and passes them to decodeState, which checks the header, checksum,
 * image hash and size before decompressing, then has checkSectionFraming walk the result. Encoder
 * and decoder share one header layout, so they must change together. Detected failures come back
 * as false with a message in error, except that encodeState throws StateError.
 */
#include "vboard/arm/state_file.hpp"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "vboard/arm/elf.hpp"
#include "vboard/state.hpp"

namespace vboard::arm
{
namespace
{
constexpr char kMagic[8] = {'T', 'W', 'S', 'T', 'A', 'T', 'E', '\n'};
// Magic, format, header size, six 64-bit fields and the CRC: 68 bytes. decodeState reads them at
// fixed offsets, so a new field changes both places.
constexpr uint32_t kHeaderSize = 8 + 4 + 4 + 8 * 6 + 4;

// Writes the low n bytes of v, least significant first, whatever the host's byte order: 0x0102 in
// 4 bytes becomes 02 01 00 00. get() is the inverse.
void put(std::vector<uint8_t>& out, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
    {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

uint64_t get(const uint8_t* p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
    {
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return v;
}

// Passing an earlier result as seed continues that checksum, which lets header and payload be
// covered without joining them in one buffer.
uint32_t crc(const uint8_t* p, size_t n, uint32_t seed = 0)
{
    uLong c = seed;
    // zlib takes lengths as uInt: feed large buffers in parts.
    while (n > 0)
    {
        const uInt part = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
        c = crc32(c, p, part);
        p += part;
        n -= part;
    }
    return static_cast<uint32_t>(c);
}

std::string hex(uint64_t v)
{
    char b[24];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}
} // namespace

// A 64-bit FNV-1a hash over the segments in their stored order, so the same segments in another
// order give another hash.
uint64_t imageHash(const Image& image)
{
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](const uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
        {
            h = (h ^ p[i]) * 0x100000001b3ull;
        }
    };
    for (const Segment& s : image.segments)
    {
        // Address and low 32 bits of the size go in ahead of the bytes, so equal contents loaded
        // elsewhere or split differently feed the hash different input.
        uint8_t head[8];
        for (int i = 0; i < 4; ++i)
        {
            head[i] = static_cast<uint8_t>(s.address >> (8 * i));
            head[4 + i] = static_cast<uint8_t>(s.bytes.size() >> (8 * i));
        }
        mix(head, sizeof head);
        mix(s.bytes.data(), s.bytes.size());
    }
    return h;
}

std::vector<uint8_t> encodeState(const StateHeader& h, const std::vector<uint8_t>& sections)
{
    // The same limit decodeState applies, so a file too large to load again is not produced.
    if (sections.size() > kMaxStateBytes)
    {
        throw StateError("the board's state is larger than a state file may hold");
    }
    // The worst-case size for the buffer; compress2 then replaces it with the real size, to which
    // the vector is cut.
    uLongf packedSize = compressBound(static_cast<uLong>(sections.size()));
    std::vector<uint8_t> packed(packedSize);
    // Level 1: SDRAM is mostly runs of the same bytes, which the fastest level already packs well.
    if (compress2(packed.data(), &packedSize, sections.data(), static_cast<uLong>(sections.size()), 1) !=
        Z_OK)
    {
        throw StateError("compressing the board's state failed");
    }
    packed.resize(packedSize);
    std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
    put(out, h.format, 4);
    put(out, kHeaderSize, 4);
    put(out, h.imageHash, 8);
    put(out, h.cycles, 8);
    put(out, h.ms, 8);
    put(out, h.instructions, 8);
    put(out, sections.size(), 8);
    put(out, packed.size(), 8);
    // Covers the 64 header bytes written so far and then the packed data. The CRC is computed
    // before its own field is appended, and decodeState leaves out the same last 4 bytes.
    put(out, crc(packed.data(), packed.size(), crc(out.data(), out.size())), 4);
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

// sections is filled only on success and is empty after a failure. h is filled as the fields are
// read, so after a failure it may hold values from the rejected file.
bool decodeState(const std::vector<uint8_t>& file, uint64_t expectedImageHash, StateHeader& h,
                 std::vector<uint8_t>& sections, std::string& error)
{
    sections.clear();
    // The size test comes first so that memcmp does not read past a short file.
    if (file.size() < sizeof kMagic || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0)
    {
        error = "not a tarnwick-emu state file (no state file magic)";
        return false;
    }
    if (file.size() < kHeaderSize)
    {
        error = "truncated: the header ends after " + std::to_string(file.size()) + " bytes";
        return false;
    }
    const uint8_t* p = file.data();
    h.format = static_cast<uint32_t>(get(p + 8, 4));
    // Tested before the later fields are read, because another version may lay them out
    // differently.
    if (h.format != kStateFormatVersion)
    {
        error = "state file format version " + std::to_string(h.format) +
                ", this tarnwick-emu reads version " + std::to_string(kStateFormatVersion);
        return false;
    }
    if (get(p + 12, 4) != kHeaderSize)
    {
        error = "a header of " + std::to_string(get(p + 12, 4)) + " bytes (expected " +
                std::to_string(kHeaderSize) + ")";
        return false;
    }
    h.imageHash = get(p + 16, 8);
    h.cycles = get(p + 24, 8);
    h.ms = get(p + 32, 8);
    h.instructions = get(p + 40, 8);
    const uint64_t length = get(p + 48, 8);
    const uint64_t packed = get(p + 56, 8);
    const uint32_t stored = static_cast<uint32_t>(get(p + 64, 4));
    // The subtraction cannot wrap, since the file is known to hold a full header. A 100-byte file
    // must state 32 packed bytes.
    if (packed != file.size() - kHeaderSize)
    {
        error = packed > file.size() - kHeaderSize
                    ? "truncated: " + std::to_string(file.size() - kHeaderSize) + " of " +
                          std::to_string(packed) + " bytes of compressed state"
                    : "trailing data after the compressed state";
        return false;
    }
    if (crc(p + kHeaderSize, packed, crc(p, kHeaderSize - 4)) != stored)
    {
        error = "checksum mismatch: the file is corrupted";
        return false;
    }
    // Compared after the checksum, so a damaged hash field is reported as corruption and not as
    // another image.
    if (h.imageHash != expectedImageHash)
    {
        error = "saved from another image (image hash " + hex(h.imageHash) + ", this image " +
                hex(expectedImageHash) + ")";
        return false;
    }
    // Must precede the allocation below, which takes its size from the header.
    if (length > kMaxStateBytes)
    {
        error = "states " + std::to_string(length) + " bytes of state, more than the " +
                std::to_string(kMaxStateBytes) + " a board has";
        return false;
    }
    std::vector<uint8_t> out(static_cast<size_t>(length));
    uLongf outSize = static_cast<uLongf>(length);
    const int z = uncompress(out.data(), &outSize, p + kHeaderSize, static_cast<uLong>(packed));
    // Data longer than stated makes uncompress fail for lack of room; shorter data succeeds, and
    // the size comparison catches it.
    if (z != Z_OK || outSize != length)
    {
        error = "the compressed state does not decompress to the " + std::to_string(length) +
                " bytes the header states";
        return false;
    }
    if (!checkSectionFraming(out, error))
    {
        return false;
    }
    sections = std::move(out);
    return true;
}

// Walks from section to section by the stated lengths and must land exactly on the end. A section
// named "cpu" with 100 payload bytes takes 8 + 3 + 12 + 100 = 123 bytes. Versions and payloads are
// not examined.
bool checkSectionFraming(const std::vector<uint8_t>& sections, std::string& error)
{
    // name (length-prefixed string), version (u32), payload length (u64), payload
    size_t at = 0;
    const size_t n = sections.size();
    if (n == 0)
    {
        error = "no sections";
        return false;
    }
    while (at < n)
    {
        // The order matters: 8 bytes must be left before the name length can be read, and the
        // limit of 64 keeps the later sums small.
        if (n - at < 8 || get(&sections[at], 8) > 64 || n - at - 8 < get(&sections[at], 8))
        {
            error = "a section name that is missing, too long or cut off at byte " + std::to_string(at);
            return false;
        }
        const size_t nameLength = static_cast<size_t>(get(&sections[at], 8));
        const std::string name(sections.begin() + static_cast<long>(at + 8),
                               sections.begin() + static_cast<long>(at + 8 + nameLength));
        at += 8 + nameLength;
        if (n - at < 12)
        {
            error = "section " + name + ": its header is cut off";
            return false;
        }
        // Skips the 4-byte version in front of the length.
        const uint64_t length = get(&sections[at + 4], 8);
        at += 12;
        // Compared with what is left instead of adding to at, so a huge stated length cannot
        // overflow the sum.
        if (length > n - at)
        {
            error = "section " + name + ": " + std::to_string(length) + " bytes stated, " +
                    std::to_string(n - at) + " left";
            return false;
        }
        at += static_cast<size_t>(length);
    }
    return true;
}

bool writeStateFile(const std::string& path, const StateHeader& header, const std::vector<uint8_t>& sections,
                    std::string& error)
{
    std::vector<uint8_t> bytes;
    try
    {
        bytes = encodeState(header, sections);
    }
    catch (const StateError& e)
    {
        error = path + ": " + e.what();
        return false;
    }
    // Written beside the target and renamed over it: a failed write leaves no half file under the name.
    const std::string tmp = path + ".part";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr)
    {
        error = path + ": cannot be written";
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered data may reach the disk only at the close, so its result counts as part of the
    // write. The file is closed even after a short write.
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed || std::rename(tmp.c_str(), path.c_str()) != 0)
    {
        // Only the temporary file is removed, so an earlier state file under the target name
        // survives a failed write.
        std::remove(tmp.c_str());
        error = path + ": writing failed";
        return false;
    }
    return true;
}

bool readStateFile(const std::string& path, uint64_t expectedImageHash, StateHeader& header,
                   std::vector<uint8_t>& sections, std::string& error)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
    {
        error = path + ": cannot be read";
        return false;
    }
    // Never more than the largest file a board can give (an endless device stops there too).
    const size_t cap = kHeaderSize + compressBound(static_cast<uLong>(kMaxStateBytes));
    std::vector<uint8_t> bytes;
    uint8_t buf[1 << 16];
    size_t got = 0;
    // The size is tested after each read, so the loop may overshoot the cap by at most one buffer;
    // that excess is how the check below recognises a file that is too large.
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() <= cap)
    {
        bytes.insert(bytes.end(), buf, buf + got);
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
    // before the close.
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError)
    {
        error = path + ": cannot be read";
        return false;
    }
    if (bytes.size() > cap)
    {
        error = path + ": larger than any state file of the board";
        return false;
    }
    if (!decodeState(bytes, expectedImageHash, header, sections, error))
    {
        error = path + ": " + error;
        return false;
    }
    return true;
}
} // namespace vboard::arm
