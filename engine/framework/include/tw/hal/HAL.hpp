// The frame engine. One instance exists (a board subclass); getInstance() returns it.
//
// It owns the GUI task's loop (taskEntry), paces the application to the display's vertical sync,
// starts a frame only when the draw buffer is free, requests the buffer swap when a frame drew
// something, arbitrates CPU drawing against the blitter through the frame-buffer semaphore,
// samples touch every touchSampleRate frames and feeds the gesture recogniser, and computes the
// MCU load. The display geometry lives in the statics below.
//
// Contexts: everything runs in the GUI task except vSync(), swapFrameBuffers(),
// frontPorchEntered()/allowDMATransfers() (LCD line interrupt) and signalDMAInterrupt() (DMA
// completion interrupt). swapRequested, clientDirty, vSyncCnt and the DMA gate are single bytes
// shared between the two sides; the task only sets swapRequested after the frame's blits are
// done, the interrupt only clears it.
//
// Frame buffers are uint16* on both substrates but addressed byte by byte (3 bytes per pixel at
// 24 bpp).
#pragma once

#include "tw/hal/Types.hpp"
#include "tw/hal/DMA.hpp"
#include "tw/hal/Gestures.hpp"

namespace tw
{
class LCD;
class Rect;
class TouchController;
class MCUInstrumentation;
class ButtonController;
class UIEventListener;

class HAL
{
public:
    HAL(DMA_Interface& dmaInterface, LCD& display, TouchController& tc, uint16 width, uint16 height);

    virtual ~HAL() {}
    // Records a requested orientation; it is applied at the start of the next frame.
    virtual void setDisplayOrientation(DisplayOrientation orientation);
    // The GUI task's body: arms the line interrupt, then one backPorchExited() per sync. Never
    // returns.
    virtual void taskEntry();
    virtual void flushFrameBuffer();
    virtual void flushFrameBuffer(const Rect& rect);
    // Opens the DMA gate and starts queued blits (task or line interrupt).
    virtual void allowDMATransfers();
    // Waits until every queued blit is done.
    virtual void flushDMA();
    // Exclusive CPU access to the draw buffer; blocks while blits are queued or running.
    virtual uint16* lockFrameBuffer();
    virtual void unlockFrameBuffer();
    // The buffer the LCD controller scans out.
    virtual uint16* getTFTFrameBuffer() const = 0;
    virtual void registerTextCache(uint16* str, uint16 length);
    virtual const uint16* cacheTextString(const uint16* str);
    // CPU memory copy, widest accesses the alignment of the two addresses allows. True.
    virtual bool blockCopy(void* dst, const void* src, uint32 numBytes);
    virtual BlitOperations getBlitCaps();
    virtual void blitSetTransparencyKey(uint16 key);
    // The four blit entry points. Coordinates are absolute frame-buffer pixels; the destination
    // is in the current draw buffer. Callers check getBlitCaps() first; a request whose
    // operation is not offered, or with zero width or height, is dropped.
    virtual void blitCopy(const uint16* pSrc, uint16 x, uint16 y, uint16 width, uint16 height,
                          uint16 srcWidth, uint8 alpha, bool hasTransparentPixels);
    virtual void blitCopyARGB8888(const uint16* pSrc, uint16 x, uint16 y, uint16 width, uint16 height,
                                  uint16 srcWidth, uint8 alpha);
    // operation is BLIT_OP_COPY_A4 or BLIT_OP_COPY_A8.
    virtual void blitCopyGlyph(const uint8* pSrc, uint16 x, uint16 y, uint16 width, uint16 height,
                               uint16 srcWidth, colortype color, uint8 alpha, BlitOperations operation);
    virtual void blitFill(colortype color, uint16 x, uint16 y, uint16 width, uint16 height, uint8 alpha);
    virtual void registerEventListener(UIEventListener& l);
    // Copies a display rectangle of the shown buffer into the animation storage (or into dst,
    // whose rows are dstWidth pixels) and returns the destination; null without one.
    virtual uint16* copyFBRegionToMemory(Rect meas);
    virtual uint16* copyFBRegionToMemory(Rect meas, uint16* dst, uint32 dstWidth);
    // Per-sync work: a pending swap, then one tick().
    virtual void backPorchExited();
    virtual void configureInterrupts() = 0;
    virtual void enableInterrupts() = 0;
    virtual void disableInterrupts() = 0;
    virtual void enableLCDControllerInterrupt() = 0;
    virtual void sampleKey();
    // Frame-buffer layout from one start address. depth is 1, 2, 4, 8, 16, 24 or 32 bits per
    // pixel; any other depth is a configuration error and the call does not return.
    virtual void setFrameBufferStartAddress(void* adr, uint16 depth, bool useDoubleBuffering,
                                            bool useAnimationStorage);
    virtual void setFrameBufferStartAddresses(void* frameBuffer, void* doubleBuffer, void* animationStorage);
    virtual void taskDelay(uint16 ms);
    // Scan line within the active area; 0xFFFF when the board cannot tell.
    virtual uint16 getTFTCurrentLine();
    // One frame. Unless a finished frame still waits for its swap (double buffering): pending
    // screen change and application tick (once per elapsed sync with compensation), touch every
    // touchSampleRate started frames, keys, gestures, MCU load, then the frame's invalidated
    // areas are drawn. Always ends with endFrame().
    virtual void tick();
    // False while, with double buffering, a finished frame still waits for its swap.
    virtual bool beginFrame();
    // Waits for the frame's blits, then requests the swap if anything was drawn.
    virtual void endFrame();
    virtual void setTFTFrameBuffer(uint16* adr) = 0;
    virtual void touch(int32 x, int32 y);
    virtual void noTouch();
    virtual void performDisplayOrientationChange();

    static HAL* getInstance() { return instance; }

    // OS wrappers, blitter, touch controller, interrupt priorities, in this order.
    void initialize();
    // Shows the finished draw buffer if a swap is requested (task or line interrupt).
    void swapFrameBuffers();
    void setMCUActive(bool active);
    uint32 getCPUCycles();
    // Byte address of pixel (x, y) in frameBuffer, at the bit depth of the LCD.
    uint16* getDstAddress(uint16 x, uint16 y, uint16* frameBuffer) const;
    // The buffer the GUI draws into: with double buffering the one not shown, else frameBuffer0.
    uint16* getClientFrameBuffer();
    void vSync() { vSyncCnt = static_cast<uint8>(vSyncCnt + 1); }
    void frontPorchEntered() { allowDMATransfers(); }
    void signalDMAInterrupt() { dma.signalDMAInterrupt(); }

    LCD& lcd() { return lcdRef; }
    static uint16 getDisplayWidth() { return DISPLAY_WIDTH; }
    static uint16 getDisplayHeight() { return DISPLAY_HEIGHT; }
    void setTouchSampleRate(int8 rate) { touchSampleRate = rate; }
    int8 getTouchSampleRate() const { return touchSampleRate; }
    void setFingerSize(uint8 size) { fingerSize = size; }
    uint8 getFingerSize() const { return fingerSize; }
    void setFrameRateCompensation(bool enabled) { vSyncCompensationEnabled = enabled; }
    void lockDMAToFrontPorch(bool enableLock) { lockDMAToPorch = enableLock; }
    void setMCUInstrumentation(MCUInstrumentation* mcuInstr) { mcuInstrumentation = mcuInstr; }
    void enableMCULoadCalculation(bool enabled) { updateMCULoad = enabled; }
    uint8 getMCULoadPct() const { return mcuLoadPct; }
    void setButtonController(ButtonController* bc) { buttonController = bc; }
    ButtonController* getButtonController() const { return buttonController; }
    void registerTaskDelayFunction(void (*delayF)(uint16)) { taskDelayFunc = delayF; }
    void setFrameRefreshStrategy(FrameRefreshStrategy s) { refreshStrategy = s; }
    FrameRefreshStrategy getFrameRefreshStrategy() const { return refreshStrategy; }
    void setDragThreshold(uint16 value) { gestures.setDragThreshold(value); }
    uint16* getAnimationStorage() const { return frameBuffer2; }

    static uint16 DISPLAY_WIDTH;
    static uint16 DISPLAY_HEIGHT;
    static uint16 FRAME_BUFFER_WIDTH;
    static uint16 FRAME_BUFFER_HEIGHT;
    static DisplayRotation DISPLAY_ROTATION;
    static bool USE_DOUBLE_BUFFERING;
    static bool USE_ANIMATION_STORAGE;
    static bool isDrawing; // true while a frame is being produced; task only

protected:
    static HAL* instance;

    DMA_Interface& dma;
    LCD& lcdRef;
    TouchController& touchController;
    MCUInstrumentation* mcuInstrumentation;
    ButtonController* buttonController;
    Gestures gestures;
    DisplayOrientation nativeDisplayOrientation;
    void (*taskDelayFunc)(uint16);
    uint16* frameBuffer0;
    uint16* frameBuffer1; // null without double buffering
    uint16* frameBuffer2; // animation storage, or null
    FrameRefreshStrategy refreshStrategy;
    uint8 fingerSize;
    bool lockDMAToPorch;
    bool frameBufferUpdatedThisFrame;
    UIEventListener* listener;
    int32 lastX; // last touch position that produced an event
    int32 lastY;
    int8 touchSampleRate;
    uint8 mcuLoadPct;
    volatile uint8 vSyncCnt; // syncs counted by the line interrupt since the last frame started
    uint8 vSyncForFrame;
    bool vSyncCompensationEnabled;
    volatile bool clientDirty;   // the draw buffer holds changes not yet shown
    volatile bool swapRequested; // a finished frame waits for the next sync
    bool lastTouched;
    bool updateMCULoad;
    uint32 cc_begin;
    DisplayOrientation requestedOrientation;
    bool displayOrientationChangeRequested;
};
} // namespace tw
