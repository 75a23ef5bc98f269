/*
 * Checks the resampling kernels sample by sample against a slow reference that works out each
 * destination value from its own source position. The typed tests fill buffers from a seeded
 * generator, run a resampler obtained from the factory, and compare the results exactly,
 * floating-point types included, so the reference has to round as the kernels do. The remaining
 * tests use tiny buffers, mostly one row through a shared helper, where the expected numbers can
 * be worked out by hand. Source and destination rectangles are inclusive at both ends, and
 * positions count from the source rectangle's corner, not the buffer's.
 */
#include "filters/resample/ZVIResampler.h"

#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Left undefined on purpose of safety at compile time: a sample type without a specialization
// below does not build.
template <typename T>
struct TypeOf;
#define ZV_TYPE_OF(T, code)                                                                        \
    template <>                                                                                    \
    struct TypeOf<T> {                                                                             \
        static constexpr ZVIDataType value = code;                                                 \
    };
ZV_TYPE_OF(uint8_t, ZVI_DATATYPE_UINT8)
ZV_TYPE_OF(int8_t, ZVI_DATATYPE_SINT8)
ZV_TYPE_OF(uint16_t, ZVI_DATATYPE_UINT16)
ZV_TYPE_OF(int16_t, ZVI_DATATYPE_SINT16)
ZV_TYPE_OF(uint32_t, ZVI_DATATYPE_UINT32)
ZV_TYPE_OF(int32_t, ZVI_DATATYPE_SINT32)
ZV_TYPE_OF(float, ZVI_DATATYPE_FLOAT32)
ZV_TYPE_OF(double, ZVI_DATATYPE_FLOAT64)
#undef ZV_TYPE_OF

template <typename T>
std::unique_ptr<ZVISceneBuffer> makeBuffer(uint16_t bands, uint32_t cols, uint32_t rows) {
    // A count other than 1 gets the RGB colour space, including the two-band buffers used below.
    const ZVIPixel props(bands == 1 ? ZVI_COLORSPACE_GRAY : ZVI_COLORSPACE_RGB, bands,
                         TypeOf<T>::value);
    return std::make_unique<ZVISceneBuffer>(props, cols, rows, nullptr);
}

// The column comes before the row. The reference is writable even though the buffer is const, and
// T must be the buffer's own sample type.
template <typename T>
T& at(const ZVISceneBuffer& buffer, uint32_t col, uint32_t row, uint16_t band) {
    return *static_cast<T*>(buffer.getSampleAddress(col, row, band));
}

template <typename T>
void fillRandom(const ZVISceneBuffer& buffer, std::mt19937* rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The range is computed in double, since the 32-bit signed span of 4294967295 would overflow
    // in its own type. Floating-point types use -100 to 100 instead of their full range, which
    // keeps the kernels' sums finite.
    const double lo = std::is_floating_point_v<T> ? -100.0 : double(std::numeric_limits<T>::min());
    const double hi = std::is_floating_point_v<T> ? 100.0 : double(std::numeric_limits<T>::max());
    for (uint16_t b = 0; b < buffer.getNumBands(); ++b) {
        for (uint32_t r = 0; r < buffer.getNumRows(); ++r) {
            for (uint32_t c = 0; c < buffer.getNumCols(); ++c) {
                at<T>(buffer, c, r, b) = static_cast<T>(lo + unit(*rng) * (hi - lo));
            }
        }
    }
}

// Interpolates between p1 and p2, with p0 and p3 shaping the curve. At w = 0 the result is p1 and
// at w = 1 it is p2. Outside samples can push it past both: 0, 255, 255, 0 at w = 0.5 gives
// 318.75.
double cubic(double p0, double p1, double p2, double p3, double w) {
    return (((p1 - p0 - p2 + p3) * w + (2 * (p0 - p1) + p2 - p3)) * w + (p2 - p0)) * w + p1;
}

struct Geometry {
    double xStart, yStart, xStep, yStep;
    bool centred;
};

// The plain reference: every destination sample from its own source
// position, with rows and columns clamped to the source rectangle.
template <typename T>
T referenceSample(int kind, const ZVISceneBuffer& src, const ZVIPixelRect& rect, uint16_t band,
                  double p, double t) {
    const int64_t width = rect.lastCol - rect.firstCol + 1;
    const int64_t height = rect.lastRow - rect.firstRow + 1;
    auto s = [&](int64_t row, int64_t col) {
        // Clamping is relative to the rectangle, so samples of the buffer that lie outside it
        // never enter a result.
        row = std::clamp<int64_t>(row, 0, height - 1);
        col = std::clamp<int64_t>(col, 0, width - 1);
        return double(
            at<T>(src, uint32_t(rect.firstCol + col), uint32_t(rect.firstRow + row), band));
    };
    if (kind == ZVI_RESAMPLER_NEAREST_NEIGHBOR) {
        // Adding 0.5 before the floor sends halves upwards: 0.5 picks row 1 and -0.5 picks row 0.
        const int64_t r = std::min<int64_t>(height, int64_t(std::floor(t + 0.5)));
        return static_cast<T>(s(r, int64_t(std::floor(p + 0.5))));
    }
    // The cap is height, not height - 1, so that even the bicubic row r - 1 lands on the last row.
    // All rows read are then equal, and a v above 1 has no effect because it multiplies zero
    // differences.
    const int64_t r = std::min<int64_t>(height, int64_t(std::floor(t)));
    const double v = t - double(r);
    const int64_t k = int64_t(std::floor(p));
    // Floor keeps the fraction in 0 to 1 for negative positions as well: -0.25 gives k = -1 and f
    // = 0.75, and both bilinear columns then clamp to column 0.
    const double f = p - std::floor(p);
    if (kind == ZVI_RESAMPLER_BILINEAR) {
        // Columns are blended first, then the two row results. The order matters for the exact
        // comparison, as another order could round differently.
        const double g = s(r, k) + (s(r, k + 1) - s(r, k)) * f;
        const double h = s(r + 1, k) + (s(r + 1, k + 1) - s(r + 1, k)) * f;
        return static_cast<T>(g + (h - g) * v);
    }
    double rows[4];
    for (int i = 0; i < 4; ++i) {
        // The four rows run from r - 1 to r + 2, matching the columns k - 1 to k + 2.
        const int64_t row = r - 1 + i;
        rows[i] = cubic(s(row, k - 1), s(row, k), s(row, k + 1), s(row, k + 2), f);
    }
    double value = cubic(rows[0], rows[1], rows[2], rows[3], v);
    const double hi = double(std::numeric_limits<T>::max());
    // lowest() is needed here: for floating-point types min() is the smallest positive normal
    // value, which would cut off negative results.
    const double lo = double(std::numeric_limits<T>::lowest());
    // The limits are applied before the cast, because converting an out-of-range double to an
    // integer is undefined. A NaN fails both comparisons and passes through unchanged.
    value = value >= hi ? hi : value < lo ? lo : value;
    return static_cast<T>(value);
}

template <typename T>
class ResamplerTyped : public ::testing::Test {};
using AllTypes =
    ::testing::Types<uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, float, double>;
TYPED_TEST_SUITE(ResamplerTyped, AllTypes);

// Covers both the values inside the destination rectangle and the untouched border around it.
TYPED_TEST(ResamplerTyped, EveryKernelMatchesThePlainReference) {
    using T = TypeParam;
    std::mt19937 rng(5);
    auto source = makeBuffer<T>(2, 9, 7);
    fillRandom<T>(*source, &rng);
    // The rectangle leaves random samples on its outer sides, so a kernel that clamps to the
    // buffer instead of the rectangle gives different values.
    const ZVIPixelRect sourceRect{1, 2, 6, 5}; // 6 x 4 inside the buffer
    const ZVIPixelRect destRect{1, 1, 9, 6};   // 9 x 6 inside the buffer
    // The steps lie below, at and above 1, and some starts are negative, so positions fall before
    // and beyond the source rectangle as well as inside it.
    const Geometry geometries[] = {
        {0, 0, 1, 1, false}, {0.25, -0.5, 0.5, 0.5, false}, {-1.5, 1, 0.7, 1.3, true},
        {0, 0, 2, 2, true},  {2.6, 0.4, 0.3, 0.3, false},   {-3, -3, 1.5, 0.25, true},
    };
    for (int kind = 1; kind <= 3; ++kind) {
        std::unique_ptr<ZVIResampler> resampler;
        for (const Geometry& g : geometries) {
            resampler.reset(zvCreateResampler(TypeOf<T>::value, kind, g.centred));
            ASSERT_NE(nullptr, resampler);
            auto dest = makeBuffer<T>(2, 11, 8);
            for (uint16_t b = 0; b < 2; ++b) {
                for (uint32_t r = 0; r < 8; ++r) {
                    for (uint32_t c = 0; c < 11; ++c) {
                        // The value 7 marks samples that must not be written; those outside the
                        // destination rectangle have to keep it in both bands.
                        at<T>(*dest, c, r, b) = T(7);
                    }
                }
            }
            resampler->resample(*dest, destRect, *source, sourceRect, g.xStart, g.yStart, g.xStep,
                                g.yStep);
            // Centring moves the first position to the middle of the source span one destination
            // pixel covers: start 0 with step 2 gives 0.5, and with step 0.5 gives -0.25.
            const double x0 = g.centred ? g.xStart + (g.xStep - 1) / 2 : g.xStart;
            const double y0 = g.centred ? g.yStart + (g.yStep - 1) / 2 : g.yStart;
            for (uint16_t b = 0; b < 2; ++b) {
                double t = y0;
                for (int32_t j = 0; j < 8; ++j) {
                    const bool rowInside = j >= destRect.firstRow && j <= destRect.lastRow;
                    double p = x0;
                    for (int32_t i = 0; i < 11; ++i) {
                        const bool inside =
                            rowInside && i >= destRect.firstCol && i <= destRect.lastCol;
                        const T expected =
                            inside ? referenceSample<T>(kind, *source, sourceRect, b, p, t) : T(7);
                        EXPECT_EQ(expected, at<T>(*dest, i, j, b))
                            << "kind " << kind << " step " << g.xStep << " band " << b << " at "
                            << i << "," << j;
                        // The position advances only inside the rectangle, so its first column
                        // gets exactly x0. It is summed step by step because multiplying the step
                        // by an index could round differently.
                        if (inside) {
                            p += g.xStep;
                        }
                    }
                    if (rowInside) {
                        t += g.yStep;
                    }
                }
            }
        }
    }
}

// Reading across the seam of two stacked buffers must give the same samples as reading one buffer
// with the same rows.
TYPED_TEST(ResamplerTyped, SplitSourceEqualsOneBuffer) {
    using T = TypeParam;
    std::mt19937 rng(9);
    auto whole = makeBuffer<T>(1, 6, 8);
    fillRandom<T>(*whole, &rng);
    auto top = makeBuffer<T>(1, 6, 3);
    auto bottom = makeBuffer<T>(1, 6, 5);
    for (uint32_t r = 0; r < 8; ++r) {
        for (uint32_t c = 0; c < 6; ++c) {
            // Rows 0 to 2 go to the top buffer, and rows 3 to 7 become rows 0 to 4 of the bottom
            // one.
            at<T>(r < 3 ? *top : *bottom, c, r < 3 ? r : r - 3, 0) = at<T>(*whole, c, r, 0);
        }
    }
    // The rows are numbered over both parts together: 1 and 2 lie in the top buffer, 3 to 7 in the
    // bottom one.
    const ZVIPixelRect sourceRect{0, 1, 5, 7};
    const ZVIPixelRect destRect{0, 0, 9, 12};
    // Kind 3 reads four rows per sample, the widest reach of the three, so destination rows near
    // the seam mix samples from both buffers.
    std::unique_ptr<ZVIResampler> resampler(zvCreateResampler(TypeOf<T>::value, 3, true));
    auto one = makeBuffer<T>(1, 10, 13);
    auto two = makeBuffer<T>(1, 10, 13);
    resampler->resample(*one, destRect, *whole, sourceRect, 0.1, -0.2, 0.6, 0.55);
    resampler->resampleSplit(*two, destRect, *top, *bottom, sourceRect, 0.1, -0.2, 0.6, 0.55);
    for (uint32_t r = 0; r < 13; ++r) {
        for (uint32_t c = 0; c < 10; ++c) {
            EXPECT_EQ(at<T>(*one, c, r, 0), at<T>(*two, c, r, 0)) << c << "," << r;
        }
    }
}

// Runs one row through a resampler and returns it as doubles. With a vertical start of 0 and step
// of 1, centring adds no vertical offset, so the result depends on the horizontal positions alone.
std::vector<double> resampleRow(ZVIDataType type, int kind, bool centred,
                                const std::vector<double>& row, uint32_t outWidth, double xStart,
                                double xStep) {
    const ZVIPixel props(ZVI_COLORSPACE_GRAY, 1, type);
    ZVISceneBuffer source(props, uint32_t(row.size()), 1, nullptr);
    for (uint32_t c = 0; c < row.size(); ++c) {
        source.getPixelProps().getSample(0);
        // The visitor hands over a value of the sample type, and only its type is used, to choose
        // the cast for the write.
        zvVisitDataType(type, [&](auto zero) {
            *static_cast<decltype(zero)*>(source.getSampleAddress(c, 0, 0)) =
                static_cast<decltype(zero)>(row[c]);
        });
    }
    ZVISceneBuffer dest(props, outWidth, 1, nullptr);
    std::unique_ptr<ZVIResampler> resampler(zvCreateResampler(type, kind, centred));
    resampler->resample(dest, {0, 0, int32_t(outWidth) - 1, 0}, source,
                        {0, 0, int32_t(row.size()) - 1, 0}, xStart, 0, xStep, 1);
    std::vector<double> out;
    for (uint32_t c = 0; c < outWidth; ++c) {
        zvVisitDataType(type, [&](auto zero) {
            out.push_back(double(*static_cast<decltype(zero)*>(dest.getSampleAddress(c, 0, 0))));
        });
    }
    return out;
}

TEST(Resampler, HandComputedRows) {
    // Centred step 2: pixel 0 samples 0.5, the mean of columns 0 and 1.
    EXPECT_EQ((std::vector<double>{15, 35}),
              resampleRow(ZVI_DATATYPE_UINT8, 2, true, {10, 20, 30, 40}, 2, 0, 2));
    // Centred step 0.5: pixel 0 samples -0.25, clamped to column 0.
    EXPECT_EQ(10, resampleRow(ZVI_DATATYPE_UINT8, 2, true, {10, 20}, 4, 0, 0.5)[0]);
    // Bicubic overshoot clamps to the type's range; in-range results truncate.
    EXPECT_EQ((std::vector<double>{255}),
              resampleRow(ZVI_DATATYPE_UINT8, 3, false, {0, 255, 255, 0}, 1, 1.5, 1));
    // The row before reaches 318.75 at its midpoint and is cut to 255; this one dips to -63.75 and
    // is cut to 0.
    EXPECT_EQ((std::vector<double>{0}),
              resampleRow(ZVI_DATATYPE_UINT8, 3, false, {255, 0, 0, 255}, 1, 1.5, 1));
    // The midpoint is 127.5, which the cast truncates to 127 instead of rounding up.
    EXPECT_EQ((std::vector<double>{127}),
              resampleRow(ZVI_DATATYPE_UINT8, 3, false, {0, 0, 255, 255}, 1, 1.5, 1));
    // Float data keeps negative values and zero.
    const std::vector<double> floats =
        resampleRow(ZVI_DATATYPE_FLOAT32, 3, false, {-2, 0, 0, -2}, 4, 0, 1);
    // Start 0 and step 1 land on whole columns, where the fraction is 0 and the cubic returns the
    // source sample itself.
    EXPECT_EQ((std::vector<double>{-2, 0, 0, -2}), floats);
    // A one-pixel source repeats its value for every kernel.
    for (int kind = 1; kind <= 3; ++kind) {
        // Positions -0.7, -0.1 and 0.5 all clamp to the only column, and each kernel returns the
        // common value when its inputs are equal.
        EXPECT_EQ((std::vector<double>{9, 9, 9}),
                  resampleRow(ZVI_DATATYPE_SINT16, kind, false, {9}, 3, -0.7, 0.6));
    }
}

TEST(Resampler, BicubicPropagatesNaNForFloats) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (ZVIDataType type : {ZVI_DATATYPE_FLOAT32, ZVI_DATATYPE_FLOAT64}) {
        const std::vector<double> out =
            resampleRow(type, 3, false, {1, nan, 1, 1, 1, 1, 1}, 7, 0, 1);
        // The fraction is 0 here, yet the NaN still spreads, since zero times NaN is NaN. Output 2
        // reads columns 1 to 4 and so meets it; output 5 starts at column 4 and does not.
        EXPECT_TRUE(std::isnan(out[1])) << type;
        EXPECT_TRUE(std::isnan(out[2])) << type; // neighbours reach the NaN too
        EXPECT_EQ(1.0, out[5]) << type;
    }
}

TEST(Resampler, BicubicNaNBecomesTheNoDataValueForIntegers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ZVIPixel props(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16);
    ZVISceneBuffer source(props, 3, 1, nullptr);
    ZVISceneBuffer dest(props, 2, 1, nullptr);
    std::unique_ptr<ZVIResampler> bicubic(zvCreateResampler(ZVI_DATATYPE_UINT16, 3, false));
    bicubic->setNoDataValue(17);
    // The start position is NaN and stays NaN after each step, so both outputs are affected. The
    // source needs no values, because a NaN fraction makes the result NaN whatever the samples
    // are.
    bicubic->resample(dest, {0, 0, 1, 0}, source, {0, 0, 2, 0}, nan, 0, 1, 1);
    EXPECT_EQ(17, *static_cast<uint16_t*>(dest.getSampleAddress(0, 0, 0)));
    EXPECT_EQ(17, *static_cast<uint16_t*>(dest.getSampleAddress(1, 0, 0)));
}

TEST(Resampler, NearestPicksTheRowByRounding) {
    const ZVIPixel props(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
    ZVISceneBuffer source(props, 1, 3, nullptr);
    for (uint32_t r = 0; r < 3; ++r) {
        *static_cast<uint8_t*>(source.getSampleAddress(0, r, 0)) = uint8_t(10 * (r + 1));
    }
    // 0.4 + 0.5 floors to row 0, which holds 10; 0.6 + 0.5 floors to row 1, which holds 20.
    for (const auto& [yStart, expected] : {std::pair{0.4, 10}, std::pair{0.6, 20}}) {
        ZVISceneBuffer dest(props, 1, 1, nullptr);
        std::unique_ptr<ZVIResampler> nearest(zvCreateResampler(ZVI_DATATYPE_UINT8, 1, false));
        nearest->resample(dest, {0, 0, 0, 0}, source, {0, 0, 0, 2}, 0, yStart, 1, 1);
        EXPECT_EQ(expected, *static_cast<uint8_t*>(dest.getSampleAddress(0, 0, 0))) << yStart;
    }
}

TEST(Resampler, FactoryAndSourceScenes) {
    // Kinds run from 1 to 3; a kind on either side, or a missing data type, yields a null pointer
    // instead of a resampler.
    EXPECT_EQ(nullptr, zvCreateResampler(ZVI_DATATYPE_UINT8, 0, false));
    EXPECT_EQ(nullptr, zvCreateResampler(ZVI_DATATYPE_UINT8, 4, false));
    EXPECT_EQ(nullptr, zvCreateResampler(ZVI_DATATYPE_NONE, 1, false));
    // First and last offset read around the base sample, by kind: nearest reads one sample,
    // bilinear also the next, bicubic from one before to two after.
    const int32_t supports[3][2] = {{0, 0}, {0, 1}, {-1, 2}};
    for (int kind = 1; kind <= 3; ++kind) {
        std::unique_ptr<ZVIResampler> r(zvCreateResampler(ZVI_DATATYPE_FLOAT64, kind, true));
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(supports[kind - 1][0], r->getSupportBefore());
        EXPECT_EQ(supports[kind - 1][1], r->getSupportAfter());
        EXPECT_TRUE(r->isCentred());
    }
    std::unique_ptr<ZVIResampler> bicubic(zvCreateResampler(ZVI_DATATYPE_UINT8, 3, false));
    // Columns 2.5 to 12.5 touch pixels 2 to 12, and the support widens them to 1 to 14, a width of
    // 14. Rows 3 to 8.2 touch 3 to 8 and become 2 to 10, a height of 9. The scale is kept.
    EXPECT_EQ(ZVIScene(1, 2, 14, 9, 0.5), bicubic->getSourceScene(ZVIScene(2.5, 3, 10, 5.2, 0.5)));
}

} // namespace
