/*
 * Converts the float planes of a strip into grey, RGB or CMYK samples in a scene buffer.
 * zvTG2ConvertStrip does the checking before anything is written, then picks the sample type;
 * convertTyped picks the conversion by band count. The converters compute colours in float row by
 * row and hand each result to SampleStore, which does the rounding and final clamping for integer
 * types. No state is kept between calls.
 */
#include "tessara/tg2decoder/TG2OutputConversion.h"

#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "tessara/tg2decoder/TG2DecodeStatus.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace Zenvarlabs {

namespace {

// YIQ to RGB factors.
constexpr float kRI = 0.9452160596847534f;
constexpr float kRQ = 0.6327160596847534f;
// The green and blue factors are magnitudes; yiqToRgb carries the signs, subtracting kGI, kGQ and
// kBI and adding kBQ.
constexpr float kGI = 0.28935185074806213f;
constexpr float kGQ = 0.6018518805503845f;
constexpr float kBI = 1.0995370149612427f;
constexpr float kBQ = 1.7129629850387573f;

// How one value becomes an output sample of type T.
template <typename T>
struct SampleStore;

// Integers: rounded half up, clamped to 0 .. max.
template <typename T>
struct IntegerStore {
    static constexpr float kMax = static_cast<float>(std::numeric_limits<T>::max());
    // For uint8, 254.5 becomes 255, 300 is clamped to 255 and -3 to 0. The clamping has to come
    // before the cast, because converting an out-of-range float to an integer is undefined; on the
    // remaining non-negative values the cast's truncation completes the rounding.
    static T store(float v) {
        // Written as selects of plain values (NaN fails the first test and
        // becomes 0) so the per-row loops vectorise.
        float t = v + 0.5f;
        t = t >= 0.0f ? t : 0.0f;
        t = t < kMax ? t : kMax;
        return static_cast<T>(t);
    }
};

template <>
struct SampleStore<uint8_t> : IntegerStore<uint8_t> {};
template <>
struct SampleStore<uint16_t> : IntegerStore<uint16_t> {};

// Float output is the synthesised value as it stands.
template <>
struct SampleStore<float> {
    static float store(float v) { return v; }
};

struct RGB {
    float r, g, b;
};

// Results are not clamped here and may leave the sample range. With i and q at 0 all three equal
// y; y = 100, i = 10, q = 0 gives about 109.45, 97.11 and 89.00.
inline RGB yiqToRgb(float y, float i, float q) {
    return {(i * kRI + y) + q * kRQ, (y - i * kGI) - q * kGQ, (y - i * kBI) + q * kBQ};
}

// T must match the buffer's data type: the stride is added to a T pointer and so counts samples,
// not bytes. Output rows are a stride apart, while the strip's own rows are packed at its width.
template <typename T>
T* outputRow(const ZVISceneBuffer& buffer, uint16_t band, int32_t row) {
    return static_cast<T*>(buffer.getBandData(band)) +
           static_cast<std::ptrdiff_t>(row) * buffer.getRowStride();
}

template <typename T>
void convertGrey(const ZVISceneBuffer& buffer, const TG2StripPlanes& strip) {
    const int32_t width = strip.width; // read once: byte stores may alias it
    for (int32_t row = 0; row < strip.height; ++row) {
        const float* in = strip.planes[0] + static_cast<std::ptrdiff_t>(row) * width;
        T* out = outputRow<T>(buffer, 0, row);
        for (int32_t col = 0; col < width; ++col) {
            out[col] = SampleStore<T>::store(in[col]);
        }
    }
}

template <typename T>
void convertYiqToRgb(const ZVISceneBuffer& buffer, const TG2StripPlanes& strip) {
    // The width is read once: stores to byte outputs may alias anything.
    const int32_t width = strip.width;
    for (int32_t row = 0; row < strip.height; ++row) {
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(row) * width;
        const float* y = strip.planes[0] + offset;
        const float* i = strip.planes[1] + offset;
        const float* q = strip.planes[2] + offset;
        T* r = outputRow<T>(buffer, 0, row);
        T* g = outputRow<T>(buffer, 1, row);
        T* b = outputRow<T>(buffer, 2, row);
        for (int32_t col = 0; col < width; ++col) {
            const RGB rgb = yiqToRgb(y[col], i[col], q[col]);
            r[col] = SampleStore<T>::store(rgb.r);
            g[col] = SampleStore<T>::store(rgb.g);
            b[col] = SampleStore<T>::store(rgb.b);
        }
    }
}

// Four stored bands: the RGB of the first three gives twice the distance of
// each colour from full (clamped to 0 .. 2m); the fourth band bounds how much
// of their common part becomes black.
template <typename T>
void convertYiqkToCmyk(const ZVISceneBuffer& buffer, const TG2StripPlanes& strip) {
    constexpr float kMax = IntegerStore<T>::kMax;
    // For uint8 a value of 255 gives 0, 200 gives 110 and 0 gives 510. Ink may run to twice full
    // scale so that black can be taken out before the store clamps to 255.
    const auto inkOf = [](float value) {
        return std::clamp(2.0f * (kMax - value), 0.0f, 2.0f * kMax);
    };
    const int32_t width = strip.width; // read once: byte stores may alias it
    for (int32_t row = 0; row < strip.height; ++row) {
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(row) * width;
        const float* y = strip.planes[0] + offset;
        const float* i = strip.planes[1] + offset;
        const float* q = strip.planes[2] + offset;
        const float* s = strip.planes[3] + offset;
        T* c = outputRow<T>(buffer, 0, row);
        T* m = outputRow<T>(buffer, 1, row);
        T* ye = outputRow<T>(buffer, 2, row);
        T* k = outputRow<T>(buffer, 3, row);
        for (int32_t col = 0; col < width; ++col) {
            const RGB rgb = yiqToRgb(y[col], i[col], q[col]);
            const float cyan = inkOf(rgb.r);
            const float magenta = inkOf(rgb.g);
            const float yellow = inkOf(rgb.b);
            // For uint8 with RGB 200, 150, 100 the inks are 110, 210, 310 and the common part is
            // 110. A fourth-band value of 30 leaves black = 80 and stores 30, 130, 230, 80. At 0
            // the whole common part becomes black; at 110 or more none does, and yellow 310 is
            // stored as 255. A negative value counts as 0. Black thus stays within 0 to common,
            // and no ink goes below zero.
            const float common = std::min({cyan, magenta, yellow});
            const float black = common - std::min(common, std::max(s[col], 0.0f));
            c[col] = SampleStore<T>::store(cyan - black);
            m[col] = SampleStore<T>::store(magenta - black);
            ye[col] = SampleStore<T>::store(yellow - black);
            k[col] = SampleStore<T>::store(black);
        }
    }
}

template <typename T>
[[nodiscard]] ZVStatus convertTyped(const ZVISceneBuffer& buffer, const TG2StripPlanes& strip) {
    switch (strip.bands) {
    case 1:
        convertGrey<T>(buffer, strip);
        return ZVI_STS_Success;
    case 3:
        convertYiqToRgb<T>(buffer, strip);
        return ZVI_STS_Success;
    case 4:
        // The constexpr test keeps the CMYK conversion from being instantiated for float, where
        // kMax would be the largest float and doubling it would overflow.
        if constexpr (std::is_same_v<T, float>) {
            return ZVI_STS_TG2_BadColorConversion;
        } else {
            convertYiqkToCmyk<T>(buffer, strip);
            return ZVI_STS_Success;
        }
    // Not reached through zvTG2ConvertStrip, which has already returned for other band counts.
    default:
        return ZVI_STS_Success;
    }
}

} // namespace

ZVStatus zvTG2ConvertStrip(ZVISceneBuffer& buffer, const TG2StripPlanes& strip) {
    // Tested before the type and size, so a strip of 2 bands succeeds without writing whatever the
    // buffer looks like.
    if (strip.bands != 1 && strip.bands != 3 && strip.bands != 4) {
        return ZVI_STS_Success;
    }
    const ZVIDataType type = buffer.getPixelProps().getDataType();
    if (type != ZVI_DATATYPE_UINT8 && type != ZVI_DATATYPE_UINT16 && type != ZVI_DATATYPE_FLOAT32) {
        return ZVI_STS_Core_UnsupportedDataType;
    }
    // The converters do no bounds checks of their own and rely on this test. The buffer may be
    // larger than the strip; its extra bands, rows and columns are left as they are. A strip of
    // zero width or height passes and writes nothing.
    if (strip.width < 0 || strip.height < 0 || buffer.getNumBands() < strip.bands ||
        static_cast<uint32_t>(strip.width) > buffer.getNumCols() ||
        static_cast<uint32_t>(strip.height) > buffer.getNumRows()) {
        return ZVI_STS_BadParameter;
    }
    switch (type) {
    case ZVI_DATATYPE_UINT8:
        return convertTyped<uint8_t>(buffer, strip);
    case ZVI_DATATYPE_UINT16:
        return convertTyped<uint16_t>(buffer, strip);
    // Only float32 can arrive here, since other types were refused above.
    default:
        return convertTyped<float>(buffer, strip);
    }
}

} // namespace Zenvarlabs
