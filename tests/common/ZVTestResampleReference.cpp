/*
 * Recomputes output samples one at a time from the source level and reports where the given output
 * differs. The check maps an output pixel's centre to a source position, takes the nearest sample
 * there or evaluates the bilinear or bicubic formula, and brings an interpolated result to the
 * sample type before comparing. Values are held as double throughout, whatever the bands store.
 */
#include "common/ZVTestResampleReference.h"

#include "core/ZVIPixel.h"
#include "filters/resample/ZVIResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Zenvarlabs {

namespace {

// Positions outside the image take the nearest edge sample, so a kernel may reach past the border:
// column -1 reads column 0. The image needs at least one column and one row, since clamp requires
// a low bound that is not above the high one.
double sampleAt(const ZVISceneBuffer& image, uint16_t band, int64_t col, int64_t row) {
    col = std::clamp<int64_t>(col, 0, image.getNumCols() - 1);
    row = std::clamp<int64_t>(row, 0, image.getNumRows() - 1);
    const void* address = image.getSampleAddress(uint32_t(col), uint32_t(row), band);
    switch (image.getPixelProps().getSample(band).getDataType()) {
    case ZVI_DATATYPE_UINT8:
        return *static_cast<const uint8_t*>(address);
    case ZVI_DATATYPE_SINT8:
        return *static_cast<const int8_t*>(address);
    case ZVI_DATATYPE_UINT16:
        return *static_cast<const uint16_t*>(address);
    case ZVI_DATATYPE_SINT16:
        return *static_cast<const int16_t*>(address);
    case ZVI_DATATYPE_UINT32:
        return *static_cast<const uint32_t*>(address);
    case ZVI_DATATYPE_SINT32:
        return *static_cast<const int32_t*>(address);
    case ZVI_DATATYPE_FLOAT32:
        return *static_cast<const float*>(address);
    default:
        return *static_cast<const double*>(address);
    }
}

// Runs from p1 at w = 0 to p2 at w = 1. The result can leave the range of its inputs: 0, 1, 1, 0
// at w = 0.5 give a = 1, b = 1, c = -1, d = 0, so 1 + 0.5 - 0.25 = 1.25.
double cubic(double p0, double p1, double p2, double p3, double w) {
    // Cubic convolution with a = -1, written out term by term.
    const double a = p1;
    const double b = p2 - p0;
    const double c = 2 * p0 - 2 * p1 + p2 - p3;
    const double d = -p0 + p1 - p2 + p3;
    return a + b * w + c * w * w + d * w * w * w;
}

// The value a kernel gives at source position (x, y) of the level image,
// before conversion to the sample type.
double kernelValue(int32_t kind, const ZVISceneBuffer& image, uint16_t band, double x, double y) {
    // Floor, not a cast, keeps the fraction in 0..1 left of the image too: -0.25 gives cell -1 and
    // fraction 0.75.
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const auto cx = int64_t(fx);
    const auto cy = int64_t(fy);
    if (kind == ZVI_RESAMPLER_BILINEAR) {
        auto rowValue = [&](int64_t r) {
            const double a = sampleAt(image, band, cx, r);
            return a + (sampleAt(image, band, cx + 1, r) - a) * (x - fx);
        };
        const double g = rowValue(cy);
        return g + (rowValue(cy + 1) - g) * (y - fy);
    }
    // Any kind other than bilinear is taken as bicubic: four rows, from cy - 1 to cy + 2, are
    // interpolated along x, then their results along y.
    double rows[4];
    for (int k = 0; k < 4; ++k) {
        const int64_t r = cy - 1 + k;
        rows[k] = cubic(sampleAt(image, band, cx - 1, r), sampleAt(image, band, cx, r),
                        sampleAt(image, band, cx + 1, r), sampleAt(image, band, cx + 2, r), x - fx);
    }
    return cubic(rows[0], rows[1], rows[2], rows[3], y - fy);
}

// Conversion to the sample type: integers are limited to the type's range
// (bicubic overshoot) and truncated.
double storedValue(ZVIDataType type, double value) {
    if (type == ZVI_DATATYPE_FLOAT32) {
        return double(float(value));
    }
    if (type == ZVI_DATATYPE_FLOAT64) {
        return value;
    }
    // The limit comes before the truncation: for UINT8, 255.7 becomes 255 and -3.2 becomes 0.
    return std::trunc(std::clamp(value, zvDataTypeMinValue(type), zvDataTypeMaxValue(type)));
}

} // namespace

void zvTestExpectResampledLike(const ZVISceneBuffer& output, const ZVISceneBuffer& level,
                               int32_t kind, double sceneX, double sceneY, double xRatio,
                               double yRatio) {
    int failures = 0;
    for (uint16_t band = 0; band < output.getNumBands() && failures < 5; ++band) {
        const ZVIDataType type = output.getPixelProps().getSample(band).getDataType();
        const bool isFloat = zvDataTypeIsFloat(type);
        for (uint32_t j = 0; j < output.getNumRows() && failures < 5; ++j) {
            // The added term lines up pixel centres instead of corners. At ratio 2 and scene row
            // 0, output row 0 covers source rows 0 and 1 and maps to 0.5, midway between them; at
            // ratio 1 the term is zero.
            const double y = (sceneY + j) * yRatio + (yRatio - 1) / 2;
            for (uint32_t i = 0; i < output.getNumCols() && failures < 5; ++i) {
                const double x = (sceneX + i) * xRatio + (xRatio - 1) / 2;
                const double got = sampleAt(output, band, i, j);
                bool ok = false;
                double want = 0;
                if (kind == ZVI_RESAMPLER_NEAREST_NEIGHBOR) {
                    // At x = 0.5 the two offsets give columns 0 and 1, and a match with any of the
                    // four combinations passes. The reported want is the last one tried.
                    for (double ex : {-1e-7, 1e-7}) {
                        for (double ey : {-1e-7, 1e-7}) {
                            want = sampleAt(level, band, int64_t(std::floor(x + 0.5 + ex)),
                                            int64_t(std::floor(y + 0.5 + ey)));
                            ok = ok || got == want;
                        }
                    }
                } else {
                    want = storedValue(type, kernelValue(kind, level, band, x, y));
                    // Truncation can turn a tiny difference into a whole unit: 99.9999 is stored
                    // as 99, 100.0 as 100. For floats the tolerance is relative above 1, and 1e-5
                    // below.
                    const double tolerance = isFloat ? 1e-5 * std::max(1.0, std::fabs(want)) : 1.0;
                    ok = std::fabs(got - want) <= tolerance;
                }
                if (!ok) {
                    ++failures;
                    ADD_FAILURE() << "band " << band << " col " << i << " row " << j << ": got "
                                  << got << ", want " << want;
                }
            }
        }
    }
}

} // namespace Zenvarlabs
