#ifndef TW_CONTAINERS_SLIDER_HPP
#define TW_CONTAINERS_SLIDER_HPP

#include "tw/Bitmap.hpp"
#include "tw/Callback.hpp"
#include "tw/containers/Container.hpp"
#include "tw/events/ClickEvent.hpp"
#include "tw/events/DragEvent.hpp"
#include "tw/hal/Types.hpp"
#include "tw/widgets/Image.hpp"

namespace tw
{

/**
 * A touchable track with a knob for picking an integer in [min, max], horizontal (value grows to
 * the right) or vertical (value grows upwards). Children, bottom to top: the empty track, a view
 * port that shows the filled track up to the knob's centre, and the knob. Values and knob positions
 * (the knob's left or top edge, slider-relative) convert with exact integer arithmetic; the knob is
 * centred on the finger and clamped to its travel. Every knob update invalidates what moved and
 * runs the new-value callback; a touch also runs the start (old value) and stop (final value)
 * callbacks. Calls that break a precondition (an empty value range, a knob minimum not below its
 * maximum) are ignored. Callbacks are not owned. GUI task only.
 */
class Slider : public Container
{
public:
    enum SliderOrientation : uint8
    {
        HORIZONTAL = 0,
        VERTICAL = 1
    };

    Slider();

    /** Track, filled track (same size expected) and knob; sizes the images and the view port only. */
    void setBitmaps(const Bitmap& sliderBackground, const Bitmap& sliderBackgroundSelected,
                    const Bitmap& indicator);
    void setBitmaps(BitmapId sliderBackground, BitmapId sliderBackgroundSelected, BitmapId indicator);

    void setStartValueCallback(GenericCallback<const Slider&, int>& callback)
    {
        startValueCallback = &callback;
    }
    void setStopValueCallback(GenericCallback<const Slider&, int>& callback)
    {
        stopValueCallback = &callback;
    }
    void setNewValueCallback(GenericCallback<const Slider&, int>& callback) { newValueCallback = &callback; }

    void handleClickEvent(const ClickEvent& event) override;
    void handleDragEvent(const DragEvent& event) override;
    uint16 getType() const override { return TYPE_SLIDER; }

    /** Lays the slider out horizontally; the knob travels from indicatorMinX to indicatorMaxX (min < max). */
    virtual void setupHorizontalSlider(uint16 backgroundX, uint16 backgroundY, uint16 indicatorY,
                                       uint16 indicatorMinX, uint16 indicatorMaxX);
    /** Lays the slider out vertically; the knob travels from indicatorMinY to indicatorMaxY (min < max). */
    virtual void setupVerticalSlider(uint16 backgroundX, uint16 backgroundY, uint16 indicatorX,
                                     uint16 indicatorMinY, uint16 indicatorMaxY);

    virtual uint16 getIndicatorMin() const { return static_cast<uint16>(indicatorMinPosition); }
    virtual uint16 getIndicatorMax() const { return static_cast<uint16>(indicatorMaxPosition); }

    /** Range min < max, then setValue(newValue). */
    virtual void setValueRange(int minValue, int maxValue, int newValue);
    virtual uint16 getMinValue() const { return static_cast<uint16>(valueRangeMin); }
    virtual uint16 getMaxValue() const { return static_cast<uint16>(valueRangeMax); }
    /** Range min < max, keeping the current value clamped to it. */
    virtual void setValueRange(int minValue, int maxValue);

    /** Moves the knob to the value's position; the stored value is the one read back from there. */
    virtual void setValue(int value);

    int getValue() const { return currentValue; }

    /** Applies a knob position (clamped to the travel), invalidates, stores the value, runs the callback. */
    virtual void updateIndicatorPosition(int16 position);

    virtual int16 valueToPosition(int value) const;
    virtual int positionToValue(int16 position) const;

    /** Half the knob's extent along the track. */
    virtual uint16 getIndicatorRadius() const;
    virtual int getIndicatorPositionRangeSize() const { return indicatorMaxPosition - indicatorMinPosition; }
    virtual int getValueRangeSize() const { return valueRangeMax - valueRangeMin; }

    static constexpr uint16 TYPE_SLIDER = 0x40;

protected:
    SliderOrientation sliderOrientation;
    int32 currentValue;
    int32 valueRangeMin;
    int32 valueRangeMax;
    Image background;
    Image backgroundSelected;
    Image indicator;
    Container backgroundSelectedViewPort;
    int16 indicatorMinPosition;
    int16 indicatorMaxPosition;
    GenericCallback<const Slider&, int>* startValueCallback;
    GenericCallback<const Slider&, int>* stopValueCallback;
    GenericCallback<const Slider&, int>* newValueCallback;

private:
    void runCallback(GenericCallback<const Slider&, int>* callback, int value);
    void setupSlider(SliderOrientation orientation, uint16 backgroundX, uint16 backgroundY,
                     uint16 indicatorCross, uint16 indicatorMin, uint16 indicatorMax);
    int16 touchPosition(int16 x, int16 y) const;
};

} // namespace tw

#endif // TW_CONTAINERS_SLIDER_HPP
