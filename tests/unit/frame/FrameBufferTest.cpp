// Frame-buffer layout and addressing, CPU block copy, coordinate transformation.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "tw/DisplayTransformation.hpp"
#include "tw/Rect.hpp"
#include "tw_test/TestSupport.hpp"

namespace
{
using namespace tw;
using twtest::FakeOS;

// Checks where the HAL puts its frame buffers, how it computes pixel addresses, which buffer
// drawing uses, and how coordinates turn when the display is rotated against the buffer. Address
// checks are byte distances from a known start, so they hold wherever the test memory lies.
// Layout, rotation and display size are partly static members of HAL, changed through a board's
// HAL object and read back through the class. A new orientation is requested first and checked
// after the next tick, so the rotated fixture does both before its tests run. Locking, region
// snapshots and the CPU block copy are covered too.
std::ptrdiff_t bytesBetween(const void* from, const void* to)
{
    return static_cast<const uint8*>(to) - static_cast<const uint8*>(from);
}

struct LayoutCase
{
    uint16 depth;
    // Bytes taken by one whole buffer of 800 x 480 pixels, which is also the distance to the next
    // one.
    std::ptrdiff_t size;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.depth << " bpp";
}

class FrameBufferLayoutTest : public ::testing::TestWithParam<LayoutCase>
{
protected:
    twtest::TestBoard<> board;
};

TEST_P(FrameBufferLayoutTest, BuffersFollowEachOther)
{
    const LayoutCase& c = GetParam();
    uint8* base = board.hal.memory();

    // The two flags ask for a second draw buffer and for animation storage; both together give
    // three buffers in a row.
    board.hal.setFrameBufferStartAddress(base, c.depth, true, true);
    EXPECT_EQ(static_cast<void*>(board.hal.fb0()), base);
    EXPECT_EQ(bytesBetween(base, board.hal.fb1()), c.size);
    EXPECT_EQ(bytesBetween(base, board.hal.fb2()), 2 * c.size);
    EXPECT_TRUE(HAL::USE_DOUBLE_BUFFERING);
    EXPECT_TRUE(HAL::USE_ANIMATION_STORAGE);
    EXPECT_EQ(board.hal.getAnimationStorage(), board.hal.fb2());

    board.hal.setFrameBufferStartAddress(base, c.depth, false, true);
    EXPECT_EQ(board.hal.fb1(), nullptr);
    // Without the second draw buffer the animation storage moves up into its place, one buffer
    // size from the start instead of two.
    EXPECT_EQ(bytesBetween(base, board.hal.fb2()), c.size);
    EXPECT_FALSE(HAL::USE_DOUBLE_BUFFERING);

    board.hal.setFrameBufferStartAddress(base, c.depth, true, false);
    EXPECT_EQ(bytesBetween(base, board.hal.fb1()), c.size);
    EXPECT_EQ(board.hal.fb2(), nullptr);
    EXPECT_FALSE(HAL::USE_ANIMATION_STORAGE);
}

// 800 x 480; sub-byte depths pad each row to whole bytes.
INSTANTIATE_TEST_SUITE_P(Depths, FrameBufferLayoutTest,
                         ::testing::Values(LayoutCase{1, 100 * 480}, LayoutCase{2, 200 * 480},
                                           LayoutCase{4, 400 * 480}, LayoutCase{8, 384000},
                                           LayoutCase{16, 768000}, LayoutCase{24, 1152000},
                                           LayoutCase{32, 1536000}));

TEST(FrameBufferLayoutPaddingTest, SubByteRowsArePaddedToWholeBytes)
{
    twtest::RecordingDMA dma;
    twtest::FakeLCD lcd;
    twtest::FakeTouchController tc;
    twtest::TestHAL hal(dma, lcd, tc, 801, 3);
    hal.setFrameBufferStartAddress(hal.memory(), 1, true, false);
    // 801 pixels at 1 bit need 100.125 bytes, rounded up to 101 per row; at 4 bits, 400.5 becomes
    // 401. Rounding the total instead of each row would give a smaller distance.
    EXPECT_EQ(bytesBetween(hal.fb0(), hal.fb1()), 101 * 3);
    hal.setFrameBufferStartAddress(hal.memory(), 4, true, false);
    EXPECT_EQ(bytesBetween(hal.fb0(), hal.fb1()), 401 * 3);
}

TEST(FrameBufferLayoutDeathTest, UnsupportedDepthDoesNotReturn)
{
    // The threadsafe style runs the test binary again for each death statement, so the child does
    // not inherit a half-copied threaded process. The empty pattern accepts any error output.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    twtest::TestBoard<> board;
    EXPECT_DEATH(board.hal.setFrameBufferStartAddress(board.hal.memory(), 12, true, true), "");
    EXPECT_DEATH(board.hal.setFrameBufferStartAddress(board.hal.memory(), 0, false, false), "");
}

TEST(FrameBufferAddressTest, DstAddressFollowsTheLcdDepth)
{
    twtest::TestBoard<> board;
    uint16* fb = board.hal.fb0();
    EXPECT_EQ(bytesBetween(fb, board.hal.getDstAddress(10, 2, fb)), (2 * 800 + 10) * 3);
    EXPECT_EQ(bytesBetween(fb, board.hal.getDstAddress(799, 479, fb)), (479 * 800 + 799) * 3);
    // Only the LCD's depth changes, not the buffer layout, and the address follows it: (2 * 800 +
    // 10) pixels are 4830 bytes at 24 bits and 3220 at 16.
    board.lcd.depth = 16;
    EXPECT_EQ(bytesBetween(fb, board.hal.getDstAddress(10, 2, fb)), (2 * 800 + 10) * 2);
}

TEST(FrameBufferAddressTest, DrawBufferIsTheOneNotShown)
{
    twtest::TestBoard<> board;
    board.hal.tft = board.hal.fb0();
    EXPECT_EQ(board.hal.getClientFrameBuffer(), board.hal.fb1());
    board.hal.tft = board.hal.fb1();
    EXPECT_EQ(board.hal.getClientFrameBuffer(), board.hal.fb0());
    board.hal.layOutFrameBuffers(24, false, false);
    // With a single buffer there is no hidden one, so drawing goes to the buffer on display.
    EXPECT_EQ(board.hal.getClientFrameBuffer(), board.hal.fb0());
}

TEST(FrameBufferLockTest, SingleBufferWaitsForTheGateWhenNoBlitIsPending)
{
    twtest::TestBoard<> board;
    board.hal.layOutFrameBuffers(24, false, false);
    board.dma.setAllowed(false);
    // The fake OS runs this during the wait. Without it nothing would open the gate, and the lock
    // below would have nothing to end its wait.
    FakeOS::setInterrupt([&board] { board.hal.frontPorchEntered(); }); // the porch
    EXPECT_EQ(board.hal.lockFrameBuffer(), board.hal.fb0());
    EXPECT_EQ(FakeOS::state().spinWaits, 1);
    EXPECT_FALSE(FakeOS::state().semaphoreAvailable);
    board.hal.unlockFrameBuffer();
    EXPECT_TRUE(FakeOS::state().semaphoreAvailable);
}

TEST(FrameBufferLockTest, DoubleBufferNeverWaitsForTheGate)
{
    twtest::TestBoard<> board;
    board.dma.setAllowed(false);
    board.hal.lockFrameBuffer();
    EXPECT_EQ(FakeOS::state().spinWaits, 0);
    board.hal.unlockFrameBuffer();
}

TEST(FrameBufferSnapshotTest, CopiesARegionOfTheShownBufferIntoAnimationStorage)
{
    twtest::TestBoard<> board;
    uint8* shown = reinterpret_cast<uint8*>(board.hal.tft);
    for (uint32 i = 0; i < 800u * 480u * 3u; i++)
    {
        // The row length of 2400 bytes is not a multiple of 251, so neighbouring rows differ and a
        // copy from the wrong row would show.
        shown[i] = static_cast<uint8>(i % 251);
    }
    uint16* const out = board.hal.copyFBRegionToMemory(Rect(798, 478, 2, 2)); // the last corner
    ASSERT_EQ(out, board.hal.fb2());
    const uint8* storage = reinterpret_cast<const uint8*>(out);
    for (uint32 row = 478; row < 480; row++)
    {
        // The region keeps its screen position inside the storage: row 478 starts at (478 * 800 +
        // 798) * 3 = 1149594 in both buffers, and two pixels make 6 bytes.
        const uint32 at = (row * 800u + 798u) * 3u;
        EXPECT_EQ(std::memcmp(storage + at, shown + at, 6), 0) << row;
        EXPECT_EQ(storage[at - 1], 0) << row; // left of the region: untouched
    }
    board.hal.layOutFrameBuffers(24, true, false);
    EXPECT_EQ(board.hal.copyFBRegionToMemory(Rect(0, 0, 2, 2)), nullptr); // no storage
}

TEST(BlockCopyTest, CopiesExactlyForEveryAlignmentAndLength)
{
    twtest::TestBoard<> board;
    std::vector<uint8> src(64);
    std::vector<uint8> dst(64);
    for (size_t i = 0; i < src.size(); i++)
    {
        // These 64 values are all different and none equals the 0xEE filler, so a shifted copy or
        // a stray write is visible.
        src[i] = static_cast<uint8>(i * 7 + 1);
    }
    // Offsets cover equal alignment, a halfword apart and odd differences; lengths cover the
    // byte, halfword and word phases and their remainders.
    for (int so = 0; so < 4; so++)
    {
        for (int doff = 0; doff < 4; doff++)
        {
            for (uint32 n = 0; n <= 19; n++)
            {
                std::fill(dst.begin(), dst.end(), 0xEE);
                // Starting at offset 8 leaves guard bytes on both sides; the furthest write ends
                // before 8 + 3 + 19 = 30. Length 0 must succeed and change nothing.
                EXPECT_TRUE(board.hal.blockCopy(&dst[8 + doff], &src[8 + so], n));
                const bool same = std::memcmp(&dst[8 + doff], &src[8 + so], n) == 0;
                bool guarded = true;
                for (size_t i = 0; i < dst.size(); i++)
                {
                    const bool inside = i >= static_cast<size_t>(8 + doff) && i < 8 + doff + n;
                    guarded = guarded && (inside || dst[i] == 0xEE);
                }
                EXPECT_TRUE(same && guarded) << "src+" << so << " dst+" << doff << " n=" << n;
            }
        }
    }
}

TEST(DisplayTransformationTest, IdentityWithoutRotation)
{
    twtest::TestBoard<> board;
    int16 x = 12;
    int16 y = 34;
    DisplayTransformation::transformDisplayToFrameBuffer(x, y);
    DisplayTransformation::transformFrameBufferToDisplay(x, y);
    DisplayTransformation::transformDisplayToFrameBuffer(x, y, Rect(0, 0, 100, 100));
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    float fx = 1.5f;
    float fy = 2.5f;
    DisplayTransformation::transformDisplayToFrameBuffer(fx, fy, Rect(0, 0, 100, 100));
    EXPECT_EQ(fx, 1.5f);
    EXPECT_EQ(fy, 2.5f);
    Rect r(1, 2, 3, 4);
    DisplayTransformation::transformDisplayToFrameBuffer(r);
    DisplayTransformation::transformDisplayToFrameBuffer(r, Rect(0, 0, 100, 100));
    EXPECT_EQ(r, Rect(1, 2, 3, 4));
}

// A portrait display on the landscape buffer: display 480 x 800, frame buffer 800 x 480.
class RotatedTest : public ::testing::Test
{
protected:
    RotatedTest()
    {
        // The request is carried out by the next tick, so both calls are needed before a test may
        // use rotated coordinates.
        board.hal.setDisplayOrientation(ORIENTATION_PORTRAIT);
        board.hal.tick();
    }
    twtest::TestBoard<> board;
};

TEST_F(RotatedTest, OrientationChangeSwapsTheDisplayAndBack)
{
    EXPECT_EQ(HAL::DISPLAY_ROTATION, rotate90);
    EXPECT_EQ(HAL::DISPLAY_WIDTH, 480);
    EXPECT_EQ(HAL::DISPLAY_HEIGHT, 800);
    EXPECT_EQ(HAL::FRAME_BUFFER_WIDTH, 800);
    EXPECT_EQ(HAL::FRAME_BUFFER_HEIGHT, 480);

    board.hal.setDisplayOrientation(ORIENTATION_PORTRAIT); // already rotated: refused
    board.hal.tick();
    EXPECT_EQ(HAL::DISPLAY_WIDTH, 480);

    board.hal.setDisplayOrientation(ORIENTATION_LANDSCAPE);
    board.hal.tick();
    EXPECT_EQ(HAL::DISPLAY_ROTATION, rotate0);
    EXPECT_EQ(HAL::DISPLAY_WIDTH, 800);
    EXPECT_EQ(HAL::DISPLAY_HEIGHT, 480);
    EXPECT_EQ(HAL::FRAME_BUFFER_WIDTH, 800);
    EXPECT_EQ(HAL::FRAME_BUFFER_HEIGHT, 480);
}

TEST_F(RotatedTest, PointsTurnAndTurnBack)
{
    int16 x = 10;
    int16 y = 20;
    DisplayTransformation::transformDisplayToFrameBuffer(x, y);
    EXPECT_EQ(x, 20);
    // Display x counts down from the far edge of the buffer's 480 rows; the last row is 479, hence
    // the extra 1: 480 - 10 - 1 = 469.
    EXPECT_EQ(y, 480 - 10 - 1);
    DisplayTransformation::transformFrameBufferToDisplay(x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);

    x = 10;
    y = 20;
    DisplayTransformation::transformDisplayToFrameBuffer(x, y, Rect(0, 0, 50, 60));
    EXPECT_EQ(x, 20);
    // Given a rectangle, the turn uses its width, 50, in place of the display's 480.
    EXPECT_EQ(y, 50 - 10 - 1);

    float fx = 10.0f;
    float fy = 20.0f;
    DisplayTransformation::transformDisplayToFrameBuffer(fx, fy, Rect(0, 0, 50, 60));
    EXPECT_FLOAT_EQ(fx, 20.0f);
    // The float version subtracts 0.0001 where the integer one subtracts a whole pixel, so
    // fractional positions stay just inside the edge.
    EXPECT_FLOAT_EQ(fy, 50.0f - 0.0001f - 10.0f);
}

TEST_F(RotatedTest, RectanglesTurn)
{
    Rect r(10, 20, 30, 40);
    DisplayTransformation::transformDisplayToFrameBuffer(r);
    // The right edge, 10 + 30, becomes the top: 480 - 40 = 440. No extra 1 is taken off, since
    // columns 10 to 39 map to rows 469 down to 440. Width and height change places.
    EXPECT_EQ(r, Rect(20, 480 - 10 - 30, 40, 30));
    Rect s(10, 20, 30, 40);
    DisplayTransformation::transformDisplayToFrameBuffer(s, Rect(0, 0, 100, 200));
    EXPECT_EQ(s, Rect(20, 100 - 30 - 10, 40, 30));
}

TEST_F(RotatedTest, TouchIsTurnedIntoDisplayCoordinates)
{
    board.touch.setFinger(100, 30); // frame-buffer coordinates as the controller reports them
    board.hal.tick();
    ASSERT_EQ(board.app.clicks.size(), 1u);
    // The inverse turn: the reported y of 30 becomes 480 - 30 - 1 = 449 across, and the reported x
    // becomes the height.
    EXPECT_EQ(board.app.clicks[0].getX(), 480 - 30 - 1);
    EXPECT_EQ(board.app.clicks[0].getY(), 100);
}
} // namespace
