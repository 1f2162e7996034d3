// Reading and writing 8-bit PNG files with libpng, for the host tools and tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen
{

/** An image held as straight (not premultiplied) RGBA bytes, rows top to bottom without padding. */
struct RgbaImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width * height * 4 bytes: red, green, blue, alpha

    uint8_t alpha(int x, int y) const { return rgba[(static_cast<size_t>(y) * width + x) * 4 + 3]; }
};

/** Reads any 8-bit PNG as RGBA; throws std::runtime_error naming the file on failure. */
RgbaImage readPng(const std::string& path);

/** Writes RGBA as an 8-bit RGBA PNG; throws std::runtime_error on failure. */
void writePngRgba(const std::string& path, const RgbaImage& image);

/** Writes rows of RGB bytes (red, green, blue) as an 8-bit RGB PNG; throws on failure. */
void writePngRgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

} // namespace assetgen
