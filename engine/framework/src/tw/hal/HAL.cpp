/*
 * Runs the display loop: on a vertical sync it swaps buffers if needed, ticks the application,
 * samples touch and keys, and waits for drawing to finish. taskEntry calls backPorchExited, which
 * calls tick, and tick brackets the work with beginFrame and endFrame. Drawing code either queues
 * blits for the DMA or locks the frame buffer for the CPU, with one semaphore keeping the two
 * apart. flushFrameBuffer sets clientDirty, endFrame turns that into swapRequested, and
 * swapFrameBuffers clears both. Frame buffer addresses and the event listener must be in place
 * before the loop starts.
 */
#include "tw/hal/HAL.hpp"

#include <cstring>

#include "tw/Application.hpp"
#include "tw/DisplayTransformation.hpp"
#include "tw/Rect.hpp"
#include "tw/UIEventListener.hpp"
#include "tw/hal/ButtonController.hpp"
#include "tw/hal/GPIO.hpp"
#include "tw/hal/MCUInstrumentation.hpp"
#include "tw/hal/OSWrappers.hpp"
#include "tw/hal/TouchController.hpp"
#include "tw/lcd/LCD.hpp"

namespace tw
{
HAL* HAL::instance = nullptr;
uint16 HAL::DISPLAY_WIDTH = 0;
uint16 HAL::DISPLAY_HEIGHT = 0;
uint16 HAL::FRAME_BUFFER_WIDTH = 0;
uint16 HAL::FRAME_BUFFER_HEIGHT = 0;
DisplayRotation HAL::DISPLAY_ROTATION = rotate0;
bool HAL::USE_DOUBLE_BUFFERING = false;
bool HAL::USE_ANIMATION_STORAGE = false;
bool HAL::isDrawing = false;

namespace
{
// Load windows shorter than this many cycles are not evaluated (0.56 s at 180 MHz).
const uint32 MCU_LOAD_WINDOW_CYCLES = 100000000U;

// A build-time configuration fault: stop here, on the board as a fault that never returns.
[[noreturn]] void configurationError()
{
    __builtin_trap();
}

uintptr_t address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

bool offered(BlitOperations caps, uint32 operation)
{
    // The full bit pattern has to be present; sharing only some bits with the operation does not
    // count.
    return (static_cast<uint32>(caps) & operation) == operation;
}

uint32 bytesPerPixel(const LCD& display)
{
    return display.bitDepth() == 16 ? 2U : 3U;
}

// A blit into the draw buffer: destination rows are one frame-buffer line apart.
BlitOp blitInto(uint16* pDst, uint32 operation, const uint16* pSrc, uint16 width, uint16 height,
                uint16 srcLoopStride, colortype color, uint8 alpha)
{
    BlitOp op;
    op.operation = operation;
    op.pSrc = pSrc;
    op.pDst = pDst;
    op.nSteps = width;
    op.nLoops = height;
    op.srcLoopStride = srcLoopStride;
    // Taken from the frame buffer width and not the display width, because the two differ once the
    // display is rotated.
    op.dstLoopStride = HAL::FRAME_BUFFER_WIDTH;
    op.color = color;
    op.alpha = alpha;
    return op;
}
} // namespace

// The native orientation follows from the size: 320 x 240 is landscape, 240 x 320 is portrait, and
// a square panel counts as landscape.
HAL::HAL(DMA_Interface& dmaInterface, LCD& display, TouchController& tc, uint16 width, uint16 height)
    : dma(dmaInterface), lcdRef(display), touchController(tc), mcuInstrumentation(nullptr),
      buttonController(nullptr), gestures(),
      nativeDisplayOrientation(width >= height ? ORIENTATION_LANDSCAPE : ORIENTATION_PORTRAIT),
      taskDelayFunc(nullptr), frameBuffer0(nullptr), frameBuffer1(nullptr), frameBuffer2(nullptr),
      refreshStrategy(REFRESH_STRATEGY_DEFAULT), fingerSize(1), lockDMAToPorch(true),
      frameBufferUpdatedThisFrame(false), listener(nullptr), lastX(0), lastY(0), touchSampleRate(1),
      mcuLoadPct(0), vSyncCnt(0), vSyncForFrame(1), vSyncCompensationEnabled(false), clientDirty(false),
      swapRequested(false), lastTouched(false), updateMCULoad(false), cc_begin(0),
      requestedOrientation(ORIENTATION_LANDSCAPE), displayOrientationChangeRequested(false)
{
    instance = this;
    DISPLAY_WIDTH = width;
    DISPLAY_HEIGHT = height;
    FRAME_BUFFER_WIDTH = width;
    FRAME_BUFFER_HEIGHT = height;
    DISPLAY_ROTATION = rotate0;
}

void HAL::initialize()
{
    OSWrappers::initialize();
    dma.initialize();
    touchController.init();
    configureInterrupts();
}

// Only records the request. tick applies it at the start of a frame, so the dimensions do not
// change while the application is drawing.
void HAL::setDisplayOrientation(DisplayOrientation orientation)
{
    requestedOrientation = orientation;
    displayOrientationChangeRequested = true;
}

void HAL::taskEntry()
{
    enableLCDControllerInterrupt();
    enableInterrupts();
    for (;;)
    {
        OSWrappers::waitForVSync();
        backPorchExited();
    }
}

void HAL::flushFrameBuffer()
{
    frameBufferUpdatedThisFrame = true;
    clientDirty = true;
}

void HAL::flushFrameBuffer(const Rect& rect)
{
    (void)rect;
    flushFrameBuffer();
}

void HAL::allowDMATransfers()
{
    // Opened before start, because start returns without running anything while the gate is
    // closed.
    dma.isAllowed = true;
    dma.start();
}

void HAL::flushDMA()
{
    dma.flush();
}

uint16* HAL::lockFrameBuffer()
{
    // A single buffer is also being scanned out: with DMA locked to the porch, CPU drawing waits
    // for the porch as well, unless blits are still pending (their completion frees the buffer).
    if (!USE_DOUBLE_BUFFERING && dma.isDmaQueueEmpty())
    {
        while (!dma.isAllowed)
        {
            OSWrappers::spinWait();
        }
    }
    // Blocks until the current holder, a running blit queue or another CPU renderer, has given the
    // buffer back.
    OSWrappers::takeFrameBufferSemaphore();
    return getClientFrameBuffer();
}

void HAL::unlockFrameBuffer()
{
    // Blits queued while the buffer was held (glyphs of a string) are still outstanding: their
    // completion gives the semaphore back when the queue drains. Giving it here would let the next
    // CPU renderer draw while they run.
    if (dma.isDmaQueueEmpty())
    {
        OSWrappers::giveFrameBufferSemaphore();
    }
}

void HAL::registerTextCache(uint16* str, uint16 length)
{
    (void)str;
    (void)length;
}

const uint16* HAL::cacheTextString(const uint16* str)
{
    return str;
}

// Picks the access width from how the two addresses are aligned to each other. Differing parity
// leaves everything to the byte loop. Addresses of 1 and 3 modulo 4 with 10 bytes take one byte,
// four halfwords and a last byte. Addresses that are both 2 modulo 4 with 9 bytes take a halfword,
// a word and three single bytes. The two areas must not overlap. The result is true in every case.
bool HAL::blockCopy(void* dst, const void* src, uint32 numBytes)
{
    uint8* d = static_cast<uint8*>(dst);
    const uint8* s = static_cast<const uint8*>(src);
    uint32 n = numBytes;
    if (n == 0)
    {
        return true;
    }
    // memcpy of a fixed 2 or 4 bytes compiles to one aligned access and keeps aliasing rules.
    if (((address(s) ^ address(d)) & 1U) == 0)
    {
        if ((address(s) & 1U) != 0)
        {
            *d++ = *s++;
            n--;
        }
        if (n > 1)
        {
            // Both pointers are even but two apart modulo 4, so word accesses could not be aligned
            // on both sides. At most one byte is left afterwards and the word loop is passed over.
            if (((address(s) ^ address(d)) & 2U) != 0)
            {
                while (n > 1)
                {
                    std::memcpy(d, s, 2);
                    d += 2;
                    s += 2;
                    n -= 2;
                }
            }
            else if ((address(s) & 3U) == 2U)
            {
                std::memcpy(d, s, 2);
                d += 2;
                s += 2;
                n -= 2;
            }
            while (n > 3)
            {
                std::memcpy(d, s, 4);
                d += 4;
                s += 4;
                n -= 4;
            }
        }
    }
    while (n > 0)
    {
        *d++ = *s++;
        n--;
    }
    return true;
}

BlitOperations HAL::getBlitCaps()
{
    return dma.getBlitCaps();
}

void HAL::blitSetTransparencyKey(uint16 key)
{
    (void)key;
}

void HAL::blitCopy(const uint16* pSrc, uint16 x, uint16 y, uint16 width, uint16 height, uint16 srcWidth,
                   uint8 alpha, bool hasTransparentPixels)
{
    (void)hasTransparentPixels;
    // Anything below 255 needs blending. An operation the DMA does not offer is dropped without a
    // result, so callers have to consult getBlitCaps first.
    const uint32 operation = alpha < 255 ? BLIT_OP_COPY_WITH_ALPHA : BLIT_OP_COPY;
    if (width == 0 || height == 0 || !offered(getBlitCaps(), operation))
    {
        return;
    }
    dma.addToQueue(blitInto(getDstAddress(x, y, getClientFrameBuffer()), operation, pSrc, width, height,
                            srcWidth, colortype(0), alpha));
}

void HAL::blitCopyARGB8888(const uint16* pSrc, uint16 x, uint16 y, uint16 width, uint16 height,
                           uint16 srcWidth, uint8 alpha)
{
    const uint32 operation = alpha < 255 ? BLIT_OP_COPY_ARGB8888_WITH_ALPHA : BLIT_OP_COPY_ARGB8888;
    if (width == 0 || height == 0 || !offered(getBlitCaps(), operation))
    {
        return;
    }
    dma.addToQueue(blitInto(getDstAddress(x, y, getClientFrameBuffer()), operation, pSrc, width, height,
                            srcWidth, colortype(0), alpha));
}

void HAL::blitCopyGlyph(const uint8* pSrc, uint16 x, uint16 y, uint16 width, uint16 height, uint16 srcWidth,
                        colortype color, uint8 alpha, BlitOperations operation)
{
    // The caller picks the operation by glyph format; alpha travels in the BlitOp and does not
    // select another operation here.
    if (operation != BLIT_OP_COPY_A4 && operation != BLIT_OP_COPY_A8)
    {
        return;
    }
    if (width == 0 || height == 0 || !offered(getBlitCaps(), operation))
    {
        return;
    }
    dma.addToQueue(blitInto(getDstAddress(x, y, getClientFrameBuffer()), operation,
                            reinterpret_cast<const uint16*>(pSrc), width, height, srcWidth, color, alpha));
}

void HAL::blitFill(colortype color, uint16 x, uint16 y, uint16 width, uint16 height, uint8 alpha)
{
    const uint32 operation = alpha < 255 ? BLIT_OP_FILL_WITH_ALPHA : BLIT_OP_FILL;
    if (width == 0 || height == 0 || !offered(getBlitCaps(), operation))
    {
        return;
    }
    dma.addToQueue(blitInto(getDstAddress(x, y, getClientFrameBuffer()), operation, nullptr, width, height, 0,
                            color, alpha));
}

void HAL::registerEventListener(UIEventListener& l)
{
    listener = &l;
    gestures.registerEventListener(l);
}

uint16* HAL::copyFBRegionToMemory(Rect meas)
{
    // Without animation storage frameBuffer2 is null, and the overload then returns null.
    return copyFBRegionToMemory(meas, frameBuffer2, FRAME_BUFFER_WIDTH);
}

uint16* HAL::copyFBRegionToMemory(Rect meas, uint16* dst, uint32 dstWidth)
{
    if (dst == nullptr)
    {
        return nullptr;
    }
    // meas arrives in display coordinates; the rows and columns below are those of the frame
    // buffer.
    DisplayTransformation::transformDisplayToFrameBuffer(meas);
    if (meas.isEmpty() || meas.x < 0 || meas.y < 0)
    {
        return dst;
    }
    const uint32 bpp = bytesPerPixel(lcdRef);
    const uint32 rowBytes = static_cast<uint32>(meas.width) * bpp;
    // Pending blits may still be writing the rows being copied.
    flushDMA();
    uint16* const tft = getTFTFrameBuffer();
    for (int32 row = 0; row < meas.height; row++)
    {
        const uint8* s = reinterpret_cast<const uint8*>(
            getDstAddress(static_cast<uint16>(meas.x), static_cast<uint16>(meas.y + row), tft));
        // The region keeps its x and y in dst. With dstWidth 320, 2 bytes per pixel and the point
        // (10, 5), the offset is (5 * 320 + 10) * 2 = 3220 bytes, so dst needs room up to the
        // region's last row and not just for the region itself.
        uint8* d = reinterpret_cast<uint8*>(dst) +
                   (static_cast<uint32>(meas.y + row) * dstWidth + static_cast<uint32>(meas.x)) * bpp;
        blockCopy(d, s, rowBytes);
    }
    return dst;
}

void HAL::backPorchExited()
{
    // The line interrupt normally swaps; this catches a swap requested after that sync's handler.
    if (swapRequested)
    {
        swapFrameBuffers();
    }
    tick();
}

void HAL::sampleKey() {}

// Lays the buffers out back to back from adr: the first, the second if double buffering is on,
// then animation storage. For 320 x 240 at 16 bits each takes 153600 bytes, so animation storage
// starts at 307200 with double buffering and at 153600 without. The size comes from the display
// dimensions, so the constructor must have run. A depth not listed here stops the program.
void HAL::setFrameBufferStartAddress(void* adr, uint16 depth, bool useDoubleBuffering,
                                     bool useAnimationStorage)
{
    uint32 bufferSizeInBytes = 0;
    switch (depth)
    {
    case 8:
    case 16:
    case 24:
    case 32:
        bufferSizeInBytes = static_cast<uint32>(DISPLAY_WIDTH) * DISPLAY_HEIGHT * (depth / 8U);
        break;
    case 1:
    case 2:
    case 4:
        // Rows padded to whole bytes.
        bufferSizeInBytes = ((static_cast<uint32>(DISPLAY_WIDTH) * depth + 7U) / 8U) * DISPLAY_HEIGHT;
        break;
    default:
        configurationError();
    }

    uint8* const start = static_cast<uint8*>(adr);
    frameBuffer0 = reinterpret_cast<uint16*>(start);
    frameBuffer1 = useDoubleBuffering ? reinterpret_cast<uint16*>(start + bufferSizeInBytes) : nullptr;
    if (useAnimationStorage)
    {
        const uint32 buffers = useDoubleBuffering ? 2U : 1U;
        frameBuffer2 = reinterpret_cast<uint16*>(start + buffers * bufferSizeInBytes);
    }
    else
    {
        frameBuffer2 = nullptr;
    }
    USE_DOUBLE_BUFFERING = useDoubleBuffering;
    USE_ANIMATION_STORAGE = useAnimationStorage;
}

void HAL::setFrameBufferStartAddresses(void* frameBuffer, void* doubleBuffer, void* animationStorage)
{
    frameBuffer0 = static_cast<uint16*>(frameBuffer);
    frameBuffer1 = static_cast<uint16*>(doubleBuffer);
    frameBuffer2 = static_cast<uint16*>(animationStorage);
    // A null second or third address switches that feature off.
    USE_DOUBLE_BUFFERING = doubleBuffer != nullptr;
    USE_ANIMATION_STORAGE = animationStorage != nullptr;
}

void HAL::taskDelay(uint16 ms)
{
    if (taskDelayFunc != nullptr)
    {
        taskDelayFunc(ms);
    }
}

uint16 HAL::getTFTCurrentLine()
{
    return 0xFFFF;
}

void HAL::tick()
{
    static int8 touchTickCnt = 0;

    // Skipped while a finished frame still waits for its swap. vSyncCnt is then not reset, so the
    // syncs that pass are counted towards the next frame.
    if (beginFrame())
    {
        GPIO::set(GPIO::RENDER_TIME);

        vSyncForFrame = vSyncCnt;
        vSyncCnt = 0;
        frameBufferUpdatedThisFrame = false;

        if (displayOrientationChangeRequested)
        {
            performDisplayOrientationChange();
            displayOrientationChangeRequested = false;
        }

        // With the lock on, blits queued from here on stay in the queue until allowDMATransfers
        // opens the gate.
        dma.isAllowed = !lockDMAToPorch;

        isDrawing = true;
        Application::getInstance()->cacheDrawOperations(true);

        // The loop below decrements before it tests, so a count of 0 would step past its end
        // condition. With compensation on, 3 syncs since the last frame give 3 listener ticks;
        // with it off there is one.
        if (vSyncForFrame == 0)
        {
            vSyncForFrame = 1;
        }
        do
        {
            Application::getInstance()->handlePendingScreenTransition();
            listener->handleTickEvent();
            vSyncForFrame--;
        } while (vSyncCompensationEnabled && vSyncForFrame != 0);

        touchTickCnt++;
        // Compared with >=, so that lowering the rate never leaves the counter above it.
        if (touchTickCnt >= touchSampleRate)
        {
            touchTickCnt = 0;
            int32 x = 0;
            int32 y = 0;
            if (touchController.sampleTouch(x, y))
            {
                touch(x, y);
            }
            else
            {
                noTouch();
            }
        }

        uint8 key = 0;
        if (buttonController != nullptr && buttonController->sample(key))
        {
            listener->handleKeyEvent(key);
        }

        gestures.tick();

        // mcuInstrumentation has to be set whenever this flag is on.
        if (updateMCULoad)
        {
            const uint32 now = mcuInstrumentation->getCPUCycles();
            if (cc_begin == 0)
            {
                cc_begin = now;
            }
            // Unsigned subtraction stays right when the cycle counter wraps once.
            const uint32 elapsed = now - cc_begin;
            if (elapsed > MCU_LOAD_WINDOW_CYCLES)
            {
                // MCUInstrumentation adds up the cycles spent inactive, so this is the idle share
                // in percent. 45000000 idle cycles out of 180000000 give 45000000 / 1800000 = 25,
                // a load of 75. Dividing elapsed first avoids a product that would not fit 32
                // bits.
                const uint32 idle = mcuInstrumentation->getCCConsumed() / (elapsed / 100U);
                if (idle == 0)
                {
                    mcuLoadPct = 100;
                }
                else if (idle >= 100)
                {
                    mcuLoadPct = 0;
                }
                else
                {
                    mcuLoadPct = static_cast<uint8>(100U - idle);
                }
                mcuInstrumentation->setCCConsumed(0);
                cc_begin = now;
            }
        }

        Application::getInstance()->cacheDrawOperations(false);
    }

    endFrame();
    GPIO::clear(GPIO::RENDER_TIME);
    isDrawing = false;
}

// With two buffers, drawing before the swap would overwrite a finished frame that has not been
// shown yet. A single buffer has no such wait.
bool HAL::beginFrame()
{
    return !(USE_DOUBLE_BUFFERING && swapRequested);
}

void HAL::endFrame()
{
    // Blits must be done before a swap is requested, or a half-drawn buffer could be shown.
    dma.flush();
    if (clientDirty)
    {
        swapRequested = true;
    }
}

// The first sample of a touch is a press and later ones are drag candidates. lastX and lastY hold
// the last reported position, which noTouch uses for the release.
void HAL::touch(int32 x, int32 y)
{
    // No calibration matrix is set: calibration is the identity.
    int16 dx = static_cast<int16>(x);
    int16 dy = static_cast<int16>(y);
    DisplayTransformation::transformFrameBufferToDisplay(dx, dy);
    x = dx;
    y = dy;

    if (lastTouched)
    {
        if (!gestures.registerDragEvent(static_cast<uint16>(lastX), static_cast<uint16>(lastY),
                                        static_cast<uint16>(x), static_cast<uint16>(y)))
        {
            // Small moves accumulate against the last reported position.
            return;
        }
    }
    else
    {
        gestures.registerClickEvent(ClickEvent::PRESSED, static_cast<uint16>(x), static_cast<uint16>(y));
        lastTouched = true;
    }
    lastX = x;
    lastY = y;
}

void HAL::noTouch()
{
    if (lastTouched)
    {
        gestures.registerClickEvent(ClickEvent::RELEASED, static_cast<uint16>(lastX),
                                    static_cast<uint16>(lastY));
        lastTouched = false;
    }
}

// Exchanges the display dimensions while the frame buffer keeps its physical shape. A 240 x 320
// panel turned to landscape gets a 320 x 240 display on a 240 x 320 frame buffer with rotate90.
// Asking for the orientation already in force changes nothing.
void HAL::performDisplayOrientationChange()
{
    if (requestedOrientation != nativeDisplayOrientation && DISPLAY_ROTATION == rotate0)
    {
        FRAME_BUFFER_WIDTH = DISPLAY_WIDTH;
        FRAME_BUFFER_HEIGHT = DISPLAY_HEIGHT;
        const uint16 w = DISPLAY_WIDTH;
        DISPLAY_WIDTH = DISPLAY_HEIGHT;
        DISPLAY_HEIGHT = w;
        DISPLAY_ROTATION = rotate90;
    }
    else if (requestedOrientation == nativeDisplayOrientation && DISPLAY_ROTATION == rotate90)
    {
        // The display dimensions are still exchanged here, so the native width is in
        // DISPLAY_HEIGHT. Reading them after the exchange below would turn the frame buffer.
        FRAME_BUFFER_WIDTH = DISPLAY_HEIGHT;
        FRAME_BUFFER_HEIGHT = DISPLAY_WIDTH;
        const uint16 w = DISPLAY_WIDTH;
        DISPLAY_WIDTH = DISPLAY_HEIGHT;
        DISPLAY_HEIGHT = w;
        DISPLAY_ROTATION = rotate0;
    }
}

void HAL::swapFrameBuffers()
{
    if (!swapRequested)
    {
        return;
    }
    GPIO::toggle(GPIO::FRAME_RATE);
    swapRequested = false;
    clientDirty = false;
    // The client buffer is worked out from the one being shown, so with two buffers this call also
    // makes the other one the next drawing target.
    setTFTFrameBuffer(getClientFrameBuffer());
}

void HAL::setMCUActive(bool active)
{
    if (active)
    {
        GPIO::set(GPIO::MCU_ACTIVE);
    }
    else
    {
        GPIO::clear(GPIO::MCU_ACTIVE);
    }
    if (mcuInstrumentation != nullptr)
    {
        mcuInstrumentation->setMCUActive(active);
    }
}

uint32 HAL::getCPUCycles()
{
    return mcuInstrumentation != nullptr ? mcuInstrumentation->getCPUCycles() : 0U;
}

uint16* HAL::getDstAddress(uint16 x, uint16 y, uint16* frameBuffer) const
{
    // Counted in pixels first and bytes last: x 10, y 2 in a buffer 320 wide at 2 bytes gives (640
    // + 10) * 2 = 1300.
    const uint32 offset = (static_cast<uint32>(FRAME_BUFFER_WIDTH) * y + x) * bytesPerPixel(lcdRef);
    return reinterpret_cast<uint16*>(reinterpret_cast<uint8*>(frameBuffer) + offset);
}

uint16* HAL::getClientFrameBuffer()
{
    if (USE_DOUBLE_BUFFERING && getTFTFrameBuffer() == frameBuffer0)
    {
        return frameBuffer1;
    }
    return frameBuffer0;
}
} // namespace tw
