/*
 * Moves pixel buffers between memory and PNG files through libpng's simplified API. Reading
 * converts to RGBA whatever the file's own layout; both public writers check the buffer's size and
 * then share writePng. Failures surface as exceptions that carry the path.
 */
#include "Png.hpp"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace assetgen
{

namespace
{

struct FileCloser
{
    void operator()(FILE* f) const
    {
        if (f)
        {
            std::fclose(f);
        }
    }
};
typedef std::unique_ptr<FILE, FileCloser> FilePtr;

// Writes a PNG of the given colour type; the image library's simplified API keeps the output
// byte-for-byte stable for the same input (no time stamps, fixed filters and compression level).
void writePng(const std::string& path, int width, int height, int channels, const uint8_t* pixels)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // The stride counts components, which are single bytes here, so rows are expected without
    // padding.
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels, width * channels, nullptr))
    {
        // The message is copied out before the structure holding it is released.
        std::string msg = image.message;
        png_image_free(&image);
        throw std::runtime_error("cannot write " + path + ": " + msg);
    }
}

} // namespace

RgbaImage readPng(const std::string& path)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
    {
        throw std::runtime_error("cannot read " + path + ": " + image.message);
    }
    // Set before the buffer is sized, because PNG_IMAGE_SIZE depends on it: a 3 x 2 image takes 24
    // bytes. A file without transparency reads as alpha 255 throughout.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // Stride 0 means tightly packed rows, top first. On success libpng releases its own read
    // state.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
    {
        std::string msg = image.message;
        png_image_free(&image);
        throw std::runtime_error("cannot decode " + path + ": " + msg);
    }
    return out;
}

void writePngRgba(const std::string& path, const RgbaImage& image)
{
    // libpng gets a bare pointer and cannot notice a short buffer. The cast comes first so that
    // the product is computed in size_t, not int.
    if (image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
    {
        throw std::runtime_error("RGBA image of wrong size for " + path);
    }
    writePng(path, image.width, image.height, 4, image.rgba.data());
}

void writePngRgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb)
{
    // Three bytes per pixel here: a 2 x 2 image must hold exactly 12.
    if (rgb.size() != static_cast<size_t>(width) * height * 3)
    {
        throw std::runtime_error("RGB image of wrong size for " + path);
    }
    writePng(path, width, height, 3, rgb.data());
}

} // namespace assetgen
