// The vocabularies every band and pixel is described with: data types, colour
// spaces, byte orders and magnifications, with the small pure functions that
// answer questions about them. All functions are thread-safe.
#pragma once

// Levels and magnifications convert with zvLevelToMagnification and
// zvMagnificationToLevel of the support library.
#include "support/ZVMath.h"
#include "support/ZVStatus.h"

#include <cstdint>

namespace Zenvarlabs {

// Type of one band's values. Floating-point bands hold values normalised to
// 0.0 .. 1.0. Any other value behaves like ZVI_DATATYPE_NONE.
enum ZVIDataType : int32_t {
    ZVI_DATATYPE_NONE = 0, // none, or a pixel whose bands differ
    ZVI_DATATYPE_UINT8 = 1,
    ZVI_DATATYPE_SINT8 = 2,
    ZVI_DATATYPE_UINT16 = 3,
    ZVI_DATATYPE_SINT16 = 4,
    ZVI_DATATYPE_UINT32 = 5,
    ZVI_DATATYPE_SINT32 = 6,
    ZVI_DATATYPE_FLOAT32 = 7,
    ZVI_DATATYPE_FLOAT64 = 8,
};

// Colour model of a pixel. Low byte: the model within its band count; second
// byte: number of colour bands (0xFF: any); bit 0x10000 adds an alpha band
// after the colour bands, bits 0x30000 together make it premultiplied.
enum ZVIColorSpace : int32_t {
    ZVI_COLORSPACE_NONE = 0,
    ZVI_COLORSPACE_GRAY = 0x00101,
    ZVI_COLORSPACE_PALETTE = 0x00102,
    ZVI_COLORSPACE_RGB = 0x00301,
    ZVI_COLORSPACE_CMY = 0x00302,
    ZVI_COLORSPACE_YIQ = 0x00303,
    ZVI_COLORSPACE_RGBK = 0x00401,
    ZVI_COLORSPACE_CMYK = 0x00402,
    ZVI_COLORSPACE_YIQK = 0x00403,
    ZVI_COLORSPACE_MULTISPECTRAL = 0x0FF01,

    ZVI_COLORSPACE_GRAY_ALPHA = 0x10101,
    ZVI_COLORSPACE_RGB_ALPHA = 0x10301,
    ZVI_COLORSPACE_CMY_ALPHA = 0x10302,
    ZVI_COLORSPACE_YIQ_ALPHA = 0x10303,
    ZVI_COLORSPACE_RGBK_ALPHA = 0x10401,
    ZVI_COLORSPACE_CMYK_ALPHA = 0x10402,
    ZVI_COLORSPACE_YIQK_ALPHA = 0x10403,
    ZVI_COLORSPACE_MULTISPECTRAL_ALPHA = 0x1FF01,

    ZVI_COLORSPACE_GRAY_PREMULTIPLIED_ALPHA = 0x30101,
    ZVI_COLORSPACE_RGB_PREMULTIPLIED_ALPHA = 0x30301,
    ZVI_COLORSPACE_CMY_PREMULTIPLIED_ALPHA = 0x30302,
    ZVI_COLORSPACE_YIQ_PREMULTIPLIED_ALPHA = 0x30303,
    ZVI_COLORSPACE_RGBK_PREMULTIPLIED_ALPHA = 0x30401,
    ZVI_COLORSPACE_CMYK_PREMULTIPLIED_ALPHA = 0x30402,
    ZVI_COLORSPACE_YIQK_PREMULTIPLIED_ALPHA = 0x30403,
    ZVI_COLORSPACE_MULTISPECTRAL_PREMULTIPLIED_ALPHA = 0x3FF01,
};

// The alpha bits of a colour space.
constexpr int32_t ZVI_COLORSPACE_ALPHA_BIT = 0x10000;
constexpr int32_t ZVI_COLORSPACE_PREMULTIPLIED_BIT = 0x20000;
constexpr int32_t ZVI_COLORSPACE_ALPHA_MASK = 0x30000;

// Byte order of samples in raw data.
enum ZVIByteOrder : int32_t {
    ZVI_BYTEORDER_HOST = 1,
    ZVI_BYTEORDER_LITTLE_ENDIAN = 2,
    ZVI_BYTEORDER_BIG_ENDIAN = 3,
};

// --- Data types ---
uint8_t zvDataTypeSize(ZVIDataType type);
// The natural range of the type's values: the integer types' limits, 0 .. 1
// for the floating-point types (the range their samples are normalised to,
// which stretches, full dynamic ranges and alpha bands mean).
double zvDataTypeMinValue(ZVIDataType type);
double zvDataTypeMaxValue(ZVIDataType type);
// What a sample of the type can hold, for values a file declares or the
// samples measure: the integer types' limits, the finite range of float32
// and float64 (-FLT_MAX .. FLT_MAX, -DBL_MAX .. DBL_MAX).
double zvDataTypeLowestValue(ZVIDataType type);
double zvDataTypeHighestValue(ZVIDataType type);
// Half a unit in the last place above the largest float32: from there on a
// value's nearest float32 is infinity.
constexpr double kZVFloat32Overflow = 0x1.ffffffp+127;
// True when a sample of the type holds the value: an integer type any value
// within its limits (a fraction is cut off as a sample's setter cuts it), a
// floating-point type every value whose nearest value of the type is finite,
// the infinities and NaN. False for an unknown type.
bool zvDataTypeHolds(ZVIDataType type, double value);
bool zvDataTypeIsSigned(ZVIDataType type);
bool zvDataTypeIsInteger(ZVIDataType type);
bool zvDataTypeIsFloat(ZVIDataType type);
// True when samples of the type stored in the given order must be swapped to
// reach host order (never for 8-bit data).
bool zvNeedsByteSwap(ZVIDataType type, ZVIByteOrder order);

// Calls visit with a zero value of the C++ type that holds one value of the
// data type, so one generic body serves every type; false (and no call) for
// an unknown data type.
template <typename Visitor>
bool zvVisitDataType(ZVIDataType type, Visitor&& visit) {
    switch (type) {
    case ZVI_DATATYPE_UINT8:
        visit(uint8_t{});
        return true;
    case ZVI_DATATYPE_SINT8:
        visit(int8_t{});
        return true;
    case ZVI_DATATYPE_UINT16:
        visit(uint16_t{});
        return true;
    case ZVI_DATATYPE_SINT16:
        visit(int16_t{});
        return true;
    case ZVI_DATATYPE_UINT32:
        visit(uint32_t{});
        return true;
    case ZVI_DATATYPE_SINT32:
        visit(int32_t{});
        return true;
    case ZVI_DATATYPE_FLOAT32:
        visit(float{});
        return true;
    case ZVI_DATATYPE_FLOAT64:
        visit(double{});
        return true;
    default:
        return false;
    }
}

// --- Colour spaces ---
// Colour bands (0xFF counts as 1) plus one for an alpha band.
uint8_t zvColorSpaceBandCount(ZVIColorSpace colorSpace);
bool zvColorSpaceHasAlpha(ZVIColorSpace colorSpace);
ZVIColorSpace zvColorSpaceWithoutAlpha(ZVIColorSpace colorSpace);
// The colour space a band count implies when nothing else tells: 1 grey,
// 3 RGB, 4 CMYK, otherwise for any other count.
ZVIColorSpace zvColorSpaceOfBandCount(uint32_t bands, ZVIColorSpace otherwise);

// --- Dynamic range as window and level ---
void zvDynamicRangeToWindowLevel(double minimum, double maximum, double* window, double* level);
void zvWindowLevelToDynamicRange(double window, double level, double* minimum, double* maximum);

// --- Magnifications ---
// Dimensions at a magnification, each the ceiling of the product. 50115 when a
// product exceeds 2147483647, 50003 for a negative or NaN magnification; the
// outputs are untouched on failure.
[[nodiscard]] int32_t zvDimsAtMag(uint32_t width, uint32_t height, double magnification,
                                  int32_t* outWidth, int32_t* outHeight);
// Number of halvings until the smaller dimension is at most the limit (a
// limit of 0 counts as 1).
uint8_t zvCountLevels(uint32_t width, uint32_t height, uint32_t limit);
// 2^-zvCountLevels: where the smaller dimension first fits the limit.
double zvMinMagnificationForSize(uint32_t width, uint32_t height, uint32_t limit);
// The largest power of two at which the smaller dimension stays within
// 2147483647.
double zvMaxMagnificationForSize(uint32_t width, uint32_t height);
// 2^floor(log2(size / min(width, height))): the power-of-two magnification at
// which the smaller side is about `size` pixels; 1.0 for an empty image or a
// size that is not positive.
double zvMagnificationForSize(uint32_t width, uint32_t height, double size);
// Tolerant power-of-two test for magnifications that carry rounding error.
bool zvIsPowerOfTwoMagnification(double magnification);
// 2^-floor(-log2(magnification) + bias): bias 0 rounds up to a power of two,
// 0.5 to the nearest on a log scale, 1 strictly down.
double zvSnapMagnification(double magnification, double bias);
// zvSnapMagnification limited to [minimum, maximum].
double zvSnapMagnificationToRange(double magnification, double minimum, double maximum,
                                  double bias);
// zvSnapMagnification limited to a stage's magnification range.
template <typename Stage>
double zvSnapMagnificationToStage(double magnification, Stage* stage, double bias) {
    return zvSnapMagnificationToRange(magnification, stage->getMinMagnification(),
                                      stage->getMaxMagnification(), bias);
}

// --- Library version ---
void zvGetSdkVersion(int32_t* major, int32_t* minor, int32_t* micro, int32_t* build,
                     const char** branch);
const char* zvGetSdkVersionText();

} // namespace Zenvarlabs
