#ifndef TW_WIDGETS_BOX_HPP
#define TW_WIDGETS_BOX_HPP

#include "tw/widgets/Widget.hpp"

namespace tw
{

/**
 * A rectangle filled with one colour at an opacity. Opaque (for occlusion) when alpha is 255 or
 * when forced to report so. Setters do not invalidate. GUI task only.
 */
class Box : public Widget
{
public:
    static constexpr uint16 TYPE_BOX = 10;

    Box() : alpha(255), color(0), reportAsSolid(false) {}

    /** Fills the invalidated area (relative to the box) through the display's fillRect. */
    void draw(const Rect& invalidatedArea) const override;
    /** The whole box when alpha is 255 or reportAsSolid is set, else empty. */
    Rect getSolidRect() const override;
    uint16 getType() const override { return TYPE_BOX; }

    void setColor(colortype c) { color = c; }
    colortype getColor() const { return color; }
    void setAlpha(uint8 a) { alpha = a; }
    uint8 getAlpha() const { return alpha; }
    void forceReportAsSolid(bool solid) { reportAsSolid = solid; }

protected:
    uint8 alpha;
    colortype color;
    bool reportAsSolid;
};

} // namespace tw

#endif // TW_WIDGETS_BOX_HPP
