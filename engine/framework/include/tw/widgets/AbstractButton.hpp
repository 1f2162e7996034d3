#ifndef TW_WIDGETS_ABSTRACTBUTTON_HPP
#define TW_WIDGETS_ABSTRACTBUTTON_HPP

#include "tw/Callback.hpp"
#include "tw/widgets/Widget.hpp"

namespace tw
{

/**
 * The press logic of a touchable button: shown pressed from PRESSED until RELEASED or CANCEL, and
 * the action runs once per press released while still shown pressed. Whether a touch lies on the
 * button is the screen's decision. The action is not owned. GUI task only.
 */
class AbstractButton : public Widget
{
public:
    static constexpr uint16 TYPE_ABSTRACT_BUTTON = 12;

    AbstractButton() : action(0), pressed(false) { setTouchable(true); }

    void handleClickEvent(const ClickEvent& event) override;
    uint16 getType() const override { return TYPE_ABSTRACT_BUTTON; }

    virtual bool getPressedState() const { return pressed; }

    void setAction(GenericCallback<const AbstractButton&>& callback) { action = &callback; }

protected:
    GenericCallback<const AbstractButton&>* action;
    bool pressed;
};

} // namespace tw

#endif // TW_WIDGETS_ABSTRACTBUTTON_HPP
