/*
 * Answers questions about sample types, colour-space codes and magnifications with switches, bit
 * tests and plain arithmetic, and keeps no state between calls. The limits build on one another:
 * the lowest and highest values differ from the natural minimum and maximum only for
 * floating-point types, and zvDataTypeHolds compares integer types against the natural limits.
 * Only zvDimsAtMag reports a status; the other functions answer unusual input with an ordinary
 * return value.
 */
#include "core/ZVIDataTypes.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace Zenvarlabs {

uint8_t zvDataTypeSize(ZVIDataType type) {
    switch (type) {
    case ZVI_DATATYPE_UINT8:
    case ZVI_DATATYPE_SINT8:
        return 1;
    case ZVI_DATATYPE_UINT16:
    case ZVI_DATATYPE_SINT16:
        return 2;
    case ZVI_DATATYPE_UINT32:
    case ZVI_DATATYPE_SINT32:
    case ZVI_DATATYPE_FLOAT32:
        return 4;
    case ZVI_DATATYPE_FLOAT64:
        return 8;
    // An unknown type has size 0, so a caller that divides by the size must rule it out first.
    default:
        return 0;
    }
}

double zvDataTypeMinValue(ZVIDataType type) {
    switch (type) {
    case ZVI_DATATYPE_SINT8:
        return -128.0;
    case ZVI_DATATYPE_SINT16:
        return -32768.0;
    case ZVI_DATATYPE_SINT32:
        return -2147483648.0;
    // Unsigned, floating-point and unknown types share this 0, so the result alone does not tell
    // them apart.
    default:
        return 0.0;
    }
}

double zvDataTypeMaxValue(ZVIDataType type) {
    switch (type) {
    case ZVI_DATATYPE_UINT8:
        return 255.0;
    case ZVI_DATATYPE_SINT8:
        return 127.0;
    case ZVI_DATATYPE_UINT16:
        return 65535.0;
    case ZVI_DATATYPE_SINT16:
        return 32767.0;
    // The 32-bit limits are exact in a double, so comparing against them needs no tolerance.
    case ZVI_DATATYPE_UINT32:
        return 4294967295.0;
    case ZVI_DATATYPE_SINT32:
        return 2147483647.0;
    case ZVI_DATATYPE_FLOAT32:
    case ZVI_DATATYPE_FLOAT64:
        return 1.0;
    default:
        return 0.0;
    }
}

double zvDataTypeLowestValue(ZVIDataType type) {
    switch (type) {
    case ZVI_DATATYPE_FLOAT32:
        return std::numeric_limits<float>::lowest();
    case ZVI_DATATYPE_FLOAT64:
        return std::numeric_limits<double>::lowest();
    default:
        return zvDataTypeMinValue(type);
    }
}

double zvDataTypeHighestValue(ZVIDataType type) {
    switch (type) {
    case ZVI_DATATYPE_FLOAT32:
        return std::numeric_limits<float>::max();
    case ZVI_DATATYPE_FLOAT64:
        return std::numeric_limits<double>::max();
    default:
        return zvDataTypeMaxValue(type);
    }
}

bool zvDataTypeHolds(ZVIDataType type, double value) {
    // Both floating-point types are settled before the range test, because their natural range of
    // 0 to 1 would refuse a sample such as 2.5.
    if (type == ZVI_DATATYPE_FLOAT64) {
        return true;
    }
    if (type == ZVI_DATATYPE_FLOAT32) {
        // Past kZVFloat32Overflow the nearest float is infinity, which a
        // finite value does not mean. -3.40282347e+38, as many files print
        // the largest negative float, rounds to -FLT_MAX.
        return !std::isfinite(value) || std::fabs(value) < kZVFloat32Overflow;
    }
    // An unknown type has the range 0 to 0, so without this test it would seem to hold 0. For
    // integers the value is compared before its fraction is cut: UINT8 holds 254.5 but not 255.5.
    if (!zvDataTypeIsInteger(type)) {
        return false;
    }
    // Written so that NaN fails: it has no integer value.
    return value >= zvDataTypeMinValue(type) && value <= zvDataTypeMaxValue(type);
}

bool zvDataTypeIsSigned(ZVIDataType type) {
    return type == ZVI_DATATYPE_SINT8 || type == ZVI_DATATYPE_SINT16 ||
           type == ZVI_DATATYPE_SINT32 || zvDataTypeIsFloat(type);
}

bool zvDataTypeIsInteger(ZVIDataType type) {
    // Relies on the integer types being numbered without a gap from 1 to 6; a new type must not be
    // numbered among them unless it is an integer.
    return type >= ZVI_DATATYPE_UINT8 && type <= ZVI_DATATYPE_SINT32;
}

bool zvDataTypeIsFloat(ZVIDataType type) {
    return type == ZVI_DATATYPE_FLOAT32 || type == ZVI_DATATYPE_FLOAT64;
}

bool zvNeedsByteSwap(ZVIDataType type, ZVIByteOrder order) {
    if (type == ZVI_DATATYPE_UINT8 || type == ZVI_DATATYPE_SINT8) {
        return false;
    }
    switch (order) {
    case ZVI_BYTEORDER_HOST:
        return false;
    case ZVI_BYTEORDER_LITTLE_ENDIAN:
        return std::endian::native != std::endian::little;
    case ZVI_BYTEORDER_BIG_ENDIAN:
        return std::endian::native != std::endian::big;
    // Any other order value makes multi-byte samples swap, whatever the host's own order is.
    default:
        return true;
    }
}

uint8_t zvColorSpaceBandCount(ZVIColorSpace colorSpace) {
    // The mask drops the alpha bits that the shift brings down. 0x10301 gives 3 colour bands plus
    // 1 for alpha, so 4; 0x1FF01 gives 1 plus 1, so 2.
    const uint32_t colorBands = (static_cast<uint32_t>(colorSpace) >> 8) & 0xFFu;
    const uint32_t bands =
        (colorBands == 0xFFu ? 1u : colorBands) + (zvColorSpaceHasAlpha(colorSpace) ? 1u : 0u);
    return static_cast<uint8_t>(bands);
}

bool zvColorSpaceHasAlpha(ZVIColorSpace colorSpace) {
    // Either alpha bit is enough, so premultiplied codes count as well.
    return (colorSpace & ZVI_COLORSPACE_ALPHA_MASK) != 0;
}

ZVIColorSpace zvColorSpaceWithoutAlpha(ZVIColorSpace colorSpace) {
    return static_cast<ZVIColorSpace>(colorSpace & ~ZVI_COLORSPACE_ALPHA_MASK);
}

ZVIColorSpace zvColorSpaceOfBandCount(uint32_t bands, ZVIColorSpace otherwise) {
    switch (bands) {
    case 1:
        return ZVI_COLORSPACE_GRAY;
    case 3:
        return ZVI_COLORSPACE_RGB;
    case 4:
        return ZVI_COLORSPACE_CMYK;
    default:
        return otherwise;
    }
}

// The window counts both ends: 0 to 255 gives window 256 and level 127.5, and
// zvWindowLevelToDynamicRange turns these back into 0 and 255.
void zvDynamicRangeToWindowLevel(double minimum, double maximum, double* window, double* level) {
    *window = maximum - minimum + 1.0;
    *level = (minimum + maximum) / 2.0;
}

void zvWindowLevelToDynamicRange(double window, double level, double* minimum, double* maximum) {
    *minimum = (2.0 * level - window + 1.0) / 2.0;
    *maximum = *minimum + window - 1.0;
}

int32_t zvDimsAtMag(uint32_t width, uint32_t height, double magnification, int32_t* outWidth,
                    int32_t* outHeight) {
    // A NaN or negative magnification would turn into an undefined integer.
    if (!(magnification >= 0.0)) {
        return zvReportStatus(ZVI_STS_Core_InvalidArgument);
    }
    // Rounding up keeps a partly covered last pixel: 1001 at 0.5 is 500.5 and becomes 501.
    const double w = std::ceil(width * magnification);
    const double h = std::ceil(height * magnification);
    constexpr double kLimit = 2147483647.0;
    // Negated so that NaN fails too, which a side of 0 times an infinite magnification gives.
    if (!(w <= kLimit) || !(h <= kLimit)) {
        return zvReportStatus(ZVI_STS_Core_IntegerOverflow);
    }
    *outWidth = static_cast<int32_t>(w);
    *outHeight = static_cast<int32_t>(h);
    return 0;
}

uint8_t zvCountLevels(uint32_t width, uint32_t height, uint32_t limit) {
    // Halving never goes below 1, so a limit of 0 would never be reached.
    const uint64_t effectiveLimit = std::max<uint32_t>(limit, 1);
    // Held in 64 bits so that adding 1 below cannot wrap for a side of 4294967295.
    uint64_t d = std::min(width, height);
    uint8_t count = 0;
    while (d > effectiveLimit) {
        // Rounds up as zvDimsAtMag does. With a limit of 256, 1025 goes to 513, 257 and 129, three
        // halvings; rounding down would stop at 256 after two.
        d = (d + 1) / 2;
        ++count;
    }
    return count;
}

double zvMinMagnificationForSize(uint32_t width, uint32_t height, uint32_t limit) {
    return std::ldexp(1.0, -static_cast<int>(zvCountLevels(width, height, limit)));
}

double zvMaxMagnificationForSize(uint32_t width, uint32_t height) {
    // An empty image grows without bound; treat it as one pixel.
    const double smaller = std::max<uint32_t>(std::min(width, height), 1);
    // The ceiling of the negated logarithm is the floor of the logarithm. A side of 1000 gives k =
    // -21 and a magnification of 2097152, hence 2097152000 pixels; the next power would pass the
    // limit.
    const double k = std::ceil(-std::log2(2147483647.0 / smaller));
    return std::exp2(-k);
}

double zvMagnificationForSize(uint32_t width, uint32_t height, double size) {
    const uint32_t side = std::min(width, height);
    // The negated comparison also catches a NaN size, and the side is tested first because it is
    // the divisor below.
    if (side == 0 || !(size > 0.0)) {
        return 1.0;
    }
    // Rounds down, so side 1000 and size 300 give 0.25, which is 250 pixels.
    return std::exp2(std::floor(std::log2(size / side)));
}

bool zvIsPowerOfTwoMagnification(double magnification) {
    int exponent = 0;
    // The mantissa lies in [0.5, 1), so a value just above a power of two lands near 0.5 and one
    // just below it near 1. Doubling the lower part brings both near 1: 2.01 gives 1.005 and 1.99
    // gives 0.995, while 3 stays at 0.75 and fails.
    const double mantissa = std::frexp(magnification, &exponent);
    const double scaled = mantissa < 0.75 ? 2.0 * mantissa : mantissa;
    return std::fabs(scaled - 1.0) < 0.01;
}

double zvSnapMagnification(double magnification, double bias) {
    // For 0.3 the negated logarithm is about 1.74: bias 0 gives 0.5, and bias 0.5 or 1 gives 0.25.
    // An exact 0.25 stays with bias 0 but drops to 0.125 with bias 1.
    return std::exp2(-std::floor(-std::log2(magnification) + bias));
}

double zvSnapMagnificationToRange(double magnification, double minimum, double maximum,
                                  double bias) {
    const double snapped = zvSnapMagnification(magnification, bias);
    // A limit is returned as it stands, so the result is not a power of two when the limit that
    // applies is not one.
    if (snapped < minimum) {
        return minimum;
    }
    return std::min(snapped, maximum);
}

void zvGetSdkVersion(int32_t* major, int32_t* minor, int32_t* micro, int32_t* build,
                     const char** branch) {
    *major = 9;
    *minor = 5;
    *micro = 4;
    *build = 5047;
    *branch = "Yur_5011_br";
}

// Spells out the same numbers and branch as zvGetSdkVersion, so the two must change together.
const char* zvGetSdkVersionText() {
    return "SDK Version 9.5.4.5047.Yur_5011_br";
}

} // namespace Zenvarlabs
