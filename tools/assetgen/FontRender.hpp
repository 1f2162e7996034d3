// Renders glyphs with FreeType, fitted to given metrics, as 4-bit coverage in the A4 row layout.
#pragma once

#include "AssetList.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen
{

/**
 * Opens the typeface once and renders glyphs from it. Each glyph's outline is scaled and placed so
 * that its ink fills the box that the metrics give (width x height pixels, the top row `top` pixels
 * above the baseline): the ink's height is fitted to the box, its width keeps the typeface's
 * proportions unless that would overflow the box, and it is centred horizontally. Coverage is
 * quantised to 4 bits and packed in rows of (width + 1) / 2 bytes, low nibble first, the spare
 * nibble of an odd-width row 0.
 */
class GlyphRenderer
{
public:
    GlyphRenderer(const std::string& typefacePath, int pixelSize);
    ~GlyphRenderer();
    GlyphRenderer(const GlyphRenderer&) = delete;
    GlyphRenderer& operator=(const GlyphRenderer&) = delete;

    std::vector<uint8_t> renderA4(const GlyphMetrics& metrics) const;

private:
    struct Impl;
    Impl* impl;
};

} // namespace assetgen
