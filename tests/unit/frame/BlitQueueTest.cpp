// The blit queue, the DMA driver logic and the HAL's blit entry points, on the test board.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tw_test/TestSupport.hpp"

namespace
{
using namespace tw;
using twtest::FakeOS;
using Board = twtest::TestBoard<>;
using Log = std::vector<std::string>;

// Exercises three layers of the blit path: the ring buffer on its own, the HAL entry points that
// turn drawing requests into queued operations, and the DMA driver that starts and retires them.
// The board's fake engine finishes an operation when a test calls complete() or when the fake OS
// runs an interrupt during a wait. The frame-buffer semaphore ties the layers together: queueing
// tries to take it, and draining the queue gives it back. A separate gate decides whether a newly
// queued operation may start. Alpha values often serve as tags that identify operations later.
BlitOp tagged(uint32 operation, uint8 alpha)
{
    BlitOp op;
    op.operation = operation;
    op.nSteps = 1;
    op.nLoops = 1;
    op.alpha = alpha;
    return op;
}

TEST(LockFreeQueueTest, HoldsOneLessThanItsStorageAndWraps)
{
    BlitOp storage[96];
    LockFreeDMA_Queue q(storage, 96);
    EXPECT_TRUE(q.isEmpty());
    // One slot stays unused so that a full queue can be told from an empty one; 96 slots therefore
    // hold 95 operations.
    for (int i = 0; i < 95; i++)
    {
        ASSERT_FALSE(q.isFull()) << i;
        q.pushCopyOf(tagged(BLIT_OP_FILL, static_cast<uint8>(i)));
    }
    EXPECT_TRUE(q.isFull());
    EXPECT_FALSE(q.isEmpty());

    // Frees slot 0 while the head stands at 95, so the next push fills the last slot and the queue
    // is full again with the tail at 1.
    q.pop();
    EXPECT_FALSE(q.isFull());
    q.pushCopyOf(tagged(BLIT_OP_FILL, 95)); // written at index 95; head wraps to 0
    EXPECT_TRUE(q.isFull());
    EXPECT_EQ(storage[95].alpha, 95);

    for (int i = 1; i <= 95; i++) // tail wraps from 95 to 0 on the last pop
    {
        ASSERT_FALSE(q.isEmpty());
        EXPECT_EQ(q.first()->alpha, i);
        q.pop();
    }
    EXPECT_TRUE(q.isEmpty());
    q.pushCopyOf(tagged(BLIT_OP_FILL, 200));
    // Both indices have gone round once and met at 0, so the next operation lands in the first
    // slot again.
    EXPECT_EQ(q.first(), &storage[0]);
    EXPECT_EQ(storage[0].alpha, 200);
}

TEST(LockFreeQueueTest, PushStoresACopy)
{
    BlitOp storage[4];
    LockFreeDMA_Queue q(storage, 4);
    BlitOp op = tagged(BLIT_OP_FILL, 7);
    q.pushCopyOf(op);
    // Changing the caller's object after the push must not reach the queue, because callers may
    // build the next request in the same variable.
    op.alpha = 8;
    EXPECT_EQ(q.first()->alpha, 7);
}

// Which operation each entry point queues for a given alpha.
struct EntryCase
{
    const char* name;
    uint8 alpha;
    uint32 expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EntryCase; without it a failing parameter is printed as raw bytes.
void PrintTo(const EntryCase& c, std::ostream* os)
{
    *os << c.name << " alpha " << int(c.alpha);
}

class EntryPointTest : public ::testing::TestWithParam<EntryCase>
{
protected:
    // The case name selects the entry point. Any name other than copy, argb or fill ends in the
    // glyph branch, and there anything but "a4" is sent as A8, so a new name needs its own branch.
    void call(const EntryCase& c)
    {
        const std::string n = c.name;
        if (n == "copy")
        {
            board.hal.blitCopy(src, 10, 20, 30, 40, 50, c.alpha, false);
        }
        else if (n == "argb")
        {
            board.hal.blitCopyARGB8888(src, 10, 20, 30, 40, 50, c.alpha);
        }
        else if (n == "fill")
        {
            board.hal.blitFill(colortype(0x123456), 10, 20, 30, 40, c.alpha);
        }
        else
        {
            board.hal.blitCopyGlyph(reinterpret_cast<const uint8*>(src), 10, 20, 30, 40, 50,
                                    colortype(0x123456), c.alpha,
                                    n == "a4" ? BLIT_OP_COPY_A4 : BLIT_OP_COPY_A8);
        }
    }

    Board board;
    // Far smaller than the 30 by 40 pixels requested; the test compares just its address and does
    // not read pixels through it.
    uint16 src[4] = {};
};

TEST_P(EntryPointTest, BuildsTheOperationInTheDrawBuffer)
{
    const EntryCase& c = GetParam();
    call(c);
    ASSERT_EQ(board.dma.queued.size(), 1u);
    const BlitOp& op = board.dma.queued[0];
    EXPECT_EQ(op.operation, c.expected);
    EXPECT_EQ(op.alpha, c.alpha);
    EXPECT_EQ(op.nSteps, 30);
    EXPECT_EQ(op.nLoops, 40);
    EXPECT_EQ(op.dstLoopStride, 800);
    // The LCD shows buffer 0, so the draw buffer is buffer 1; 3 bytes per pixel.
    EXPECT_EQ(reinterpret_cast<uint8*>(op.pDst),
              reinterpret_cast<uint8*>(board.hal.fb1()) + (20 * 800 + 10) * 3);
    const bool fill = std::string(c.name) == "fill";
    // A fill has no source, so its pointer and stride must be zero; the colour is set for fills
    // and glyphs and stays 0 for the copies.
    EXPECT_EQ(op.pSrc, fill ? nullptr : src);
    EXPECT_EQ(op.srcLoopStride, fill ? 0 : 50);
    const bool coloured = fill || std::string(c.name) == "a4" || std::string(c.name) == "a8";
    EXPECT_EQ(op.color, colortype(coloured ? 0x123456 : 0));
}

// The pairs 255 and 254 sit on either side of the switch: full opacity takes the plain operation,
// one step less the blending one. Glyph operations keep their kind whatever the alpha. Name and
// alpha together form the test name, so a pair may appear once.
INSTANTIATE_TEST_SUITE_P(
    AlphaSelectsTheOperation, EntryPointTest,
    ::testing::Values(EntryCase{"copy", 255, BLIT_OP_COPY}, EntryCase{"copy", 254, BLIT_OP_COPY_WITH_ALPHA},
                      EntryCase{"argb", 255, BLIT_OP_COPY_ARGB8888},
                      EntryCase{"argb", 254, BLIT_OP_COPY_ARGB8888_WITH_ALPHA},
                      EntryCase{"fill", 255, BLIT_OP_FILL}, EntryCase{"fill", 254, BLIT_OP_FILL_WITH_ALPHA},
                      EntryCase{"a4", 128, BLIT_OP_COPY_A4}, EntryCase{"a8", 255, BLIT_OP_COPY_A8}),
    [](const ::testing::TestParamInfo<EntryCase>& info)
    { return std::string(info.param.name) + std::to_string(info.param.alpha); });

TEST(EntryPointPreconditionTest, BrokenRequestsNeverReachTheQueue)
{
    Board board;
    uint16 src[4] = {};
    // Zero width, zero height and both at once are each refused, through different entry points.
    board.hal.blitCopy(src, 0, 0, 0, 10, 10, 255, false);
    board.hal.blitCopyARGB8888(src, 0, 0, 10, 0, 10, 255);
    board.hal.blitFill(colortype(1), 0, 0, 0, 0, 255);
    board.hal.blitCopyGlyph(reinterpret_cast<const uint8*>(src), 0, 0, 10, 10, 10, colortype(1), 255,
                            BLIT_OP_COPY); // not a glyph operation

    board.dma.setBlitCaps(BLIT_OP_COPY | BLIT_OP_FILL); // no alpha variants, no glyphs
    board.hal.blitCopy(src, 0, 0, 10, 10, 10, 254, false);
    board.hal.blitFill(colortype(1), 0, 0, 10, 10, 100);
    board.hal.blitCopyARGB8888(src, 0, 0, 10, 10, 10, 255);
    board.hal.blitCopyGlyph(reinterpret_cast<const uint8*>(src), 0, 0, 10, 10, 10, colortype(1), 255,
                            BLIT_OP_COPY_A4);
    EXPECT_TRUE(board.dma.queued.empty());
    // A refusal has to come before the semaphore is touched: with nothing queued, no completion
    // would follow to give it back.
    EXPECT_EQ(FakeOS::state().tryTakes, 0);

    board.hal.blitFill(colortype(1), 0, 0, 10, 10, 255); // offered: queued
    EXPECT_EQ(board.dma.queued.size(), 1u);
}

TEST(DmaDriverTest, AddToQueueHandsOverWithInterruptsOffAndStartsAnIdleEngine)
{
    Board board;
    board.dma.setAllowed(true);
    twtest::callLog().clear();
    board.dma.addToQueue(tagged(BLIT_OP_FILL_WITH_ALPHA, 77));
    // Taking the semaphore, queueing and starting happen with interrupts off, so a completion
    // interrupt cannot change the queue halfway through.
    EXPECT_EQ(twtest::callLog(), (Log{"HAL::disableInterrupts", "OS::tryTake", "DMA::enableAlpha(77)",
                                      "DMA::setupDataFill", "HAL::enableInterrupts"}));
    EXPECT_TRUE(board.dma.running());
    EXPECT_FALSE(FakeOS::state().semaphoreAvailable);

    // A second operation waits behind the running one.
    twtest::callLog().clear();
    board.dma.addToQueue(tagged(BLIT_OP_COPY, 255));
    // The attempt to take the semaphore fails harmlessly here, since the first operation already
    // holds it; no transfer is set up until that one completes.
    EXPECT_EQ(twtest::callLog(), (Log{"HAL::disableInterrupts", "OS::tryTake", "HAL::enableInterrupts"}));
    EXPECT_EQ(board.dma.started.size(), 1u);
}

struct DispatchCase
{
    uint32 operation;
    uint8 alpha;
    Log calls;
};

void PrintTo(const DispatchCase& c, std::ostream* os)
{
    *os << "operation " << c.operation << " alpha " << int(c.alpha);
}

class DispatchTest : public ::testing::TestWithParam<DispatchCase>
{
};

TEST_P(DispatchTest, ProgramsAlphaThenTheTransfer)
{
    const DispatchCase& c = GetParam();
    Board board;
    board.dma.setAllowed(true);
    twtest::callLog().clear();
    board.dma.addToQueue(tagged(c.operation, c.alpha));
    Log calls;
    for (const std::string& s : twtest::callLog())
    {
        // Matches the prefix at position 0 only, which drops the OS and HAL entries that surround
        // the driver calls.
        if (s.rfind("DMA::", 0) == 0)
        {
            calls.push_back(s);
        }
    }
    EXPECT_EQ(calls, c.calls);
}

// Just the two operations COPY_WITH_ALPHA and FILL_WITH_ALPHA program the alpha stage. The ARGB
// and glyph rows carry alpha 9 and still expect it disabled, with the ordinary copy set-up.
INSTANTIATE_TEST_SUITE_P(
    Operations, DispatchTest,
    ::testing::Values(
        DispatchCase{BLIT_OP_COPY, 255, {"DMA::disableAlpha", "DMA::setupDataCopy"}},
        DispatchCase{BLIT_OP_COPY_ARGB8888, 255, {"DMA::disableAlpha", "DMA::setupDataCopy"}},
        DispatchCase{BLIT_OP_COPY_ARGB8888_WITH_ALPHA, 9, {"DMA::disableAlpha", "DMA::setupDataCopy"}},
        DispatchCase{BLIT_OP_COPY_A4, 9, {"DMA::disableAlpha", "DMA::setupDataCopy"}},
        DispatchCase{BLIT_OP_COPY_A8, 9, {"DMA::disableAlpha", "DMA::setupDataCopy"}},
        DispatchCase{BLIT_OP_COPY_WITH_ALPHA, 9, {"DMA::enableAlpha(9)", "DMA::setupDataCopy"}},
        DispatchCase{BLIT_OP_FILL, 255, {"DMA::disableAlpha", "DMA::setupDataFill"}},
        DispatchCase{BLIT_OP_FILL_WITH_ALPHA, 9, {"DMA::enableAlpha(9)", "DMA::setupDataFill"}}));

TEST(DmaDriverTest, OperationsTheHardwareCannotDoAreRetiredAtOnceAndCounted)
{
    Board board;
    // With the gate shut, all five operations are queued before the first one starts; their tags 0
    // to 4 are their positions.
    board.dma.setAllowed(false);
    const uint32 operations[] = {BLIT_OP_FILL, BLIT_OP_COPY_WITH_TRANSPARENT_PIXELS, 1U << 9, BLIT_OP_COPY,
                                 0};
    for (uint8 i = 0; i < 5; i++)
    {
        board.dma.addToQueue(tagged(operations[i], i));
    }
    board.hal.allowDMATransfers();
    ASSERT_EQ(board.dma.started.size(), 1u);

    // The two between the fill and the copy are passed over; the last one empties the queue.
    EXPECT_TRUE(board.dma.complete());
    ASSERT_EQ(board.dma.started.size(), 2u);
    EXPECT_EQ(board.dma.started[1].alpha, 3);
    EXPECT_EQ(board.dma.getUnprogrammedOperationCount(), 2u);
    EXPECT_TRUE(board.dma.complete());
    EXPECT_EQ(board.dma.getUnprogrammedOperationCount(), 3u);
    EXPECT_TRUE(board.dma.isDmaQueueEmpty());
    EXPECT_FALSE(board.dma.running());
    // Retiring the last operation drains the queue inside the completion, so the semaphore is
    // given there, once, just as after a real transfer.
    EXPECT_EQ(FakeOS::state().givesFromISR, 1);

    // Alone in the queue, it is retired as it is queued and the frame buffer is free again.
    board.dma.addToQueue(tagged(BLIT_OP_COPY_WITH_TRANSPARENT_PIXELS, 9));
    EXPECT_TRUE(board.dma.isDmaQueueEmpty());
    EXPECT_FALSE(board.dma.running());
    EXPECT_TRUE(FakeOS::state().semaphoreAvailable);
    EXPECT_EQ(board.dma.getUnprogrammedOperationCount(), 4u);
    // Returns although the last operation never ran; had its retirement kept the semaphore, this
    // flush would have nothing to wait for.
    board.hal.flushDMA();
    EXPECT_EQ(board.dma.started.size(), 2u);
}

TEST(DmaDriverTest, ClosedGateHoldsOperationsUntilAllowed)
{
    Board board;
    board.dma.setAllowed(false);
    board.dma.addToQueue(tagged(BLIT_OP_FILL, 255));
    board.dma.addToQueue(tagged(BLIT_OP_COPY, 255));
    EXPECT_TRUE(board.dma.started.empty());
    EXPECT_FALSE(board.dma.running());

    board.hal.allowDMATransfers();
    // Opening the gate starts the first operation alone; the second has to wait for its
    // completion.
    EXPECT_EQ(board.dma.started.size(), 1u);
    // Completions chain the next operation without consulting the gate.
    board.dma.setAllowed(false);
    EXPECT_TRUE(board.dma.complete());
    EXPECT_EQ(board.dma.started.size(), 2u);
}

TEST(DmaDriverTest, SemaphoreIsGivenExactlyOnceWhenTheQueueDrains)
{
    Board board;
    board.dma.setAllowed(true);
    for (uint8 i = 0; i < 3; i++)
    {
        board.dma.addToQueue(tagged(BLIT_OP_FILL, 255));
    }
    // Three operations share one successful take, made by the first. The matching give belongs to
    // the completion that empties the queue, not to the two before it.
    EXPECT_EQ(FakeOS::state().tryTakesSucceeded, 1);
    EXPECT_TRUE(board.dma.complete());
    EXPECT_TRUE(board.dma.complete());
    EXPECT_EQ(FakeOS::state().givesFromISR, 0);
    EXPECT_FALSE(FakeOS::state().semaphoreAvailable);
    EXPECT_TRUE(board.dma.complete());
    EXPECT_EQ(FakeOS::state().givesFromISR, 1);
    EXPECT_FALSE(board.dma.complete()); // nothing runs any more
    EXPECT_EQ(board.dma.started.size(), 3u);

    // The following lock proceeds without waiting for any interrupt.
    const int before = FakeOS::state().interruptsRun;
    EXPECT_EQ(board.hal.lockFrameBuffer(), board.hal.fb1());
    EXPECT_EQ(FakeOS::state().interruptsRun, before);
    board.hal.unlockFrameBuffer();
    EXPECT_TRUE(FakeOS::state().semaphoreAvailable);
}

TEST(DmaDriverTest, CpuLockWaitsForEveryQueuedBlit)
{
    Board board;
    board.dma.setAllowed(true);
    for (int i = 0; i < 4; i++)
    {
        board.hal.blitFill(colortype(0), 0, static_cast<uint16>(i), 800, 1, 255);
    }
    board.hal.lockFrameBuffer();
    // Waiting for the semaphore lets the fake OS run completions: one interrupt for each of the
    // four fills, with the give on the last.
    EXPECT_EQ(FakeOS::state().interruptsRun, 4);
    EXPECT_TRUE(board.dma.isDmaQueueEmpty());
    EXPECT_EQ(FakeOS::state().givesFromISR, 1);
    board.hal.unlockFrameBuffer();
}

TEST(DmaDriverTest, BlitsQueuedUnderTheLockKeepTheBufferHeldUntilTheyComplete)
{
    // A string holds the buffer while its glyphs are queued as blits; once it lets go, the next CPU
    // renderer must still wait for those glyphs instead of drawing while they run.
    Board board;
    board.dma.setAllowed(true);
    board.hal.lockFrameBuffer();
    board.hal.blitFill(colortype(0), 0, 0, 800, 1, 255);
    board.hal.blitFill(colortype(0), 0, 1, 800, 1, 255);
    board.hal.unlockFrameBuffer();
    // The unlock leaves the semaphore taken because two fills are still queued; their last
    // completion gives it back.
    EXPECT_FALSE(FakeOS::state().semaphoreAvailable);

    const int before = FakeOS::state().interruptsRun;
    board.hal.lockFrameBuffer();
    EXPECT_EQ(FakeOS::state().interruptsRun, before + 2);
    EXPECT_TRUE(board.dma.isDmaQueueEmpty());
    board.hal.unlockFrameBuffer();
    EXPECT_TRUE(FakeOS::state().semaphoreAvailable);
}

TEST(DmaDriverTest, FlushOfAnEmptyQueueReturnsAtOnce)
{
    Board board;
    board.hal.flushDMA();
    EXPECT_EQ(FakeOS::state().interruptsRun, 0);
    // With nothing queued the flush is a plain take followed by a give, and no interrupt is
    // needed.
    EXPECT_EQ(FakeOS::state().takes, 1);
    EXPECT_EQ(FakeOS::state().gives, 1);
    EXPECT_TRUE(FakeOS::state().semaphoreAvailable);
}

TEST(DmaDriverTest, FullQueueWaitsForOneCompletionAndDropsNothing)
{
    Board board;
    board.dma.setAllowed(true);
    for (int i = 0; i < 95; i++)
    {
        board.dma.addToQueue(tagged(BLIT_OP_FILL, static_cast<uint8>(i)));
    }
    // The first operation has already started, yet the queue counts as full after 95: a running
    // operation keeps its slot until it completes.
    EXPECT_TRUE(board.dma.isDmaQueueFull());
    EXPECT_EQ(FakeOS::state().spinWaits, 0);

    board.dma.addToQueue(tagged(BLIT_OP_FILL, 95));
    EXPECT_EQ(FakeOS::state().spinWaits, 1); // one completion made room
    EXPECT_TRUE(board.dma.isDmaQueueFull());

    // One of the 96 completed during the wait, which leaves 95. The tags then show that all were
    // started in the order queued, and the single give shows that the queue did not drain in
    // between.
    EXPECT_EQ(board.dma.completeAll(), 95);
    ASSERT_EQ(board.dma.started.size(), 96u);
    for (size_t i = 0; i < 96; i++)
    {
        EXPECT_EQ(board.dma.started[i].alpha, i);
    }
    EXPECT_EQ(FakeOS::state().givesFromISR, 1);
}
} // namespace
