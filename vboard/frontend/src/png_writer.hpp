// PNG files of panel images (host code; the only user of libpng in the simulator).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vboard::frontend
{
// rgb: width x height pixels, 3 bytes each (red, green, blue), rows from the top. False with a
// message when the file cannot be written. The file is written under a temporary name beside
// path and renamed when complete: path never holds half a PNG, and a failed write leaves none.
// The same image as the bytes of a PNG file. unfiltered: every row with filter type None, for
// clients that decode without a PNG library (a larger file, a faster decoder).
bool encodePng(const uint8_t* rgb, unsigned width, unsigned height, std::vector<uint8_t>& out,
               std::string& error, bool unfiltered = false);
bool writePng(const std::string& path, const uint8_t* rgb, unsigned width, unsigned height,
              std::string& error);
} // namespace vboard::frontend
