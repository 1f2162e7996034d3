#ifndef TW_CONTAINERS_PROGRESS_INDICATORS_ABSTRACTPROGRESSINDICATOR_HPP
#define TW_CONTAINERS_PROGRESS_INDICATORS_ABSTRACTPROGRESSINDICATOR_HPP

#include "tw/Bitmap.hpp"
#include "tw/containers/Container.hpp"
#include "tw/hal/Types.hpp"
#include "tw/widgets/Image.hpp"

namespace tw
{

/**
 * Base of the progress indicators: a background picture, an inner container for the moving part,
 * and the range bookkeeping that expresses the value as progress in any unit (degrees, pixels).
 * The range is divided into steps (by default one per value); progress moves in whole steps and
 * may start some steps in. Ranges are meant to be non-negative (the value is 16-bit unsigned).
 * Calls that break a precondition (min not below max, minStep not below the steps) are ignored and
 * leave the indicator unchanged. Not touchable. GUI task only.
 */
class AbstractProgressIndicator : public Container
{
public:
    AbstractProgressIndicator();

    /** The background picture; the indicator takes its size. */
    virtual void setBackground(const Bitmap& bmpBackground);

    /** Places and sizes the moving part's area; the indicator grows to contain it (never shrinks). */
    virtual void setProgressIndicatorPosition(int16 x, int16 y, int16 width, int16 height);
    virtual int16 getProgressIndicatorX() const;
    virtual int16 getProgressIndicatorY() const;
    virtual int16 getProgressIndicatorWidth() const;
    virtual int16 getProgressIndicatorHeight() const;

    /**
     * Sets the range (min < max) divided into `steps` (0: one step per value), starting `minStep`
     * steps in (minStep < steps), and re-applies the value so that it is clamped to the new range.
     */
    virtual void setRange(int16 min, int16 max, uint16 steps = 0, uint16 minStep = 0);
    virtual void getRange(int16& min, int16& max, uint16& steps, uint16& minStep) const;
    virtual void getRange(int16& min, int16& max, uint16& steps) const;
    virtual void getRange(int16& min, int16& max) const;

    /** Stores the value clamped to the range. No invalidation here; indicators update their picture. */
    virtual void setValue(int value);
    virtual uint16 getValue() const;

    /** The value in units of `range`, in whole steps, rounded down; 0 when range is 0. */
    virtual uint16 getProgress(uint16 range = 100) const;

protected:
    Image background;
    Container progressIndicatorContainer;
    int16 rangeMin;
    int16 rangeMax;
    uint16 currentValue;
    uint16 rangeSteps;
    uint16 rangeStepsMin;
};

} // namespace tw

#endif // TW_CONTAINERS_PROGRESS_INDICATORS_ABSTRACTPROGRESSINDICATOR_HPP
