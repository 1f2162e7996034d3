// Anti-aliased drawing of the simple shapes the application's artwork is made of. Each shape is a
// point-in-shape test; a pixel's coverage is the share of 16 x 16 sample points inside it, so a pixel
// is fully opaque only when the shape covers it whole.
#pragma once

#include "Png.hpp"

#include <cmath>
#include <cstdint>
#include <functional>

namespace artwork
{

typedef std::function<bool(double x, double y)> Shape;

/** A bar whose ends are circular arcs: straight edges y0..y1 between the junctions xl and xr, arcs
 *  from each junction out to its apex (apexL, apexR) on the middle line. An apex one half-height
 *  away from its junction gives a semicircle; a nearer one a flatter arc that meets the straight
 *  edges at an angle. */
inline Shape roundedBar(double apexL, double xl, double xr, double apexR, double y0, double y1)
{
    const double c = (y1 - y0) / 2;
    const double ym = (y0 + y1) / 2;
    const double sl = xl - apexL;
    const double sr = apexR - xr;
    const double rl = (c * c + sl * sl) / (2 * sl);
    const double rr = (c * c + sr * sr) / (2 * sr);
    return [=](double x, double y)
    {
        if (y < y0 || y > y1)
        {
            return false;
        }
        if (x < xl)
        {
            const double dx = x - (apexL + rl);
            const double dy = y - ym;
            return dx * dx + dy * dy <= rl * rl;
        }
        if (x > xr)
        {
            const double dx = x - (apexR - rr);
            const double dy = y - ym;
            return dx * dx + dy * dy <= rr * rr;
        }
        return true;
    };
}

/** The rectangle x0..x1, y0..y1 with rounded corners. Each corner is the quarter of the curve
 *  |dx / r|^n + |dy / r|^n = 1 around the point r in from both edges, so it meets both edges
 *  tangentially r from the corner: n = 2 gives circular corners, a smaller n a corner that keeps a
 *  little less of the square near the diagonal. */
inline Shape roundedRect(double x0, double y0, double x1, double y1, double r, double n)
{
    return [=](double x, double y)
    {
        if (x < x0 || x > x1 || y < y0 || y > y1)
        {
            return false;
        }
        const double dx = x < x0 + r ? x0 + r - x : (x > x1 - r ? x - (x1 - r) : 0.0);
        const double dy = y < y0 + r ? y0 + r - y : (y > y1 - r ? y - (y1 - r) : 0.0);
        if (dx == 0.0 || dy == 0.0)
        {
            return true;
        }
        return std::pow(dx / r, n) + std::pow(dy / r, n) <= 1.0;
    };
}

/** The ring between radii inner and outer around (cx, cy); inner 0 gives a disc. */
inline Shape ring(double cx, double cy, double inner, double outer)
{
    return [=](double x, double y)
    {
        const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d2 <= outer * outer && d2 >= inner * inner;
    };
}

/** Draws the shape in one colour (0xRRGGBB); pixels outside it are transparent black. */
inline assetgen::RgbaImage render(int width, int height, uint32_t rgb, const Shape& shape)
{
    const int N = 16;
    assetgen::RgbaImage img;
    img.width = width;
    img.height = height;
    img.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    for (int py = 0; py < height; ++py)
    {
        for (int px = 0; px < width; ++px)
        {
            int inside = 0;
            for (int sy = 0; sy < N; ++sy)
            {
                for (int sx = 0; sx < N; ++sx)
                {
                    if (shape(px + (sx + 0.5) / N, py + (sy + 0.5) / N))
                    {
                        ++inside;
                    }
                }
            }
            if (inside == 0)
            {
                continue;
            }
            uint8_t* p = &img.rgba[(static_cast<size_t>(py) * width + px) * 4];
            p[0] = static_cast<uint8_t>(rgb >> 16);
            p[1] = static_cast<uint8_t>(rgb >> 8);
            p[2] = static_cast<uint8_t>(rgb);
            // Rounded share of 255; only full coverage reaches 255.
            p[3] = static_cast<uint8_t>((inside * 255 + N * N / 2) / (N * N));
            if (inside < N * N && p[3] == 255)
            {
                p[3] = 254;
            }
        }
    }
    return img;
}

} // namespace artwork
