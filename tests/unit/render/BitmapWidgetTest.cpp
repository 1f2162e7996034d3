// The bitmap registry and accessors, and the box, image and button widgets.
#include <gtest/gtest.h>

#include <vector>

#include "RenderTestSupport.hpp"
#include "tw/Callback.hpp"
#include "tw/events/ClickEvent.hpp"
#include "tw/widgets/Box.hpp"
#include "tw/widgets/Button.hpp"
#include "tw/widgets/Image.hpp"

using namespace tw;
using rt::Board;

namespace
{

// Has its nine low bits set, so a Board built with it queues each drawing below as a BlitOp that
// can be inspected field by field.
const uint32 ALL_CAPS = 0x1FF;

class BitmapTest : public ::testing::Test
{
protected:
    // Runs before each test. A later registration leaves the first one standing, so repeating it
    // does no harm.
    void SetUp() override { rt::registerTestBitmaps(); }
};

TEST_F(BitmapTest, UnknownIdsAreEmptyBitmaps)
{
    twtest::TestBoard<> board;
    // Covers the sentinel, the first id past the end of the database (its count) and an id far
    // beyond it. None of them may lead to a read outside the records.
    for (BitmapId id :
         {BITMAP_INVALID, static_cast<BitmapId>(rt::NUMBER_OF_TEST_BITMAPS), static_cast<BitmapId>(1000)})
    {
        const Bitmap b(id);
        EXPECT_EQ(b.getWidth(), 0);
        EXPECT_EQ(b.getHeight(), 0);
        EXPECT_EQ(b.getSolidRect(), Rect(0, 0, 0, 0));
        EXPECT_EQ(b.getData(), nullptr);
        EXPECT_EQ(b.getAlphaData(), nullptr);
        EXPECT_EQ(b.getFormat(), Bitmap::RGB565);
        EXPECT_FALSE(b.hasTransparentPixels());
    }
    EXPECT_EQ(Bitmap().getId(), BITMAP_INVALID);
    EXPECT_TRUE(Bitmap(3) == Bitmap(3));
    EXPECT_TRUE(Bitmap(3) != Bitmap(4));
}

TEST_F(BitmapTest, DatabaseRecordsAnswerTheAccessors)
{
    const Bitmap b(rt::BMP_OPAQUE_100x50);
    // The record's last word holds the solid height (13 bits) and the format (3 bits).
    const uint8* record = reinterpret_cast<const uint8*>(&rt::testBitmapDatabase()[0]);
    // Two pointers come first, then five 16-bit fields (width, height, solid x, solid y, solid
    // width), which makes 10 bytes. The last word starts right after them, whatever the pointer
    // size.
    const size_t lastWord = 2 * sizeof(void*) + 10;
    // 0x4032 splits into 0x0032 = 50 for the solid height and 0x4032 >> 13 = 2 for ARGB8888. The
    // low byte is read first, so this holds on a little-endian layout.
    EXPECT_EQ(record[lastWord] | (record[lastWord + 1] << 8), 0x4032);
    EXPECT_EQ(b.getSolidRect(), Rect(0, 0, 100, 50));
    EXPECT_EQ(b.getFormat(), Bitmap::ARGB8888);
    EXPECT_EQ(b.getWidth(), 100);
    EXPECT_EQ(b.getHeight(), 50);
    EXPECT_EQ(b.getData(), rt::testPixels(rt::BMP_OPAQUE_100x50));
    EXPECT_EQ(Bitmap(rt::BMP_RGB_21x10).getFormat(), Bitmap::RGB888);
    EXPECT_EQ(Bitmap(rt::BMP_BUTTON_UP).getSolidRect(), Rect(11, 4, 148, 50));
}

TEST_F(BitmapTest, TransparencyComparesOnlyTheSolidRectanglesSize)
{
    // A bitmap counts as transparent when its solid rectangle is smaller than the bitmap itself.
    // The format does not decide it: both ARGB8888 outcomes occur in the rows.
    struct Row
    {
        BitmapId id;
        bool transparent;
    };
    const Row rows[] = {{rt::BMP_OPAQUE_100x50, false}, // ARGB8888 but solid throughout
                        {rt::BMP_BUTTON_UP, true},
                        {rt::BMP_SMALL_ARGB_10x8, true}, // solid (1, 1, 8, 7): narrower and lower
                        {rt::BMP_RGB_21x10, false}};
    for (const Row& row : rows)
    {
        EXPECT_EQ(Bitmap(row.id).hasTransparentPixels(), row.transparent) << row.id;
    }
}

TEST_F(BitmapTest, TheFirstRegistrationStands)
{
    // Differs from record 0 in size (7 against 100), so a replaced database would show in the
    // width read below.
    static const BitmapData other[1] = {{nullptr, nullptr, 7, 7, 0, 0, 7, 7, Bitmap::RGB888}};
    Bitmap::registerBitmapDatabase(other, 1, nullptr, 0, 0);
    EXPECT_EQ(Bitmap(0).getWidth(), 100);
    // Checks that the old count stands too. With a count of 1 this id would lie past the end and
    // answer width 0.
    EXPECT_EQ(Bitmap(rt::BMP_SMALL_ARGB_10x8).getWidth(), 10);
}

TEST_F(BitmapTest, AnimationStorageIsTheDisplaySizedThirdBuffer)
{
    twtest::TestBoard<LCD24bpp> board;
    const Bitmap b(BITMAP_ANIMATION_STORAGE);
    // This reserved id is answered from the HAL's third frame buffer instead of a database record,
    // so it needs a board to exist. Size and format are then those of the display.
    EXPECT_EQ(b.getData(), reinterpret_cast<const uint8*>(board.hal.fb2()));
    EXPECT_EQ(b.getWidth(), 800);
    EXPECT_EQ(b.getHeight(), 480);
    EXPECT_EQ(b.getFormat(), Bitmap::RGB888);
    EXPECT_EQ(b.getSolidRect(), Rect(0, 0, 800, 480));
    EXPECT_FALSE(b.hasTransparentPixels());
    EXPECT_EQ(b.getAlphaData(), nullptr);
}

TEST(BoxTest, FillsItsAbsoluteAreaAndIsSolidByAlpha)
{
    twtest::TestBoard<> board;
    Box box;
    box.setPosition(10, 20, 30, 40);
    box.setColor(0x123456);
    box.setAlpha(77);
    // The rectangle is relative to the box, so the fill lands at (10 + 1, 20 + 2) and keeps its
    // size of 3 x 4.
    box.draw(Rect(1, 2, 3, 4));
    ASSERT_EQ(board.lcd.fills.size(), 1u);
    EXPECT_EQ(board.lcd.fills[0].rect, Rect(11, 22, 3, 4));
    EXPECT_EQ(board.lcd.fills[0].color.getColor32(), 0x123456u);
    EXPECT_EQ(board.lcd.fills[0].alpha, 77);

    struct Row
    {
        uint8 alpha;
        bool forced;
        Rect solid;
    };
    // The solid area is the whole box, in its own coordinates, when alpha is 255 or when it is
    // forced. Forcing wins even at alpha 0, and without it alpha 128 yields an empty rectangle.
    const Row rows[] = {{255, false, Rect(0, 0, 30, 40)},
                        {128, false, Rect()},
                        {128, true, Rect(0, 0, 30, 40)},
                        {0, true, Rect(0, 0, 30, 40)}};
    for (const Row& row : rows)
    {
        box.setAlpha(row.alpha);
        box.forceReportAsSolid(row.forced);
        EXPECT_EQ(box.getSolidRect(), row.solid) << int(row.alpha);
    }
    EXPECT_FALSE(Box().isTouchable());
    EXPECT_EQ(Box().getRect(), Rect());
}

class ImageTest : public BitmapTest
{
};

TEST_F(ImageTest, DrawsOnlyTheBitmapsPartOfTheInvalidatedArea)
{
    Board b(ALL_CAPS);
    Image image(Bitmap(rt::BMP_OPAQUE_100x50));
    EXPECT_EQ(image.getRect(), Rect(0, 0, 100, 50));
    // Enlarges the widget to 200 x 200 while the bitmap stays 100 x 50 in its top left corner,
    // with no scaling. The rest of the widget has nothing to draw.
    image.setPosition(300, 100, 200, 200);
    // The area (80, 40, 60, 60) cut to the 100 x 50 bitmap leaves (80, 40, 20, 10), hence 20 steps
    // and 10 loops below.
    image.draw(Rect(80, 40, 60, 60));
    ASSERT_EQ(b.dma.queued.size(), 1u);
    const BlitOp& op = b.dma.queued[0];
    EXPECT_EQ(op.operation, BLIT_OP_COPY_ARGB8888);
    // The source starts at pixel 80 + 40 * 100 = 4080, four bytes each. The destination adds the
    // same offset to the widget's position: (300 + 80, 100 + 40).
    EXPECT_EQ(static_cast<const void*>(op.pSrc), rt::testPixels(rt::BMP_OPAQUE_100x50) + (80 + 40 * 100) * 4);
    EXPECT_EQ(static_cast<const void*>(op.pDst), b.dst(380, 140));
    EXPECT_EQ(op.nSteps, 20);
    EXPECT_EQ(op.nLoops, 10);

    image.draw(Rect(100, 0, 50, 50)); // beside the bitmap, inside the widget
    image.setAlpha(0);
    image.draw(Rect(0, 0, 10, 10));
    // Neither draw added an operation: the first has no overlap with the bitmap, whose last column
    // is 99, and the second has alpha 0.
    EXPECT_EQ(b.dma.queued.size(), 1u);
}

TEST_F(ImageTest, SolidAreaIsTheBitmapsWhenOpaque)
{
    twtest::TestBoard<> board;
    Image image(Bitmap(rt::BMP_BUTTON_UP));
    EXPECT_EQ(image.getSolidRect(), Rect(11, 4, 148, 50));
    // One step below full alpha is enough to lose the solid area, because whatever lies behind the
    // image then shows through.
    image.setAlpha(254);
    EXPECT_EQ(image.getSolidRect(), Rect());
    Image empty;
    EXPECT_EQ(empty.getRect(), Rect());
    EXPECT_FALSE(empty.isTouchable());
    // Setting a bitmap also resizes the widget to it, so an image built empty gets a usable area
    // without a separate size call.
    empty.setBitmap(Bitmap(rt::BMP_SMALL_ARGB_10x8));
    EXPECT_EQ(empty.getRect(), Rect(0, 0, 10, 8));
    EXPECT_EQ(empty.getBitmap(), Bitmap(rt::BMP_SMALL_ARGB_10x8));
}

/** A button that counts its invalidations instead of reaching the application. */
class CountingButton : public Button
{
public:
    void invalidate() const override { invalidations++; }
    // Mutable because invalidate() is const in the base class and still has to count.
    mutable int invalidations = 0;
};

class ButtonTest : public BitmapTest
{
protected:
    void clicked(const AbstractButton& b)
    {
        actions++;
        lastSender = &b;
    }

    int actions = 0;
    const AbstractButton* lastSender = nullptr;
    // Bound to this fixture, so a run of the action shows up in actions and lastSender. As a
    // member it outlives the buttons that the tests hand it to.
    Callback<ButtonTest, const AbstractButton&> onClick{this, &ButtonTest::clicked};
};

TEST_F(ButtonTest, StateTableAndActionOncePerReleasedPress)
{
    struct Row
    {
        bool startPressed;
        ClickEvent::ClickEventType event;
        bool pressed;
        int invalidations;
        int actions;
    };
    // Only a change of the pressed state invalidates, and only a release from the pressed state
    // runs the action. A second press while pressed changes nothing, and a cancel redraws without
    // acting.
    const Row rows[] = {
        {false, ClickEvent::PRESSED, true, 1, 0},  {false, ClickEvent::RELEASED, false, 0, 0},
        {false, ClickEvent::CANCEL, false, 0, 0},  {true, ClickEvent::PRESSED, true, 0, 0},
        {true, ClickEvent::RELEASED, false, 1, 1}, {true, ClickEvent::CANCEL, false, 1, 0},
    };
    for (const Row& row : rows)
    {
        CountingButton button;
        button.setAction(onClick);
        // The fixture is shared by all rows, so the count has to restart for each of them.
        actions = 0;
        if (row.startPressed)
        {
            button.handleClickEvent(ClickEvent(ClickEvent::PRESSED, 5, 5));
        }
        // The preparing press has already invalidated once. Clearing the count here leaves only
        // the effect of the event under test.
        button.invalidations = 0;
        button.handleClickEvent(ClickEvent(row.event, 5, 5));
        EXPECT_EQ(button.getPressedState(), row.pressed) << row.startPressed << " " << int(row.event);
        EXPECT_EQ(button.invalidations, row.invalidations) << row.startPressed << " " << int(row.event);
        EXPECT_EQ(actions, row.actions) << row.startPressed << " " << int(row.event);
    }
}

TEST_F(ButtonTest, DraggedOutAndReleasedRunsNothing)
{
    CountingButton button;
    button.setAction(onClick);
    EXPECT_TRUE(button.isTouchable());
    // The cancel drops the pressed state, so the release that follows finds an unpressed button
    // and has nothing to complete.
    for (auto e : {ClickEvent::PRESSED, ClickEvent::CANCEL, ClickEvent::RELEASED})
    {
        button.handleClickEvent(ClickEvent(e, 0, 0));
    }
    EXPECT_FALSE(button.getPressedState());
    EXPECT_EQ(actions, 0);
    // A full press and release runs the action with the button itself.
    button.handleClickEvent(ClickEvent(ClickEvent::PRESSED, 0, 0));
    button.handleClickEvent(ClickEvent(ClickEvent::RELEASED, 0, 0));
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(lastSender, &button);
    // An invalid action is not run.
    Callback<ButtonTest, const AbstractButton&> invalid;
    // A default-constructed callback has no target. It replaces the valid one, so the complete
    // press and release below must leave the count at 1.
    button.setAction(invalid);
    button.handleClickEvent(ClickEvent(ClickEvent::PRESSED, 0, 0));
    button.handleClickEvent(ClickEvent(ClickEvent::RELEASED, 0, 0));
    EXPECT_EQ(actions, 1);
}

TEST_F(ButtonTest, ShowsAndReportsTheBitmapOfItsState)
{
    Board b(ALL_CAPS);
    CountingButton button;
    button.setBitmaps(Bitmap(rt::BMP_SMALL_ARGB_10x8), Bitmap(rt::BMP_BUTTON_DOWN));
    EXPECT_EQ(button.getRect(), Rect(0, 0, 170, 60)); // the pressed bitmap's size
    button.setBitmaps(Bitmap(rt::BMP_BUTTON_UP), Bitmap(rt::BMP_BUTTON_DOWN));
    button.setXY(20, 30);
    button.draw(Rect(0, 0, 170, 60));
    button.handleClickEvent(ClickEvent(ClickEvent::PRESSED, 0, 0));
    EXPECT_EQ(button.getCurrentlyDisplayedBitmap(), Bitmap(rt::BMP_BUTTON_DOWN));
    // While pressed, the button reports the solid area of the pressed bitmap, so this has to be
    // asked after the press event.
    EXPECT_EQ(button.getSolidRect(), Rect(11, 4, 148, 50));
    button.draw(Rect(10, 10, 5, 5));
    ASSERT_EQ(b.dma.queued.size(), 2u);
    // Entry 0 was queued before the press and entry 1 after it, so the two sources show which
    // bitmap each state draws.
    EXPECT_EQ(static_cast<const void*>(b.dma.queued[0].pSrc), rt::testPixels(rt::BMP_BUTTON_UP));
    EXPECT_EQ(static_cast<const void*>(b.dma.queued[0].pDst), b.dst(20, 30));
    // The part starts at pixel 10 + 10 * 170 = 1710 of the 170-pixel-wide bitmap, which is byte
    // 6840.
    EXPECT_EQ(static_cast<const void*>(b.dma.queued[1].pSrc),
              rt::testPixels(rt::BMP_BUTTON_DOWN) + (10 + 10 * 170) * 4);
    EXPECT_EQ(b.dma.queued[1].nSteps, 5);

    button.setAlpha(254);
    EXPECT_EQ(button.getSolidRect(), Rect());
    CountingButton blank;
    blank.setPosition(0, 0, 10, 10);
    // A button without bitmaps has an area but no pixels, so the queue keeps its two earlier
    // operations.
    blank.draw(Rect(0, 0, 10, 10));
    EXPECT_EQ(b.dma.queued.size(), 2u);
}

} // namespace
