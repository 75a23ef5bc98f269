/*
 * Carries sizes and pixel rectangles between resolution levels by shifting, right for positive
 * levels and left for negative ones. Each shift count passes through the same clamp first, and the
 * bounds-checked variant leaves the scaling to the plain rectangle one.
 */
#include "tessara/tg3decoder/TG3LevelGeometry.h"

#include "support/ZVMath.h"
#include "tessara/common/TG3KernelStatus.h"

namespace Zenvarlabs {

namespace {

// Shifts of 31 or more give the same result for every int32 value as a shift
// of 31, so the level is clamped there rather than let the shift helpers take
// it modulo 32.
[[nodiscard]] int32_t clampedShift(int8_t level) {
    const int32_t shift = level;
    return shift > 31 ? 31 : (shift < -31 ? -31 : shift);
}

// Both ends are inclusive: 3 to 6 gives 4, and the empty 0 to -1 gives 0. The 64-bit step keeps
// the difference from overflowing.
[[nodiscard]] int32_t sizeOf(int32_t first, int32_t last) {
    return static_cast<int32_t>(static_cast<int64_t>(last) - first + 1);
}

} // namespace

int32_t zvScaleSizeToLevel(int32_t width, int32_t height, int8_t level, int32_t* scaledWidth,
                           int32_t* scaledHeight) {
    const int32_t shift = clampedShift(level);
    // Both sides are tested before either output is written, so a failure never leaves a half-set
    // pair.
    if (zvShiftOverflows(width, shift) || zvShiftOverflows(height, shift)) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_IntegerOverflow);
    }
    *scaledWidth = zvShiftRoundUp(width, shift);
    *scaledHeight = zvShiftRoundUp(height, shift);
    return 0;
}

void zvPixelRectToLevel(const ZVIPixelRect& rect, int8_t level, ZVIPixelRect* out) {
    if (level == 0) {
        *out = rect;
        return;
    }
    const int32_t shift = clampedShift(level);
    const int32_t firstCol = zvShiftRoundDown(rect.firstCol, shift);
    const int32_t firstRow = zvShiftRoundDown(rect.firstRow, shift);
    const int32_t width = zvShiftRoundUp(sizeOf(rect.firstCol, rect.lastCol), shift);
    const int32_t height = zvShiftRoundUp(sizeOf(rect.firstRow, rect.lastRow), shift);
    out->firstCol = firstCol;
    out->firstRow = firstRow;
    // The end is not shifted itself: columns 3 to 6 at level 1 start at 1 with width 2, so they
    // end at 2, though 6 >> 1 is 3.
    out->lastCol = static_cast<int32_t>(static_cast<int64_t>(firstCol) + width - 1);
    out->lastRow = static_cast<int32_t>(static_cast<int64_t>(firstRow) + height - 1);
}

int32_t zvPixelRectToLevelIfInside(const ZVIPixelRect& rect, int8_t level,
                                   const ZVIPixelRect& bounds, ZVIPixelRect* out) {
    // The bounds are compared before scaling, so they must be given at the rectangle's own level.
    if (rect.firstCol < bounds.firstCol || rect.firstRow < bounds.firstRow ||
        rect.lastCol > bounds.lastCol || rect.lastRow > bounds.lastRow) {
        return 1;
    }
    zvPixelRectToLevel(rect, level, out);
    return 0;
}

} // namespace Zenvarlabs
