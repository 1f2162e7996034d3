/*
 * Reports the widget as hit when visible and touchable, ignoring the coordinates; otherwise last
 * stays unchanged.
 */
#include "tw/widgets/Widget.hpp"

namespace tw
{

void Widget::getLastChild(int16 x, int16 y, Drawable** last)
{
    (void)x;
    (void)y;
    if (visible && touchable)
    {
        *last = this;
    }
}

} // namespace tw
