// Pixel descriptions many tests build their buffers and sources of, and
// the comparison of sample values.
#pragma once

#include "core/ZVIPixel.h"

#include <cmath>

namespace Zenvarlabs {

// Three 8-bit RGB bands.
inline ZVIPixel zvTestRgb8() {
    return ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
}

// Equal, NaN to NaN.
inline bool zvTestSameValue(double actual, double expected) {
    return std::isnan(expected) ? std::isnan(actual) : actual == expected;
}

} // namespace Zenvarlabs
