#ifndef TW_CANVAS_WIDGET_RENDERER_RASTERIZER_HPP
#define TW_CANVAS_WIDGET_RENDERER_RASTERIZER_HPP

#include "tw/canvas_widget_renderer/Outline.hpp"
#include "tw/canvas_widget_renderer/RenderingBuffer.hpp"
#include "tw/canvas_widget_renderer/Scanline.hpp"
#include "tw/hal/Types.hpp"

namespace tw
{

class AbstractPainter;

/** How the running cover sum becomes "inside": any non-zero winding, or odd windings only. */
enum FillingRule : uint8
{
    FILL_NON_ZERO = 0,
    FILL_EVEN_ODD = 1
};

/**
 * Anti-aliasing scanline rasterizer: collects an outline (Q5 coordinates relative to the area),
 * and sweeps its sorted cells row by row, turning the running cover sum into one coverage byte per
 * pixel. Every run of covered pixels goes to the painter, clipped to the rendering buffer.
 * Integer arithmetic only; no gamma: coverage maps linearly to alpha and full coverage is 255.
 */
class Rasterizer
{
public:
    enum
    {
        POLY_BASE_SHIFT = 5,
        POLY_BASE_SIZE = 1 << POLY_BASE_SHIFT,
        POLY_BASE_MASK = POLY_BASE_SIZE - 1
    };

    enum
    {
        AA_SHIFT = 8,
        AA_NUM = 1 << AA_SHIFT,
        AA_MASK = AA_NUM - 1,
        AA_2NUM = AA_NUM * 2,
        AA_2MASK = AA_2NUM - 1
    };

    Rasterizer() : outline(), scanline(), fillingRule(FILL_NON_ZERO) {}

    /** Empties the outline; the rows limit (setMaxRenderY) is kept. */
    void reset() { outline.reset(); }

    void setFillingRule(FillingRule rule) { fillingRule = rule; }
    FillingRule getFillingRule() const { return fillingRule; }

    /** Rows at or below `y` are not stored. */
    void setMaxRenderY(int y) { outline.setMaxRenderY(y); }

    void moveTo(int x, int y) { outline.moveTo(x, y); }
    void lineTo(int x, int y) { outline.lineTo(x, y); }

    bool wasOutlineTooComplex() const { return outline.wasOutlineTooComplex(); }

    /** The coverage (0..255) of a doubled-area value, under the current filling rule. */
    unsigned calculateAlpha(int area) const
    {
        int cover = area >> (POLY_BASE_SHIFT * 2 + 1 - AA_SHIFT);
        if (cover < 0)
        {
            cover = -cover;
        }
        if (fillingRule == FILL_EVEN_ODD)
        {
            cover &= AA_2MASK;
            if (cover > AA_NUM)
            {
                cover = AA_2NUM - cover;
            }
        }
        if (cover > AA_MASK)
        {
            cover = AA_MASK;
        }
        return static_cast<unsigned>(cover);
    }

    /**
     * Closes and sorts the outline and hands every covered run to the painter. True when done (also
     * when nothing was covered); false when the cell array overflowed, and then nothing is drawn.
     */
    bool render(AbstractPainter& painter, const RenderingBuffer& rbuf);

    const Outline& getOutline() const { return outline; }

private:
    void flush(AbstractPainter& painter, const RenderingBuffer& rbuf);

    Outline outline;
    Scanline scanline;
    FillingRule fillingRule;
};

} // namespace tw

#endif // TW_CANVAS_WIDGET_RENDERER_RASTERIZER_HPP
