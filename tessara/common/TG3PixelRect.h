// Pixel-rectangle arithmetic shared by the image source and the decoder.
#pragma once

#include "core/ZVIScene.h"

#include <cstdint>

namespace Zenvarlabs {

// The rectangle moved by minus / plus a point.
ZVIPixelRect zvPixelRectSubtractPoint(const ZVIPixelRect& rect, int32_t column, int32_t row);
ZVIPixelRect zvPixelRectAddPoint(const ZVIPixelRect& rect, int32_t column, int32_t row);
// The common part of two rectangles; (0, 1, -1, 0) when they do not meet.
ZVIPixelRect zvPixelRectIntersect(const ZVIPixelRect& a, const ZVIPixelRect& b);

} // namespace Zenvarlabs
