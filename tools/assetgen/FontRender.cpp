/*
 * Turns one character of a typeface into a packed 4-bit coverage bitmap of the size its metrics
 * ask for. The constructor opens the library and the face, which stay open until the destructor.
 * Between them, renderA4 loads an outline, measures its ink, scales and shifts it onto the box,
 * rasterises it to 8-bit gray and packs that into nibbles.
 */
#include "FontRender.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace assetgen
{

struct GlyphRenderer::Impl
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string path;
};

GlyphRenderer::GlyphRenderer(const std::string& typefacePath, int pixelSize) : impl(new Impl)
{
    impl->path = typefacePath;
    if (FT_Init_FreeType(&impl->library) != 0)
    {
        delete impl;
        throw std::runtime_error("cannot initialise FreeType");
    }
    if (FT_New_Face(impl->library, typefacePath.c_str(), 0, &impl->face) != 0 ||
        FT_Set_Pixel_Sizes(impl->face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
    {
        // The destructor does not run when a constructor throws, so cleanup is done here; closing
        // the library also discards a face whose size was refused.
        FT_Done_FreeType(impl->library);
        delete impl;
        throw std::runtime_error("cannot open typeface " + typefacePath);
    }
}

GlyphRenderer::~GlyphRenderer()
{
    // The face goes first, since closing the library destroys its faces and would leave this
    // handle dangling.
    FT_Done_Face(impl->face);
    FT_Done_FreeType(impl->library);
    delete impl;
}

std::vector<uint8_t> GlyphRenderer::renderA4(const GlyphMetrics& m) const
{
    const int rowBytes = (m.width + 1) / 2;
    std::vector<uint8_t> packed(static_cast<size_t>(rowBytes) * m.height, 0);
    // A blank glyph such as a space ends here with an empty result; further down its lack of ink
    // would throw.
    if (m.width == 0 || m.height == 0)
    {
        return packed;
    }
    // Unhinted outlines: the fit below places them, and hinting would move edges off the box.
    if (FT_Load_Char(impl->face, m.unicode, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        impl->face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    {
        throw std::runtime_error("typeface " + impl->path + " has no outline for U+" +
                                 std::to_string(m.unicode));
    }
    FT_Outline* outline = &impl->face->glyph->outline;
    FT_BBox box;
    FT_Outline_Get_BBox(outline, &box);
    const double inkW = static_cast<double>(box.xMax - box.xMin);
    const double inkH = static_cast<double>(box.yMax - box.yMin);
    if (inkW <= 0 || inkH <= 0)
    {
        throw std::runtime_error("glyph U+" + std::to_string(m.unicode) + " has no ink to fit");
    }
    const double sy = m.height * 64.0 / inkH;
    // For ink of 1000 x 800 units and a 10 x 10 box, sy is 0.8 but the width allows 0.64, so sx is
    // 0.64 and the glyph is narrowed, not cut off.
    const double sx = std::min(sy, m.width * 64.0 / inkW);

    // Box coordinates: origin at the box's lower left corner, 26.6 units.
    FT_Matrix scale;
    scale.xx = static_cast<FT_Fixed>(sx * 65536.0 + 0.5);
    scale.xy = 0;
    scale.yx = 0;
    scale.yy = static_cast<FT_Fixed>(sy * 65536.0 + 0.5);
    FT_Outline_Transform(outline, &scale);
    // Scaling moves and rounds the points, so the shift needs a fresh measurement.
    FT_Outline_Get_BBox(outline, &box);
    const FT_Pos dx = (m.width * 64 - (box.xMax - box.xMin)) / 2 - box.xMin;
    const FT_Pos dy = -box.yMin;
    FT_Outline_Translate(outline, dx, dy);

    std::vector<uint8_t> gray(static_cast<size_t>(m.width) * m.height, 0);
    FT_Bitmap bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    bitmap.rows = static_cast<unsigned>(m.height);
    bitmap.width = static_cast<unsigned>(m.width);
    // A positive pitch puts the top row first in the buffer.
    bitmap.pitch = m.width;
    bitmap.buffer = gray.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(impl->library, outline, &bitmap) != 0)
    {
        throw std::runtime_error("cannot rasterise U+" + std::to_string(m.unicode));
    }
    for (int y = 0; y < m.height; ++y)
    {
        for (int x = 0; x < m.width; ++x)
        {
            // Rounds to the nearest of 16 levels: 8 gives 0, 9 gives 1, 128 gives 8 and 255 gives
            // 15.
            const unsigned v = (gray[static_cast<size_t>(y) * m.width + x] * 15u + 127u) / 255u;
            packed[static_cast<size_t>(y) * rowBytes + x / 2] |= static_cast<uint8_t>(v << ((x & 1) * 4));
        }
    }
    return packed;
}

} // namespace assetgen
