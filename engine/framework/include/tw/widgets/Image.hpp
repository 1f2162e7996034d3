#ifndef TW_WIDGETS_IMAGE_HPP
#define TW_WIDGETS_IMAGE_HPP

#include "tw/Bitmap.hpp"
#include "tw/widgets/Widget.hpp"

namespace tw
{

/**
 * Shows one bitmap at its top-left corner, at an opacity. Only the bitmap's own area is drawn, even
 * when the widget is larger. Setters do not invalidate. GUI task only.
 */
class Image : public Widget
{
public:
    static constexpr uint16 TYPE_IMAGE = 11;

    /** Takes the bitmap's size (an invalid bitmap gives 0 by 0). */
    explicit Image(const Bitmap& bmp = Bitmap()) : bitmap(), alpha(255), hasTransparentPixels(false)
    {
        setBitmap(bmp);
    }

    void draw(const Rect& invalidatedArea) const override;
    /** Empty below alpha 255, else the bitmap's solid rectangle. */
    Rect getSolidRect() const override;
    uint16 getType() const override { return TYPE_IMAGE; }

    /** Stores the bitmap and resizes the widget to it (through setWidth/setHeight). */
    virtual void setBitmap(const Bitmap& bmp);

    const Bitmap& getBitmap() const { return bitmap; }
    void setAlpha(uint8 a) { alpha = a; }
    uint8 getAlpha() const { return alpha; }

protected:
    Bitmap bitmap;
    uint8 alpha;
    bool hasTransparentPixels;
};

} // namespace tw

#endif // TW_WIDGETS_IMAGE_HPP
