// Draws the application's source artwork (assets/images/*.png).
//
//   artwork <assets dir> [<output dir>]
//
// The images go to <assets dir>/images, or to <output dir> when given. Every image is one anti-aliased shape
// in one colour, transparent outside. The geometry is chosen so that the largest fully opaque rectangle of
// each image is exactly the solid rectangle that the asset list expects, and is the only rectangle of that
// area; the program checks both and fails (exit status 1) otherwise, so a change of geometry cannot silently
// move a solid rectangle.
#include "AssetList.hpp"
#include "Png.hpp"
#include "Shapes.hpp"
#include "SolidRect.hpp"

#include <cstdio>
#include <exception>
#include <map>
#include <string>

using artwork::render;
using artwork::ring;
using artwork::roundedBar;
using artwork::roundedRect;

namespace
{

struct Art
{
    int width;
    int height;
    uint32_t rgb;
    artwork::Shape shape;
};

std::map<std::string, Art> artworkByName()
{
    std::map<std::string, Art> m;
    // Button: a 170 x 50 rounded rectangle at y = 4, its corners meeting the edges 11 pixels from
    // each corner. Circular corners of radius 11 would leave the rectangle (7, 5, 156, 48) opaque,
    // larger than the straight part (11, 4, 148, 50); corners of exponent 1.75 (at most 0.53 pixel
    // inside the circle, at the diagonal) cut into the pixels at its corners, and the straight part
    // is the solid one.
    artwork::Shape button = roundedRect(0.0, 4.0, 170.0, 54.0, 11.0, 1.75);
    m["blue_buttons_round_edge_small"] = {170, 60, 0x0A8AB7, button};
    m["blue_buttons_round_edge_small_pressed"] = {170, 60, 0x01698E, button};
    // Progress rings share a centre a little right of the middle, which leaves the band right of
    // the hole as the one largest opaque rectangle; the fill ring lies inside the background ring.
    m["blue_progressindicators_bg_medium_circle_indicator_bg_line_full"] = {104, 104, 0xF6F6F6,
                                                                            ring(52.125, 52.0, 32.5, 51.75)};
    m["blue_progressindicators_fill_medium_circle_indicator_fill_line_full"] = {
        104, 104, 0x3B8CBD, ring(52.125, 52.0, 34.5, 49.625)};
    // Knob: a disc one pixel above the middle, sized so that its inscribed 38 x 38 square wins.
    m["blue_slider_horizontal_large_indicators_slider_round_nob"] = {58, 58, 0x0A8AB7,
                                                                     ring(29.0, 28.0, 0.0, 26.89)};
    // Slider tracks: pixel-aligned long edges, semicircular anti-aliased ends.
    m["blue_slider_horizontal_large_slider_round_back"] = {672, 15, 0xACACAC,
                                                           roundedBar(1.0, 7.0, 665.0, 671.0, 1.0, 13.0)};
    m["blue_slider_horizontal_large_slider_round_fill"] = {672, 15, 0xFFFFFF,
                                                           roundedBar(0.0, 7.0, 665.0, 672.0, 0.0, 14.0)};
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
    {
        std::fprintf(stderr, "usage: %s <assets dir> [<output dir>]\n", argv[0]);
        return 2;
    }
    const std::string assets = argv[1];
    const std::string outDir = argc == 3 ? std::string(argv[2]) : assets + "/images";
    try
    {
        std::map<std::string, Art> art = artworkByName();
        int failures = 0;
        for (const assetgen::BitmapEntry& e : assetgen::readBitmapList(assets + "/bitmaps.txt"))
        {
            auto it = art.find(e.name);
            if (it == art.end())
            {
                std::fprintf(stderr, "artwork: no drawing for %s\n", e.name.c_str());
                ++failures;
                continue;
            }
            const Art& a = it->second;
            if (a.width != e.width || a.height != e.height)
            {
                std::fprintf(stderr, "artwork: %s is drawn %d x %d, the list says %d x %d\n", e.name.c_str(),
                             a.width, a.height, e.width, e.height);
                ++failures;
                continue;
            }
            assetgen::RgbaImage img = render(a.width, a.height, a.rgb, a.shape);
            int ties = 0;
            assetgen::SolidRect solid = assetgen::largestOpaqueRect(img, &ties);
            if (solid != e.solid || ties != 1)
            {
                std::fprintf(stderr,
                             "artwork: %s has solid rectangle %s (%d of that area), the list says %s\n",
                             e.name.c_str(), assetgen::toString(solid).c_str(), ties,
                             assetgen::toString(e.solid).c_str());
                ++failures;
                continue;
            }
            assetgen::writePngRgba(outDir + "/" + e.name + ".png", img);
        }
        return failures == 0 ? 0 : 1;
    }
    catch (const std::exception& ex)
    {
        std::fprintf(stderr, "artwork: %s\n", ex.what());
        return 1;
    }
}
