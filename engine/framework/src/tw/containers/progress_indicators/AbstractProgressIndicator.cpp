/*
 * Keeps a value within a range and converts it into a length or angle that a concrete indicator
 * can draw. setRange and setValue fix the numbers, and getProgress scales them, in whole steps, to
 * the extent its caller passes in. Setting the background replaces the widget's size while placing
 * the indicator only enlarges it, so the background has to be set first.
 */
#include "tw/containers/progress_indicators/AbstractProgressIndicator.hpp"

#include "tw/widgets/canvas/CWRUtil.hpp"

namespace tw
{

AbstractProgressIndicator::AbstractProgressIndicator()
    : Container(), background(), progressIndicatorContainer(), rangeMin(0), rangeMax(100), currentValue(0),
      rangeSteps(100), rangeStepsMin(0)
{
    background.setXY(0, 0);
    add(background);
    add(progressIndicatorContainer);
}

void AbstractProgressIndicator::setBackground(const Bitmap& bmpBackground)
{
    background.setBitmap(bmpBackground);
    rect.width = static_cast<int16>(bmpBackground.getWidth());
    rect.height = static_cast<int16>(bmpBackground.getHeight());
}

void AbstractProgressIndicator::setProgressIndicatorPosition(int16 x, int16 y, int16 width, int16 height)
{
    progressIndicatorContainer.setXY(x, y);
    progressIndicatorContainer.setWidth(width);
    progressIndicatorContainer.setHeight(height);

    const int32 right = static_cast<int32>(x) + width;
    const int32 bottom = static_cast<int32>(y) + height;
    // The widget only grows here: with a background 100 wide, x 90 and width 30 give right = 120,
    // and the widget becomes 120 wide.
    if (right > rect.width)
    {
        rect.width = static_cast<int16>(right);
    }
    if (bottom > rect.height)
    {
        rect.height = static_cast<int16>(bottom);
    }
}

int16 AbstractProgressIndicator::getProgressIndicatorX() const
{
    return progressIndicatorContainer.getX();
}

int16 AbstractProgressIndicator::getProgressIndicatorY() const
{
    return progressIndicatorContainer.getY();
}

int16 AbstractProgressIndicator::getProgressIndicatorWidth() const
{
    return progressIndicatorContainer.getWidth();
}

int16 AbstractProgressIndicator::getProgressIndicatorHeight() const
{
    return progressIndicatorContainer.getHeight();
}

void AbstractProgressIndicator::setRange(int16 min, int16 max, uint16 steps, uint16 minStep)
{
    // Zero steps means one step per unit of value, so a range of 0 to 50 gets 50 steps.
    const uint16 newSteps = steps != 0 ? steps : static_cast<uint16>(max - min);
    // A range that is empty, or a start step at or beyond the last step, would divide by zero or
    // run past the end: refuse it and keep the current range.
    if (min >= max || minStep >= newSteps)
    {
        return;
    }
    rangeMin = min;
    rangeMax = max;
    rangeSteps = newSteps;
    rangeStepsMin = minStep;
    // Last, so that a concrete indicator's picture shows the value in the new steps at once.
    setValue(currentValue);
}

void AbstractProgressIndicator::getRange(int16& min, int16& max, uint16& steps, uint16& minStep) const
{
    min = rangeMin;
    max = rangeMax;
    steps = rangeSteps;
    minStep = rangeStepsMin;
}

void AbstractProgressIndicator::getRange(int16& min, int16& max, uint16& steps) const
{
    min = rangeMin;
    max = rangeMax;
    steps = rangeSteps;
}

void AbstractProgressIndicator::getRange(int16& min, int16& max) const
{
    min = rangeMin;
    max = rangeMax;
}

void AbstractProgressIndicator::setValue(int value)
{
    if (value < rangeMin)
    {
        value = rangeMin;
    }
    if (value > rangeMax)
    {
        value = rangeMax;
    }
    currentValue = static_cast<uint16>(value);
}

uint16 AbstractProgressIndicator::getValue() const
{
    return currentValue;
}

uint16 AbstractProgressIndicator::getProgress(uint16 range) const
{
    if (range == 0)
    {
        return 0;
    }
    // Steps above the start step. With values 0 to 100, 10 steps, start step 2 and value 50 this
    // is 50 * 8 / 100 = 4, and a range argument of 200 then gives (4 + 2) * 200 / 10 = 120. The
    // lowest value still yields 40, because the start step is added. setRange keeps both divisors
    // above zero.
    const int steps =
        CWRUtil::muldiv(currentValue - rangeMin, rangeSteps - rangeStepsMin, rangeMax - rangeMin);
    return static_cast<uint16>(CWRUtil::muldiv(steps + rangeStepsMin, range, rangeSteps));
}

} // namespace tw
