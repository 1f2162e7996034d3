// Integer typedefs, the colour type and the small value types shared by the whole engine.
// Plain data only: nothing here depends on the board or on any other engine header.
#pragma once

#include <cstdint>

namespace tw
{
typedef uint8_t uint8;
typedef int8_t int8;
typedef uint16_t uint16;
typedef int16_t int16;
typedef uint32_t uint32;
typedef int32_t int32;
typedef uint64_t uint64;
typedef int64_t int64;

// A colour as the display in use packs it; 0x00RRGGBB on the 24-bpp display.
struct colortype
{
    colortype() : color(0) {}
    colortype(uint32 col) : color(col) {}

    uint32 getColor32() const { return color; }
    // The low 16 bits (the packed colour of a 16-bpp display).
    operator uint16() const { return static_cast<uint16>(color); }

    // Compare all 32 bits; without these the uint16 conversion would compare only the low half.
    bool operator==(const colortype& other) const { return color == other.color; }
    bool operator!=(const colortype& other) const { return color != other.color; }
    bool operator==(uint32 other) const { return color == other; }
    bool operator!=(uint32 other) const { return color != other; }

    uint32 color;
};

typedef uint16 UnicodeChar;

typedef uint16 BitmapId;
constexpr BitmapId BITMAP_INVALID = 0xFFFF;

typedef uint16 TypedTextId;
constexpr TypedTextId TYPED_TEXT_INVALID = 0xFFFF;

typedef uint16 FontId;
typedef uint16 LanguageId;

enum DisplayRotation : uint8
{
    rotate0 = 0,
    rotate90 = 1
};

enum DisplayOrientation : uint8
{
    ORIENTATION_LANDSCAPE = 0,
    ORIENTATION_PORTRAIT = 1
};

enum FrameRefreshStrategy : uint8
{
    REFRESH_STRATEGY_DEFAULT = 0,
    REFRESH_STRATEGY_OPTIM_SINGLE_BUFFER_TFT_CTRL = 1
};

// Horizontal text alignment (8-bit; stored as such in the typed-text records).
typedef uint8 Alignment;
constexpr Alignment LEFT = 0;
constexpr Alignment CENTER = 1;
constexpr Alignment RIGHT = 2;

typedef uint8 TextDirection;
constexpr TextDirection TEXT_DIRECTION_LTR = 0;
constexpr TextDirection TEXT_DIRECTION_RTL = 1;

enum TextRotation : uint8
{
    TEXT_ROTATE_0 = 0,
    TEXT_ROTATE_90 = 1,
    TEXT_ROTATE_180 = 2,
    TEXT_ROTATE_270 = 3
};

typedef uint8 WideTextAction;
constexpr WideTextAction WIDE_TEXT_NONE = 0;
constexpr WideTextAction WIDE_TEXT_WORDWRAP = 1;
constexpr WideTextAction WIDE_TEXT_WORDWRAP_ELLIPSIS_AFTER_SPACE = 2;
constexpr WideTextAction WIDE_TEXT_CHARWRAP = 3;
constexpr WideTextAction WIDE_TEXT_CHARWRAP_DOUBLE_ELLIPSIS = 4;
} // namespace tw
