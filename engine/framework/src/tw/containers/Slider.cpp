/*
 * Lets a value be chosen by moving a knob along a track. Setting a value, pressing, dragging and
 * releasing all end in updateIndicatorPosition, which clamps the knob, resizes the filled track,
 * derives the value from the pixel position and reports it. The stored value is therefore one the
 * knob can show, not necessarily the one asked for. Bitmaps have to be set before the setup
 * methods, which read their sizes.
 */
#include "tw/containers/Slider.hpp"

namespace tw
{

namespace
{
inline uint16 larger16(uint16 a, uint16 b)
{
    return a > b ? a : b;
}
} // namespace

Slider::Slider()
    : Container(), sliderOrientation(HORIZONTAL), currentValue(0), valueRangeMin(0), valueRangeMax(1),
      background(), backgroundSelected(), indicator(), backgroundSelectedViewPort(), indicatorMinPosition(0),
      indicatorMaxPosition(1), startValueCallback(0), stopValueCallback(0), newValueCallback(0)
{
    setTouchable(true);
    // The order of adding is the drawing order: empty track, filled track, then the knob on top.
    // The filled track sits in a view port of its own so that it can be cut off at the knob.
    add(background);
    add(backgroundSelectedViewPort);
    backgroundSelectedViewPort.add(backgroundSelected);
    add(indicator);
    setValueRange(0, 100);
}

void Slider::setBitmaps(const Bitmap& sliderBackground, const Bitmap& sliderBackgroundSelected,
                        const Bitmap& indicatorBitmap)
{
    background.setBitmap(sliderBackground);
    backgroundSelected.setBitmap(sliderBackgroundSelected);
    indicator.setBitmap(indicatorBitmap);
    // The size across the slider stays that of the bitmap; the size along it is replaced at the
    // next updateIndicatorPosition.
    backgroundSelectedViewPort.setWidth(static_cast<int16>(sliderBackgroundSelected.getWidth()));
    backgroundSelectedViewPort.setHeight(static_cast<int16>(sliderBackgroundSelected.getHeight()));
}

void Slider::setBitmaps(BitmapId sliderBackground, BitmapId sliderBackgroundSelected,
                        BitmapId indicatorBitmap)
{
    setBitmaps(Bitmap(sliderBackground), Bitmap(sliderBackgroundSelected), Bitmap(indicatorBitmap));
}

// indicatorMin and indicatorMax are positions of the knob's left or top edge, not of its centre.
// An invalid travel leaves the whole earlier setup in place.
void Slider::setupSlider(SliderOrientation orientation, uint16 backgroundX, uint16 backgroundY,
                         uint16 indicatorCross, uint16 indicatorMin, uint16 indicatorMax)
{
    // An empty travel would divide by zero in the conversions.
    if (indicatorMin >= indicatorMax)
    {
        return;
    }
    sliderOrientation = orientation;
    background.setXY(static_cast<int16>(backgroundX), static_cast<int16>(backgroundY));
    backgroundSelectedViewPort.setXY(static_cast<int16>(backgroundX), static_cast<int16>(backgroundY));

    const uint16 backgroundRight = static_cast<uint16>(backgroundX + background.getWidth());
    const uint16 backgroundBottom = static_cast<uint16>(backgroundY + background.getHeight());
    uint16 newWidth;
    uint16 newHeight;
    if (orientation == HORIZONTAL)
    {
        // A vertical setup shifts the filled track inside its view port, so a horizontal one has
        // to put it back.
        backgroundSelected.setXY(0, 0);
        indicator.setY(static_cast<int16>(indicatorCross));
        // The slider must hold both the track and the knob at its far end: a track from 10 with
        // width 200 ends at 210, a knob 30 wide at 190 ends at 220, so the width is 220.
        newWidth = larger16(backgroundRight, static_cast<uint16>(indicatorMax + indicator.getWidth()));
        newHeight = larger16(backgroundBottom, static_cast<uint16>(indicatorCross + indicator.getHeight()));
    }
    else
    {
        indicator.setX(static_cast<int16>(indicatorCross));
        newWidth = larger16(backgroundRight, static_cast<uint16>(indicatorCross + indicator.getWidth()));
        newHeight = larger16(backgroundBottom, static_cast<uint16>(indicatorMax + indicator.getHeight()));
    }
    indicatorMinPosition = static_cast<int16>(indicatorMin);
    indicatorMaxPosition = static_cast<int16>(indicatorMax);
    setWidth(static_cast<int16>(newWidth));
    setHeight(static_cast<int16>(newHeight));
    // Puts the knob where the current value belongs on the new travel, so the positions must be
    // stored first. This also runs newValueCallback.
    setValue(currentValue);
}

void Slider::setupHorizontalSlider(uint16 backgroundX, uint16 backgroundY, uint16 indicatorY,
                                   uint16 indicatorMinX, uint16 indicatorMaxX)
{
    setupSlider(HORIZONTAL, backgroundX, backgroundY, indicatorY, indicatorMinX, indicatorMaxX);
}

void Slider::setupVerticalSlider(uint16 backgroundX, uint16 backgroundY, uint16 indicatorX,
                                 uint16 indicatorMinY, uint16 indicatorMaxY)
{
    setupSlider(VERTICAL, backgroundX, backgroundY, indicatorX, indicatorMinY, indicatorMaxY);
}

// valueToPosition multiplies the range by the travel plus one in int, so that product has to fit.
void Slider::setValueRange(int minValue, int maxValue, int newValue)
{
    // An empty range would divide by zero in the conversions.
    if (minValue >= maxValue)
    {
        return;
    }
    valueRangeMin = minValue;
    valueRangeMax = maxValue;
    setValue(newValue);
}

// Keeps the current value if the new range holds it, otherwise takes the nearer end.
void Slider::setValueRange(int minValue, int maxValue)
{
    int newValue = currentValue;
    if (newValue < minValue)
    {
        newValue = minValue;
    }
    else if (newValue > maxValue)
    {
        newValue = maxValue;
    }
    setValueRange(minValue, maxValue, newValue);
}

// The value passes through a pixel position and may change on the way: with travel 0 to 10 and
// values 0 to 100, 47 gives position 11 * 47 / 100 = 5, which is stored and reported as 50.
void Slider::setValue(int value)
{
    updateIndicatorPosition(valueToPosition(value));
}

// Half the knob's size along the axis of travel, rounded down: 25 gives 12.
uint16 Slider::getIndicatorRadius() const
{
    const int16 extent = sliderOrientation == HORIZONTAL ? indicator.getWidth() : indicator.getHeight();
    return static_cast<uint16>(extent / 2);
}

// With travel 0 to 10 and values 0 to 100, 9 gives 99 / 100 = 0, 10 gives 1, and 100 gives 11,
// which updateIndicatorPosition brings back to 10.
int16 Slider::valueToPosition(int value) const
{
    if (value < valueRangeMin)
    {
        value = valueRangeMin;
    }
    if (value > valueRangeMax)
    {
        value = valueRangeMax;
    }
    // One pixel more than the knob can travel, so that intermediate values spread evenly; the
    // largest value lands one beyond the end and is clamped back when applied.
    const int offset =
        ((getIndicatorPositionRangeSize() + 1) * (value - valueRangeMin)) / getValueRangeSize();
    // On a vertical slider the largest value is at the top, where y is smallest, so the offset
    // counts back from the maximum position.
    const int position =
        sliderOrientation == HORIZONTAL ? indicatorMinPosition + offset : indicatorMaxPosition - offset;
    return static_cast<int16>(position);
}

// The ends map exactly to the ends of the range; between them, adding half the travel before
// dividing rounds to the nearest value. Expects a position already clamped to the travel.
int Slider::positionToValue(int16 position) const
{
    int result;
    if (position == indicatorMinPosition)
    {
        result = valueRangeMin;
    }
    else if (position == indicatorMaxPosition)
    {
        result = valueRangeMax;
    }
    else
    {
        const int positionRange = getIndicatorPositionRangeSize();
        result =
            valueRangeMin +
            ((position - indicatorMinPosition) * getValueRangeSize() + positionRange / 2) / positionRange;
    }
    if (sliderOrientation == VERTICAL)
    {
        // Mirrors the value, as y grows downwards: position 3 of 0 to 10 over values 0 to 100
        // gives 30, then 0 + 100 - 30 = 70.
        result = valueRangeMin + valueRangeMax - result;
    }
    return result;
}

void Slider::updateIndicatorPosition(int16 position)
{
    int16 p = position;
    if (p < indicatorMinPosition)
    {
        p = indicatorMinPosition;
    }
    if (p > indicatorMaxPosition)
    {
        p = indicatorMaxPosition;
    }
    const int16 radius = static_cast<int16>(getIndicatorRadius());

    if (sliderOrientation == HORIZONTAL)
    {
        indicator.moveRelative(static_cast<int16>(p - indicator.getX()), 0);
        // Invalidated before and after the change, so that both the old and the new extent are
        // redrawn. With the knob at 50, radius 15 and the view port at 10, the new width is 55 and
        // its right edge is at 65.
        backgroundSelectedViewPort.invalidate();
        // The filled track reaches the centre of the knob.
        backgroundSelectedViewPort.setWidth(
            static_cast<int16>(p - backgroundSelectedViewPort.getX() + radius));
        backgroundSelectedViewPort.invalidate();
    }
    else
    {
        indicator.moveRelative(0, static_cast<int16>(p - indicator.getY()));
        backgroundSelectedViewPort.invalidate();
        // The view port spans from the knob's centre to the bottom of the track; the filled track
        // inside it stays aligned with the bottom of the empty one.
        const int16 h = static_cast<int16>(background.getY() + background.getHeight() - (p + radius));
        backgroundSelectedViewPort.setPosition(backgroundSelectedViewPort.getX(),
                                               static_cast<int16>(p + radius),
                                               backgroundSelectedViewPort.getWidth(), h);
        // For a track at y 0 with height 100, a knob at 30 and radius 10, the view port starts at
        // 40 with h = 60; a filled track of height 100 then goes to -40, level with the empty one.
        backgroundSelected.setY(static_cast<int16>(h - backgroundSelected.getHeight()));
        backgroundSelectedViewPort.invalidate();
    }

    // Stored before the callback runs, so the callback sees the new value. It runs even if the
    // value is unchanged, and one that calls setValue enters this method again.
    currentValue = positionToValue(p);
    runCallback(newValueCallback, currentValue);
}

void Slider::runCallback(GenericCallback<const Slider&, int>* callback, int value)
{
    if (callback != 0 && callback->isValid())
    {
        callback->execute(*this, value);
    }
}

// Centres the knob under the finger: a touch at 80 with a knob 30 wide puts its edge at 65. The
// result may lie outside the travel; updateIndicatorPosition clamps it.
int16 Slider::touchPosition(int16 x, int16 y) const
{
    const int32 c = sliderOrientation == HORIZONTAL ? x : y;
    return static_cast<int16>(c - static_cast<int32>(getIndicatorRadius()));
}

void Slider::handleClickEvent(const ClickEvent& event)
{
    switch (event.getType())
    {
    case ClickEvent::PRESSED:
        // Runs before the knob moves, so it receives the value from before the touch.
        runCallback(startValueCallback, currentValue);
        updateIndicatorPosition(touchPosition(event.getX(), event.getY()));
        break;
    case ClickEvent::RELEASED:
        updateIndicatorPosition(touchPosition(event.getX(), event.getY()));
        // Runs after the last move, so it receives the final value, which newValueCallback has
        // already been given.
        runCallback(stopValueCallback, currentValue);
        break;
    default:
        break;
    }
}

void Slider::handleDragEvent(const DragEvent& event)
{
    updateIndicatorPosition(touchPosition(event.getNewX(), event.getNewY()));
}

} // namespace tw
