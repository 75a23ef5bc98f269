/*
 * Checks an integer transform of three bands in both directions, and the rule that decides whether
 * one is applied at all. Triples or whole planes are transformed in place and compared with listed
 * values or with a slower 128-bit model of the inverse. The remaining tests ask the factory for a
 * transformer, first from plain parameters, then from an image description and a band selection; a
 * null result means the bands stay as stored.
 */
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/container/TG3BandSelection.h"
#include "tessara/tg3decoder/TG3ColorTransform.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

using namespace Zenvarlabs;

namespace {

using Triple = std::array<int32_t, 3>;

// Each plane pointer is aimed at one element of the by-value copy, so the in-place transform sees
// a 1 x 1 rectangle and the caller's triple is unchanged.
Triple applyTo(const TG3ColorTransformSupport::Transformer& transformer, Triple value) {
    int32_t* planes[3] = {&value[0], &value[1], &value[2]};
    transformer.transform(planes, 1, 0, 1, 1);
    return value;
}

// floor((v + 8192) / 16384) in 128-bit arithmetic, independent of shifts.
int64_t referenceRescale(__int128 v) {
    __int128 n = v + 8192;
    __int128 q = n / 16384;
    // Division truncates toward zero, which is one too high for a negative inexact quotient. For v
    // = -8193, n is -1 and q goes from 0 to -1; for v = -8192, n is 0 and q stays 0.
    if (n % 16384 != 0 && n < 0) {
        --q;
    }
    return static_cast<int64_t>(q);
}

// The order is fixed: u needs t, v needs u, and w needs both u and v. For {76, 301, 106}, t = 182
// - 361 = -179, u = 301 - 301 = 0, v = 255 and w = -179 + 179 = 0, giving {255, 0, 0}. The last
// quotient is about -178.003, so truncating it would leave w at -1.
Triple referenceInverse(Triple yiq) {
    const __int128 x0 = yiq[0], x1 = yiq[1], x2 = yiq[2];
    const __int128 t = x2 + x0 - referenceRescale(19637 * x1);
    const __int128 u = x1 - referenceRescale(19309 * (x0 - t));
    const __int128 v = x0 - t - referenceRescale(-22640 * u);
    const __int128 w = t - referenceRescale(24279 * u - 11469 * v);
    return {static_cast<int32_t>(v + w), static_cast<int32_t>(w), static_cast<int32_t>(u + w)};
}

} // namespace

TEST(ColorTransformTest, WorkedExamples) {
    const TG3ColorTransformSupport::RGB2YIQ forward;
    const TG3ColorTransformSupport::YIQ2RGB inverse;
    struct Case {
        Triple rgb, yiq;
    };
    const Case cases[] = {
        {{100, 100, 100}, {100, 0, 0}},   {{255, 0, 0}, {76, 301, 106}},
        {{0, 255, 0}, {153, -141, -266}}, {{0, 0, 255}, {26, -160, 160}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(applyTo(forward, c.rgb), c.yiq) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
        EXPECT_EQ(applyTo(inverse, c.yiq), c.rgb) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
    }
}

// Values far beyond 16 bits: the inverse matches a 128-bit statement of the
// steps and the round trip is exact, over a rectangle inside wider planes.
TEST(ColorTransformTest, LargeValuesRoundTripExactly) {
    const TG3ColorTransformSupport::RGB2YIQ forward;
    const TG3ColorTransformSupport::YIQ2RGB inverse;
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> value(-(1 << 27), (1 << 27));
    // The rectangle covers columns 5 to 41 of 45, leaving margins on both sides where a transform
    // that overruns it would show.
    const int width = 37, height = 11, stride = 45, offset = 5;
    std::vector<std::vector<int32_t>> planes(3, std::vector<int32_t>(stride * height));
    for (auto& p : planes) {
        for (int32_t& v : p) {
            v = value(random);
        }
    }
    const auto original = planes;
    int32_t* pointers[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    forward.transform(pointers, stride, offset, width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < stride; ++x) {
            const int i = y * stride + x;
            const bool inside = x >= offset && x < offset + width;
            EXPECT_EQ(planes[0][i] == original[0][i] && planes[1][i] == original[1][i] &&
                          planes[2][i] == original[2][i],
                      !inside ||
                          (original[0][i] == original[1][i] && original[1][i] == original[2][i]))
                << "only the rectangle changes, at " << i;
            if (inside) {
                const Triple expected = {original[0][i], original[1][i], original[2][i]};
                EXPECT_EQ(referenceInverse({planes[0][i], planes[1][i], planes[2][i]}), expected);
            }
        }
    }
    inverse.transform(pointers, stride, offset, width, height);
    EXPECT_EQ(planes, original);

    // Coefficients near the int32 limits as decoded data may hold them: the
    // inverse still follows the exact arithmetic (no 32-bit overflow inside).
    std::uniform_int_distribution<int32_t> extreme(INT32_MIN / 4, INT32_MAX / 4);
    for (int i = 0; i < 2000; ++i) {
        // These triples do not come from the forward transform, so only agreement with the
        // reference is checked. Values reach about 2^29, and 19637 times that needs some 44 bits.
        const Triple yiq = {extreme(random), extreme(random), extreme(random)};
        EXPECT_EQ(applyTo(inverse, yiq), referenceInverse(yiq));
    }
}

TEST(ColorTransformTest, TransformerChoice) {
    struct Case {
        int32_t code;
        int32_t imageBands;
        bool selectionGiven;
        int32_t selected;
        bool holdsFirstThree;
        bool expected;
    };
    // Without a selection, a count of 0 and a false flag do not prevent a transformer. With one, a
    // partial selection needs holdsFirstThree, while a count equal to imageBands passes without
    // it. Two bands are too few even with the flag set.
    const Case cases[] = {
        {4, 3, false, 0, false, true},  {7, 4, false, 0, false, true},
        {10, 3, false, 0, false, true}, {13, 4, false, 0, false, true},
        {1, 3, false, 0, false, false}, {254, 3, false, 0, false, false},
        {0, 3, false, 0, false, false}, {4, 4, true, 3, false, false}, // bands 1, 2, 3
        {4, 4, true, 3, true, true},    {4, 4, true, 4, false, true},  // all bands always pass
        {4, 2, true, 1, true, false},
    };
    for (const Case& c : cases) {
        for (bool inverse : {true, false}) {
            std::unique_ptr<TG3ColorTransformSupport::Transformer> t(
                TG3ColorTransformSupport::createTransformer(c.code, inverse, c.imageBands,
                                                            c.selectionGiven, c.selected,
                                                            c.holdsFirstThree));
            ASSERT_EQ(t != nullptr, c.expected)
                << c.code << " " << c.imageBands << " " << c.selected;
            if (t) {
                const bool isInverse =
                    dynamic_cast<TG3ColorTransformSupport::YIQ2RGB*>(t.get()) != nullptr;
                EXPECT_EQ(isInverse, inverse);
            }
        }
    }
    // Both results equal the low four bits of the argument, 0xA and 0x8.
    EXPECT_EQ(zvTG3BaseColorSpace(0xCA), 10);
    EXPECT_EQ(zvTG3BaseColorSpace(0x48), 8);
}

// The image's code and a band selection: a YIQK image decoded as bands 1, 2
// and 3 is delivered as stored; with bands 0, 1 and 2 (or all) it is not.
TEST(ColorTransformTest, TransformerForAnImageAndSelection) {
    TG3ImageInfo info;
    info.numBands = 4;
    info.colorTransform = kTG3ColorTransformYIQKToCMYK;
    TG3BandSelection selection;
    selection.resize(4);
    // Captures info by reference, so the later change of colorTransform reaches the last call. The
    // selection also carries over between calls: band 0 must be selected again before band 3 is
    // dropped.
    auto made = [&](const TG3BandSelection* s) {
        std::unique_ptr<TG3ColorTransformSupport::Transformer> t(
            TG3ColorTransformSupport::createTransformer(info, true, s));
        return t != nullptr;
    };
    EXPECT_TRUE(made(nullptr));
    EXPECT_TRUE(made(&selection));
    selection.deselect(0);
    EXPECT_FALSE(made(&selection));
    selection.select(0);
    selection.deselect(3);
    EXPECT_TRUE(made(&selection));
    info.colorTransform = kTG3ColorTransformIdentity;
    EXPECT_FALSE(made(nullptr));
}
