// Pixel descriptions many tests build their buffers and sources of.
#pragma once

#include "core/ZVIPixel.h"

namespace Zenvarlabs {

// Three 8-bit RGB bands.
inline ZVIPixel zvTestRgb8() {
    return ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
}

} // namespace Zenvarlabs
