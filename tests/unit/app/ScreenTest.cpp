// Screen1 after the firmware's start-up on the test board: the screen change made by the first
// frame, the layout and the widgets' state it leaves, and where a finger lands.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AppBoard.hpp"
#include "tw/widgets/canvas/Circle.hpp"

namespace
{
using apptest::AppBoard;

// Reads protected members through member pointers, which a derived class may form.
struct ViewProbe : Screen1View
{
    // Pointer to a member of type T declared in Screen1ViewBase. Naming the member through
    // ViewProbe satisfies the protected access rule, and the pointer then works on the real view,
    // so no probe object is ever created.
    template <class T>
    using Member = T Screen1ViewBase::*;

    struct Child
    {
        const char* name;
        const tw::Drawable* drawable;
    };

    // Lists the widgets in the order the root container is expected to hold them, bottom first.
    // The layout test matches this list, the container and its own table by index, so a widget
    // added to the screen needs an entry at the same place in both lists.
    static std::vector<Child> children(Screen1View& v)
    {
        return {{"box1", &(v.*Member<tw::Box>(&ViewProbe::box1))},
                {"box2", &(v.*Member<tw::Box>(&ViewProbe::box2))},
                {"circleProgress1", &(v.*Member<tw::CircleProgress>(&ViewProbe::circleProgress1))},
                {"slider1", &(v.*Member<tw::Slider>(&ViewProbe::slider1))},
                {"button1", &(v.*Member<tw::Button>(&ViewProbe::button1))},
                {"textArea1", &(v.*Member<tw::TextArea>(&ViewProbe::textArea1))},
                {"box2_1", &(v.*Member<tw::Box>(&ViewProbe::box2_1))},
                {"box2_2", &(v.*Member<tw::Box>(&ViewProbe::box2_2))},
                {"box2_3", &(v.*Member<tw::Box>(&ViewProbe::box2_3))},
                {"box2_4", &(v.*Member<tw::Box>(&ViewProbe::box2_4))},
                {"box2_5", &(v.*Member<tw::Box>(&ViewProbe::box2_5))},
                {"box2_5_1", &(v.*Member<tw::Box>(&ViewProbe::box2_5_1))},
                {"box2_5_2", &(v.*Member<tw::Box>(&ViewProbe::box2_5_2))}};
    }
    static tw::Slider& slider(Screen1View& v) { return v.*Member<tw::Slider>(&ViewProbe::slider1); }
    static tw::Button& button(Screen1View& v) { return v.*Member<tw::Button>(&ViewProbe::button1); }
    static tw::TextArea& text(Screen1View& v) { return v.*Member<tw::TextArea>(&ViewProbe::textArea1); }
    static tw::CircleProgress& progress(Screen1View& v)
    {
        return v.*Member<tw::CircleProgress>(&ViewProbe::circleProgress1);
    }
};

struct AppProbe : FrontendApplication
{
    // Uses the same member pointer technique on the application, to read which presenter it
    // currently holds.
    static tw::Presenter* presenter(FrontendApplication& a)
    {
        return a.*static_cast<tw::Presenter * tw::MVPApplication::*>(&AppProbe::currentPresenter);
    }
};

struct ModelProbe : Model
{
    // Reads the listener that the model notifies, so that a test can tell whether the presenter
    // was bound.
    static ModelListener* listener(Model& m)
    {
        return m.*static_cast<ModelListener * Model::*>(&ModelProbe::modelListener);
    }
};

struct CircleProgressProbe : tw::CircleProgress
{
    // The circle is a member object of the progress widget; the reference gives access to the live
    // arc, not to a copy.
    static tw::Circle& arc(tw::CircleProgress& p)
    {
        return p.*static_cast<tw::Circle tw::CircleProgress::*>(&CircleProgressProbe::circle);
    }
};

class Screen1Test : public ::testing::Test
{
protected:
    // Runs once for the whole suite, and the tests then share one board. A test that puts the
    // finger down therefore has to lift it again, or the next one starts with a pressed screen.
    static void SetUpTestSuite()
    {
        AppBoard& b = AppBoard::get();
        // The change to Screen1 in frame 1, its full redraw after the transition in frame 2.
        for (int i = 0; i < 3; ++i)
        {
            b.runFrame();
        }
    }

    // The cast is not checked. It holds because Screen1's view is the one built in the first
    // element of the heap's view storage.
    Screen1View& view() { return *static_cast<Screen1View*>(board.heap().views.element(0)); }

    // Frames with the finger down (or up) until the touch controller has been sampled (every second
    // frame) and the event handled.
    void touchFrames(bool down, int x = 0, int y = 0)
    {
        if (down)
        {
            board.touch.setFinger(x, y);
        }
        else
        {
            board.touch.lift();
        }
        // The sample count tells when the controller was read, so the helper does not depend on
        // which of the two frames comes next. The loop ends only once a sample is taken; the extra
        // frame after it lets the event take effect.
        const int before = board.touch.samples;
        while (board.touch.samples == before)
        {
            board.runFrame();
        }
        board.runFrame();
    }

    AppBoard& board = AppBoard::get();
};

TEST_F(Screen1Test, StartUpShowsScreen1WithItsPresenterBoundToTheModel)
{
    FrontendHeap& heap = board.heap();
    Screen1View* view = static_cast<Screen1View*>(heap.views.element(0));
    Screen1Presenter* presenter = static_cast<Screen1Presenter*>(heap.presenters.element(0));

    EXPECT_EQ(tw::Application::getInstance(), &heap.app);
    // The casts to the base classes matter: one object's bases can lie at different addresses, so
    // each pointer is compared as the type in which it is stored.
    EXPECT_EQ(heap.app.getCurrentScreen(), static_cast<tw::Screen*>(view));
    EXPECT_EQ(AppProbe::presenter(heap.app), static_cast<tw::Presenter*>(presenter));
    EXPECT_EQ(ModelProbe::listener(heap.model), static_cast<ModelListener*>(presenter));
    EXPECT_EQ(tw::Texts::getLanguage(), 0);
}

TEST_F(Screen1Test, RootContainerHoldsTheThirteenWidgetsBottomToTopWithTheirLayout)
{
    struct Expected
    {
        tw::Rect rect;
        tw::uint16 type;
        bool touchable;
    };
    // Same order as ViewProbe::children. Only the slider and the button are touchable. The text
    // area comes after the button and so lies above it, but lets touches through. The progress
    // widget reports the plain container type.
    const Expected expected[] = {
        {{0, 0, 800, 480}, tw::Box::TYPE_BOX, false},
        {{0, 0, 100, 200}, tw::Box::TYPE_BOX, false},
        {{116, 240, 104, 104}, tw::Drawable::TYPE_CONTAINER, false},
        {{73, 381, 679, 58}, tw::Slider::TYPE_SLIDER, true},
        {{308, 306, 170, 60}, tw::Button::TYPE_BUTTON, true},
        {{336, 319, 114, 20}, tw::TextArea::TYPE_TEXT_AREA, false},
        {{100, 0, 100, 200}, tw::Box::TYPE_BOX, false},
        {{200, 0, 100, 200}, tw::Box::TYPE_BOX, false},
        {{300, 0, 100, 200}, tw::Box::TYPE_BOX, false},
        {{400, 0, 100, 200}, tw::Box::TYPE_BOX, false},
        {{500, 0, 100, 200}, tw::Box::TYPE_BOX, false},
        {{600, 0, 100, 200}, tw::Box::TYPE_BOX, false},
        {{700, 0, 100, 200}, tw::Box::TYPE_BOX, false},
    };
    const std::vector<ViewProbe::Child> members = ViewProbe::children(view());

    std::vector<const tw::Drawable*> children;
    // The sibling chain runs from the bottom widget to the top one, which makes the position in
    // this vector the stacking order.
    for (tw::Drawable* d = view().getRootContainer().getFirstChild(); d; d = d->getNextSibling())
    {
        children.push_back(d);
    }
    // Fatal, because the loop below indexes all three lists by the same number.
    ASSERT_EQ(children.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i)
    {
        SCOPED_TRACE(members[i].name);
        // Compares addresses, so two boxes of equal size and type that swapped places would still
        // be noticed.
        EXPECT_EQ(children[i], members[i].drawable);
        const tw::Rect& r = children[i]->getRect();
        EXPECT_EQ(r.x, expected[i].rect.x);
        EXPECT_EQ(r.y, expected[i].rect.y);
        EXPECT_EQ(r.width, expected[i].rect.width);
        EXPECT_EQ(r.height, expected[i].rect.height);
        EXPECT_EQ(children[i]->getType(), expected[i].type);
        EXPECT_EQ(children[i]->isTouchable(), expected[i].touchable);
    }
}

TEST_F(Screen1Test, SliderStartsAtValueZeroWithTheKnobAtTheLeftEnd)
{
    tw::Slider& slider = ViewProbe::slider(view());
    EXPECT_EQ(slider.getValue(), 0);
    // Half the width of the 58 pixel knob.
    EXPECT_EQ(slider.getIndicatorRadius(), 29);
    // Children: track, view port with the filled track, knob.
    tw::Drawable* track = slider.getFirstChild();
    ASSERT_NE(track, nullptr);
    tw::Drawable* viewPort = track->getNextSibling();
    ASSERT_NE(viewPort, nullptr);
    tw::Drawable* knob = viewPort->getNextSibling();
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(track->getX(), 2);
    EXPECT_EQ(track->getY(), 22);
    // The knob's centre, 0 + 29, less the track's x of 2.
    EXPECT_EQ(viewPort->getWidth(), 27);
    EXPECT_EQ(knob->getX(), 0);
    EXPECT_EQ(knob->getY(), 0);
}

TEST_F(Screen1Test, ProgressShowsSixtyAsAnArcTo216Degrees)
{
    tw::CircleProgress& progress = ViewProbe::progress(view());
    EXPECT_EQ(progress.getValue(), 60);
    EXPECT_EQ(CircleProgressProbe::arc(progress).getArcStart().v, 0);
    // Angles are held in steps of 1/32 degree. 60 percent of 360 degrees is 216, stored as 6912.
    EXPECT_EQ(CircleProgressProbe::arc(progress).getArcEnd().v, 216 * 32);
}

TEST_F(Screen1Test, TextAreaIsSizedToHelloWorld)
{
    tw::TextArea& text = ViewProbe::text(view());
    EXPECT_EQ(text.getTypedText().getId(), 0);
    // The width of "HelloWorld!" in the 20 pixel font, kerning included; the height is that of the
    // font.
    EXPECT_EQ(text.getWidth(), 114);
    EXPECT_EQ(text.getHeight(), 20);
    EXPECT_EQ(text.getColor(), tw::colortype(0xFFFFFF));
}

TEST_F(Screen1Test, PressOnTheTextReachesTheButtonBelowIt)
{
    tw::Button& button = ViewProbe::button(view());
    ASSERT_FALSE(button.getPressedState());
    // The point lies inside both the text area (x 336 to 449, y 319 to 338) and the button (x 308
    // to 477, y 306 to 365), so it shows which of them gets the press.
    touchFrames(true, 400, 325);
    EXPECT_TRUE(button.getPressedState());
    touchFrames(false);
    EXPECT_FALSE(button.getPressedState());
}

TEST_F(Screen1Test, PressOnTheWhiteBarFindsNothing)
{
    // A copy of the whole shown frame, 3 bytes a pixel, taken before the touch. It has to be a
    // copy, since the display memory itself could be redrawn.
    const std::vector<tw::uint8> before(board.shown(), board.shown() + 800 * 480 * 3);
    // This point is covered by the background box and the first bar, neither of which is
    // touchable.
    touchFrames(true, 50, 100);
    touchFrames(false);
    EXPECT_FALSE(ViewProbe::button(view()).getPressedState());
    EXPECT_EQ(ViewProbe::slider(view()).getValue(), 0);
    EXPECT_FALSE(board.hal.isSwapRequested());
    // Asks for the shown buffer again, so a swap to a buffer with other contents would be noticed
    // too.
    EXPECT_EQ(std::memcmp(before.data(), board.shown(), before.size()), 0);
}

} // namespace
