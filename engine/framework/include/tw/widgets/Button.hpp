#ifndef TW_WIDGETS_BUTTON_HPP
#define TW_WIDGETS_BUTTON_HPP

#include "tw/Bitmap.hpp"
#include "tw/widgets/AbstractButton.hpp"

namespace tw
{

/**
 * A button showing its released or its pressed bitmap. Sized to the pressed bitmap by setBitmaps;
 * setters do not invalidate. GUI task only.
 */
class Button : public AbstractButton
{
public:
    static constexpr uint16 TYPE_BUTTON = 13;

    Button() : up(), down(), alpha(255) {}

    void draw(const Rect& invalidatedArea) const override;
    /** Empty below alpha 255, else the solid rectangle of the bitmap shown. */
    Rect getSolidRect() const override;
    uint16 getType() const override { return TYPE_BUTTON; }

    /** Stores both bitmaps; the size becomes that of bitmapPressed. */
    virtual void setBitmaps(const Bitmap& bitmapReleased, const Bitmap& bitmapPressed);

    void setAlpha(uint8 a) { alpha = a; }
    uint8 getAlpha() const { return alpha; }
    /** down while pressed, else up. */
    Bitmap getCurrentlyDisplayedBitmap() const { return pressed ? down : up; }

protected:
    Bitmap up;
    Bitmap down;
    uint8 alpha;
};

} // namespace tw

#endif // TW_WIDGETS_BUTTON_HPP
