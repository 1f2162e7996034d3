#include "SolidRect.hpp"

#include <vector>

namespace assetgen
{

SolidRect largestOpaqueRect(const RgbaImage& image, int* maxCount)
{
    // Every rectangle of largest area is maximal, so it is a longest run of columns that are opaque
    // over all rows of some row span. Trying every span of rows is cheap at asset sizes
    // (height^2 * width) and finds each such rectangle exactly once, which makes ties countable.
    SolidRect best;
    long bestArea = 0;
    int count = 0;
    std::vector<char> opaque(static_cast<size_t>(image.width));
    for (int top = 0; top < image.height; ++top)
    {
        for (int x = 0; x < image.width; ++x)
        {
            opaque[x] = 1;
        }
        for (int bottom = top; bottom < image.height; ++bottom)
        {
            int rows = bottom - top + 1;
            int run = 0;
            for (int x = 0; x <= image.width; ++x)
            {
                if (x < image.width)
                {
                    opaque[x] = opaque[x] && image.alpha(x, bottom) == 255;
                }
                if (x < image.width && opaque[x])
                {
                    ++run;
                    continue;
                }
                if (run > 0)
                {
                    long area = static_cast<long>(run) * rows;
                    if (area > bestArea)
                    {
                        bestArea = area;
                        best.x = x - run;
                        best.y = top;
                        best.width = run;
                        best.height = rows;
                        count = 1;
                    }
                    else if (area == bestArea)
                    {
                        ++count;
                    }
                }
                run = 0;
            }
        }
    }
    if (maxCount)
    {
        *maxCount = count;
    }
    return best;
}

std::string toString(const SolidRect& r)
{
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
           std::to_string(r.height) + ")";
}

} // namespace assetgen
