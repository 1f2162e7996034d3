// Board images as the emulator loads them: a 32-bit little-endian ARM ELF executable whose loadable
// segments lie in the chip's flash, SRAM or CCM, with its symbol table. Host code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vboard/chip.hpp"

namespace vboard::arm
{
struct Segment
{
    uint32_t address = 0; // load (physical) address: where a flash programmer would write it
    std::vector<uint8_t> bytes;
    bool executable = false;
};

struct Symbol
{
    std::string name;      // as in the file (mangled)
    std::string demangled; // C++ names demangled; otherwise the name
    uint32_t address = 0;  // Thumb bit cleared for functions
    uint32_t size = 0;
    bool function = false;
};

struct Image
{
    std::string path;
    uint32_t entry = 0;
    std::vector<Segment> segments;
    std::vector<Symbol> symbols;

    // First symbol with this exact (mangled or demangled) name, or null.
    const Symbol* find(const std::string& name) const;
    // First function whose demangled name contains text, or null.
    const Symbol* findFunctionContaining(const std::string& text) const;
    // Last data symbol whose demangled name ends with suffix, or null.
    const Symbol* findDataEndingWith(const std::string& suffix) const;
};

// Where the chip has memory that an image may be loaded into.
using MemoryRange = chip::Range;
using chip::kCcm;
using chip::kFlash;
using chip::kSram;

// Parses an image from its bytes; false with a message (naming the file and what is wrong) when
// it is not a 32-bit ARM ELF executable, is truncated, or has a segment outside flash, SRAM or CCM.
bool parseElf(const std::vector<uint8_t>& file, const std::string& path, Image& out, std::string& error);
// Reads and parses a file.
bool loadElf(const std::string& path, Image& out, std::string& error);
} // namespace vboard::arm
