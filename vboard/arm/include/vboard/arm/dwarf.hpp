// What the emulator's tools read from a board image's debug information, as a debugger would.
// Host code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vboard::arm
{
// Byte offset of a data member in a class or struct, found by its scope path (namespaces and class
// names, outermost first, then the member: {"tw", "HAL", "mcuLoadPct"}). False when the image has
// no debug information or no such member.
bool memberOffset(const std::string& imagePath, const std::vector<std::string>& path, uint32_t& offset);
} // namespace vboard::arm
