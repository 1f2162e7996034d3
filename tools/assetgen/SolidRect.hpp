// The solid rectangle of an image: the largest rectangle (by area) in which every pixel is fully
// opaque. The renderers skip whatever lies behind it, so it must never include a pixel with alpha
// below 255.
#pragma once

#include "Png.hpp"

namespace assetgen
{

struct SolidRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const SolidRect& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const SolidRect& o) const { return !(*this == o); }
};

/**
 * The largest fully opaque rectangle of the image. Among rectangles of equal area the first in the
 * order (top row, height, left column) wins; maxCount, when given, receives how many rectangles share
 * the largest area, so that artwork can be checked to have one clear answer. An image without an
 * opaque pixel gives (0, 0, 0, 0).
 */
SolidRect largestOpaqueRect(const RgbaImage& image, int* maxCount = nullptr);

std::string toString(const SolidRect& r);

} // namespace assetgen
