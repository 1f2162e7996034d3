/*
 * Encodes 8-bit RGB pixels as a PNG in memory through libpng, and can put the result on disk.
 * libpng hands its output over piecewise to a callback that grows the caller's vector. The file
 * writer opens nothing until that encoding has succeeded, so an encoding failure never touches the
 * disk.
 */
#include "png_writer.hpp"

#include <png.h>

#include <cstdio>
#include <vector>

#include <unistd.h>

namespace vboard::frontend
{
namespace
{
void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void noFlush(png_structp) {}
} // namespace

bool encodePng(const uint8_t* rgb, unsigned width, unsigned height, std::vector<uint8_t>& out,
               std::string& error, bool unfiltered)
{
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr)
    {
        png_destroy_write_struct(&png, &info);
        error = "libpng could not start an image";
        return false;
    }
    // With no error callback installed, a libpng error in any call below jumps back here with a
    // nonzero value. out may then hold a partial image, so use it only on true.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        error = "libpng failed encoding an image";
        return false;
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    if (unfiltered)
    {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_write_info(png, info);
    for (unsigned y = 0; y < height; ++y)
    {
        // Rows are packed without padding: at width 100, row 2 starts at byte 600. Widening y
        // first keeps the product from wrapping at 32 bits.
        png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3u));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writePng(const std::string& path, const uint8_t* rgb, unsigned width, unsigned height,
              std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!encodePng(rgb, width, height, bytes, error))
    {
        error += " for '" + path + "'";
        return false;
    }
    const std::string part = path + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (f == nullptr)
    {
        error = "cannot write '" + path + "'";
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
                         std::fflush(f) == 0 && std::ferror(f) == 0;
    // fclose comes first in the test so that the file is closed even after a failed write; it can
    // also report a late write error itself.
    if (std::fclose(f) != 0 || !written)
    {
        unlink(part.c_str());
        error = "cannot finish '" + path + "'";
        return false;
    }
    // The rename stays within one directory and replaces an existing file at path in one step.
    if (std::rename(part.c_str(), path.c_str()) != 0)
    {
        unlink(part.c_str());
        error = "cannot rename the finished file to '" + path + "'";
        return false;
    }
    return true;
}
} // namespace vboard::frontend
