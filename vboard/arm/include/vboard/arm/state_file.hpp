// The state file of tarnwick-emu: a snapshot of the whole emulated board on disk. Layout (all
// integers little-endian):
//     magic "TWSTATE\n" (8 bytes)   format version (u32)   header size (u32)
//     image hash (u64)              virtual time in core cycles (u64), in ms (u64)
//     instructions executed (u64)   sections' length (u64), compressed length (u64)
//     CRC-32 of every byte before it and of the compressed sections (u32)
//     the sections, zlib-compressed: each component's section as StateWriter frames it
// A file is read whole and checked before anything of it is used: magic, version, image, lengths,
// checksum, decompression to exactly the stated length, and the framing of every section. Host code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vboard::arm
{
struct Image;

constexpr uint32_t kStateFormatVersion = 3;
// Largest decompressed section data a file may state: SDRAM (16 MiB), SRAM, CCM and every model,
// with room to grow; anything beyond is a damaged or hostile file, not a board.
constexpr uint64_t kMaxStateBytes = 64ull * 1024 * 1024;

struct StateHeader
{
    uint32_t format = kStateFormatVersion;
    uint64_t imageHash = 0;
    uint64_t cycles = 0;
    uint64_t ms = 0;
    uint64_t instructions = 0;
};

// What identifies the flash contents: a 64-bit FNV-1a hash over every segment (address, length,
// bytes). It tells images apart; it is not a signature.
uint64_t imageHash(const Image& image);

// The file's bytes for a header and the sections' data.
std::vector<uint8_t> encodeState(const StateHeader& header, const std::vector<uint8_t>& sections);
// Checks and unpacks a file's bytes; false with what is wrong (without the file's name).
bool decodeState(const std::vector<uint8_t>& file, uint64_t expectedImageHash, StateHeader& header,
                 std::vector<uint8_t>& sections, std::string& error);
// Walks the sections' framing (name, version, length) to the end; false with the first problem.
bool checkSectionFraming(const std::vector<uint8_t>& sections, std::string& error);

// The same with the file: errors name the file ("FILE: what is wrong").
bool writeStateFile(const std::string& path, const StateHeader& header, const std::vector<uint8_t>& sections,
                    std::string& error);
bool readStateFile(const std::string& path, uint64_t expectedImageHash, StateHeader& header,
                   std::vector<uint8_t>& sections, std::string& error);
} // namespace vboard::arm
