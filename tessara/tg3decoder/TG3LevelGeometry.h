// Sizes and pixel rectangles moved between resolution levels: level 0 is full
// resolution, level k > 0 the image halved k times, a negative level the image
// doubled. Origins round down, sizes round up.
#pragma once

#include "core/ZVIScene.h"

#include <cstdint>

namespace Zenvarlabs {

// Scales both sides to the level (division rounding up, or doubling).
// 2020 when a doubled side would leave the int32 range; the outputs are then
// left alone.
[[nodiscard]] int32_t zvScaleSizeToLevel(int32_t width, int32_t height, int8_t level,
                                         int32_t* scaledWidth, int32_t* scaledHeight);

// The rectangle at the level: origin shifted (floor), size scaled (rounding
// up), the end placed at origin + size - 1. Level 0 copies.
void zvPixelRectToLevel(const ZVIPixelRect& rect, int8_t level, ZVIPixelRect* out);

// 1 when the rectangle is not inside the bounds (out untouched); otherwise the
// rectangle at the level in out and 0.
[[nodiscard]] int32_t zvPixelRectToLevelIfInside(const ZVIPixelRect& rect, int8_t level,
                                                 const ZVIPixelRect& bounds, ZVIPixelRect* out);

} // namespace Zenvarlabs
