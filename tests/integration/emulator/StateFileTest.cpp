// The state file's container: what it writes reads back whole, and every kind of bad file is refused
// with what is wrong, before any of its sections is handed out.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "vboard/arm/elf.hpp"
#include "vboard/arm/state_file.hpp"
#include "vboard/state.hpp"

namespace
{
using vboard::arm::StateHeader;

// The image hash that sampleHeader stores and that the decode calls expect. The refusal cases vary
// one side of the comparison: kHash + 1 for the reader, or kHash ^ 0xFF in the file.
constexpr uint64_t kHash = 0x1122334455667788ull;

// The order matters to the cases that cut the result short: "cpu" comes first, so a cut near the
// start lands in it, and "memory" comes last, so losing the final byte damages that section.
std::vector<uint8_t> sampleSections()
{
    vboard::StateWriter w;
    w.beginSection("cpu", 1);
    w.u32(0x01000000u);
    w.endSection();
    w.beginSection("memory", 1);
    const std::vector<uint8_t> sdram(1 << 20, 0x5A); // runs of one byte, as most of SDRAM
    w.bytes(sdram.data(), sdram.size());
    w.endSection();
    return w.take();
}

StateHeader sampleHeader()
{
    StateHeader h;
    h.imageHash = kHash;
    h.cycles = 123456789;
    h.ms = 700;
    h.instructions = 99999;
    return h;
}

// Writes the low n bytes of v in little-endian order, so put(f, 12, 80, 4) stores 50 00 00 00 in
// hex. The caller must keep at + n within the file, since the indexing is unchecked, and n at most
// 8, the width of v.
void put(std::vector<uint8_t>& f, size_t at, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
    {
        f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Recomputes the checksum after a change to the header or the compressed data, so that the check
// behind the checksum is what the case reaches.
void reseal(std::vector<uint8_t>& f)
{
    // One running CRC over two ranges, bytes 0 to 63 and 68 to the end. Bytes 64 to 67 are the
    // checksum itself and have to stay out of it. The file must hold at least 68 bytes, or the
    // second length wraps around.
    uLong c = crc32(0, f.data(), 64);
    c = crc32(c, f.data() + 68, static_cast<uInt>(f.size() - 68));
    put(f, 64, c, 4);
}

// A file with other sections inside a valid header.
std::vector<uint8_t> withSections(const std::vector<uint8_t>& sections)
{
    // The header is made for exactly these bytes, so its lengths and checksum agree with them and
    // a refusal has to come from reading the sections.
    return vboard::arm::encodeState(sampleHeader(), sections);
}

// Compresses the sections as they are, then overwrites the uncompressed length at offset 48.
// Without the reseal the case would end at the checksum and not reach the comparison of the stated
// length with the limit or with what decompression yields.
std::vector<uint8_t> recompressed(const std::vector<uint8_t>& sections, uint64_t statedLength)
{
    std::vector<uint8_t> f = withSections(sections);
    put(f, 48, statedLength, 8);
    reseal(f);
    return f;
}

TEST(StateFile, WhatIsWrittenReadsBackWholeAndSmall)
{
    const std::vector<uint8_t> sections = sampleSections();
    const std::vector<uint8_t> file = vboard::arm::encodeState(sampleHeader(), sections);
    // The sections are a little over 1 MiB, so the file has to stay below roughly 21,000 bytes.
    EXPECT_LT(file.size(), sections.size() / 50) << "runs of equal bytes are compressed";
    StateHeader h;
    std::vector<uint8_t> back;
    std::string error;
    ASSERT_TRUE(vboard::arm::decodeState(file, kHash, h, back, error)) << error;
    EXPECT_EQ(back, sections);
    EXPECT_EQ(h.cycles, 123456789u);
    EXPECT_EQ(h.ms, 700u);
    EXPECT_EQ(h.instructions, 99999u);

    const std::string path = std::string(TW_TEST_OUT) + "/roundtrip.state";
    std::system(("mkdir -p '" + std::string(TW_TEST_OUT) + "'").c_str());
    ASSERT_TRUE(vboard::arm::writeStateFile(path, sampleHeader(), sections, error)) << error;
    ASSERT_TRUE(vboard::arm::readStateFile(path, kHash, h, back, error)) << error;
    EXPECT_EQ(back, sections);
    // The same file was just read successfully, so the hash is the sole reason for this refusal.
    // back still holds the sections from that read, which is what makes the check for empty below
    // meaningful.
    EXPECT_FALSE(vboard::arm::readStateFile(path, kHash + 1, h, back, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_TRUE(back.empty()) << "nothing of a refused file is handed out";
}

// One refusal case: name becomes the test's name, make builds the file when the test runs, and
// says is a piece of text the error has to contain.
struct BadFile
{
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    const char* says;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const BadFile& b, std::ostream* os)
{
    *os << b.name;
}

class BadStateFiles : public ::testing::TestWithParam<BadFile>
{
};

TEST_P(BadStateFiles, AreRefusedSayingWhatIsWrong)
{
    const BadFile& b = GetParam();
    StateHeader h;
    // Starts out non-empty so that the last check proves decodeState clears the output on failure,
    // rather than merely leaving it untouched.
    std::vector<uint8_t> sections = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(vboard::arm::decodeState(b.make(), kHash, h, sections, error));
    EXPECT_NE(error.find(b.says), std::string::npos) << error;
    EXPECT_TRUE(sections.empty());
}

std::vector<uint8_t> good()
{
    return vboard::arm::encodeState(sampleHeader(), sampleSections());
}

// A good file with one header field changed (and the checksum made right again).
std::function<std::vector<uint8_t>()> withField(size_t at, uint64_t value, int bytes)
{
    // Captures by value because the closure runs later, inside the test, when withField's
    // parameters no longer exist.
    return [=]
    {
        std::vector<uint8_t> f = good();
        put(f, at, value, bytes);
        reseal(f);
        return f;
    };
}

INSTANTIATE_TEST_SUITE_P(
    Container, BadStateFiles,
    ::testing::Values(BadFile{"empty", [] { return std::vector<uint8_t>(); }, "no state file magic"},
                      BadFile{"a PNG",
                              [] { return std::vector<uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}; },
                              "no state file magic"},
                      BadFile{"header cut off",
                              []
                              {
                                  // Thirty bytes keep the magic but end before the checksum field
                                  // at offset 64.
                                  std::vector<uint8_t> f = good();
                                  f.resize(30);
                                  return f;
                              },
                              "truncated: the header"},
                      BadFile{"another format version", withField(8, 1, 4), "format version 1"},
                      BadFile{"another header size", withField(12, 80, 4), "a header of 80 bytes"},
                      BadFile{"data cut off",
                              []
                              {
                                  // Not resealed: the expected message shows that missing data is
                                  // reported before the checksum is compared.
                                  std::vector<uint8_t> f = good();
                                  f.resize(f.size() - 10);
                                  return f;
                              },
                              "truncated:"},
                      BadFile{"trailing bytes",
                              []
                              {
                                  std::vector<uint8_t> f = good();
                                  f.push_back(0);
                                  return f;
                              },
                              "trailing data"},
                      BadFile{"one flipped bit in the data",
                              []
                              {
                                  // Half the size plus 40 lies beyond the 68 bytes in front of the
                                  // data for any file of 56 bytes or more, so the flip hits
                                  // compressed data. Leaving out the reseal is the point here.
                                  std::vector<uint8_t> f = good();
                                  f[f.size() / 2 + 40] ^= 0x10;
                                  return f;
                              },
                              "checksum mismatch"},
                      BadFile{"one flipped bit in the virtual time",
                              []
                              {
                                  // Byte 25 is in the header, which shows that the checksum covers
                                  // more than the compressed data.
                                  std::vector<uint8_t> f = good();
                                  f[25] ^= 1;
                                  return f;
                              },
                              "checksum mismatch"},
                      BadFile{"another image", withField(16, kHash ^ 0xFF, 8), "another image"},
                      BadFile{"a stated length beyond any board",
                              [] { return recompressed(sampleSections(), 1ull << 40); }, "more than the"},
                      BadFile{"a stated length longer than the data",
                              [] { return recompressed(sampleSections(), sampleSections().size() + 1); },
                              "does not decompress"},
                      BadFile{"a stated length shorter than the data",
                              [] { return recompressed(sampleSections(), sampleSections().size() - 1); },
                              "does not decompress"},
                      BadFile{"data that is not zlib",
                              []
                              {
                                  // Keeps the length and replaces the content. The first data byte
                                  // becomes 68 * 7 = 476, or 0xDC after the cast; its low four
                                  // bits are 12, where a zlib stream has 8 for deflate.
                                  std::vector<uint8_t> f = good();
                                  for (size_t i = 68; i < f.size(); ++i)
                                  {
                                      f[i] = static_cast<uint8_t>(i * 7);
                                  }
                                  reseal(f);
                                  return f;
                              },
                              "does not decompress"},
                      BadFile{"no sections", [] { return withSections({}); }, "no sections"},
                      BadFile{"a section longer than the data",
                              []
                              {
                                  // The memory section still declares its full length, but one
                                  // byte of its content is gone.
                                  std::vector<uint8_t> s = sampleSections();
                                  s.resize(s.size() - 1);
                                  return withSections(s);
                              },
                              "section memory:"},
                      BadFile{"a section name longer than any",
                              [] { return withSections(std::vector<uint8_t>(8, 0xFF)); }, "a section name"},
                      BadFile{"a section cut inside its header",
                              []
                              {
                                  // Keeps 17 bytes: 8, then the 3 letters of "cpu", then 6 more.
                                  // The name is therefore readable and can appear in the error,
                                  // while the rest of the section's header is incomplete.
                                  std::vector<uint8_t> s = sampleSections();
                                  s.resize(8 + 3 + 6);
                                  return withSections(s);
                              },
                              "section cpu: its header is cut off"}),
    [](const ::testing::TestParamInfo<BadFile>& i)
    {
        // GoogleTest accepts only letters, digits and underscores here, so "a PNG" becomes
        // "a_PNG". Names must remain distinct after this replacement, or the tests would clash.
        std::string n;
        for (const char* c = i.param.name; *c != 0; ++c)
        {
            // The cast matters because isalnum is undefined for negative values other than EOF,
            // which a plain char can hold.
            n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return n;
    });

TEST(StateFile, ImagesThatDifferInOneByteOrInPlaceHaveDifferentHashes)
{
    vboard::arm::Image a;
    a.segments.push_back({0x08000000u, {1, 2, 3, 4}, true});
    vboard::arm::Image b = a;
    b.segments[0].bytes[3] = 5;
    vboard::arm::Image c = a;
    // Same bytes, moved up by four: the hash has to cover where a segment lies as well as what it
    // contains.
    c.segments[0].address += 4;
    EXPECT_NE(vboard::arm::imageHash(a), vboard::arm::imageHash(b));
    EXPECT_NE(vboard::arm::imageHash(a), vboard::arm::imageHash(c));
    // A separate copy must hash the same, so the result may depend on the image's content but not
    // on where the object or its buffers live in memory.
    EXPECT_EQ(vboard::arm::imageHash(a), vboard::arm::imageHash(vboard::arm::Image(a)));
}
} // namespace
