/*
 * Turns quantised integers back into float samples and then takes a scaled dither away, checking
 * each step against hand-computed or independently evaluated values. A dequantizer is built from
 * an inclusive rectangle, given as first column, first row, last column, last row, which fixes how
 * many samples a call handles, and from an optional pair of dither offsets. The dither table is
 * pinned by sample values, extremes and mean, because the dither test takes its expected results
 * from that same table.
 */
#include "tessara/tg2decoder/TG2Dequantizer.h"
#include "tessara/tg2decoder/TG2DitherTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Zenvarlabs;

TEST(TG2DequantizerTest, ReconstructionPoints) {
    // Columns 0 to 4 of one row make five samples, matching q and out. The offsets may be null
    // because only dequantize is called.
    const TG2Dequantizer dequantizer(ZVIPixelRect{0, 0, 4, 0}, nullptr);
    const std::vector<int32_t> q = {1, -3, 0, 100, -1};
    std::vector<float> out(5, 9.0f);
    dequantizer.dequantize(q.data(), out.data(), 2.0f);
    // For 1 at scale 2: (1 - 0.44) * 2 + 2 / 2 = 2.12. Negative values mirror this: (-3 + 0.44) *
    // 2 - 1 = -6.12.
    EXPECT_FLOAT_EQ(out[0], 2.12f);
    EXPECT_FLOAT_EQ(out[1], -6.12f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_FLOAT_EQ(out[3], 200.12f);
    EXPECT_FLOAT_EQ(out[4], -2.12f);

    // A zero scale must overwrite the results of the previous call with zeros.
    dequantizer.dequantize(q.data(), out.data(), 0.0f);
    EXPECT_EQ(out, std::vector<float>(5, 0.0f));
}

TEST(TG2DitherTableTest, KeepsTheKnownValuesAndRange) {
    const float row0[] = {-0.164586f, 0.124951f, -0.201814f, 0.185233f,
                          0.038652f,  0.142900f, 0.096097f,  -0.065617f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(tg2DitherValue(0, i), row0[i]) << i;
    }
    const float row1[] = {0.178876f, 0.144467f, 0.039238f, -0.200255f};
    const float row127[] = {-0.170580f, -0.049587f, 0.011963f, 0.203462f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tg2DitherValue(1, i), row1[i]) << i;
        EXPECT_EQ(tg2DitherValue(127, i), row127[i]) << i;
    }
    float smallest = 1.0f, largest = -1.0f;
    double sum = 0.0;
    for (int r = 0; r < kTG2DitherSize; ++r) {
        for (int c = 0; c < kTG2DitherSize; ++c) {
            const float v = tg2DitherValue(r, c);
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
            sum += v;
            // Six decimals.
            EXPECT_NEAR(v * 1e6, std::round(v * 1e6), 0.05) << r << "," << c;
        }
    }
    EXPECT_EQ(smallest, -0.249938f);
    EXPECT_EQ(largest, 0.249993f);
    EXPECT_NEAR(sum / (128.0 * 128.0), 0.0, 0.01); // no bias worth the name
    // Indices wrap at 128 in both directions: row 129 is row 1 and column 258 is column 2.
    EXPECT_EQ(tg2DitherValue(128 + 1, 256 + 2), tg2DitherValue(1, 2));
}

// The dither of sample (x, y) comes from row (y + row offset) mod 128 and
// column (x + column offset) mod 128.
TEST(TG2DequantizerTest, RemoveDitherUsesSubbandPositionAndOffsets) {
    const uint8_t offsets[2] = {3, 120}; // column, row
    // Chosen so both directions wrap: columns 123 to 126 plus 3 give 126, 127, 0, 1, and rows 5 to
    // 9 plus 120 give 125, 126, 127, 0, 1.
    const ZVIPixelRect wanted{123, 5, 126, 9};
    const TG2Dequantizer dequantizer(wanted, offsets);
    std::vector<float> samples(static_cast<std::size_t>(dequantizer.getSampleCount()), 1.0f);
    dequantizer.removeDither(samples.data(), -2.0f);
    std::size_t i = 0;
    for (int y = wanted.firstRow; y <= wanted.lastRow; ++y) {
        for (int x = wanted.firstCol; x <= wanted.lastCol; ++x, ++i) {
            EXPECT_FLOAT_EQ(samples[i],
                            1.0f - 2.0f * tg2DitherValue((y + 120) % 128, (x + 3) % 128))
                << x << "," << y;
        }
    }
}

// The vectorised loop against the one-sample formulas, to the bit, over the
// whole range of decoded integers and scales of either sign, tiny, huge and
// not finite (a zero integer stays 0 whatever the scale).
TEST(TG2DequantizerTest, EveryIntegerAndScaleMatchTheFormulaBitForBit) {
    std::vector<int32_t> q;
    for (int32_t v = -300; v <= 300; ++v) {
        q.push_back(v);
    }
    // A float cannot hold 2^24 + 1, so the last value also pins the rounding of the integer
    // conversion.
    for (int32_t v : {-65535, -32768, -32767, 32767, 32768, 65535, 1 << 24, (1 << 24) + 1}) {
        q.push_back(v);
    }
    const TG2Dequantizer dequantizer(ZVIPixelRect{0, 0, static_cast<int32_t>(q.size()) - 1, 0},
                                     nullptr);
    const float scales[] = {2.0f, 0.37f, -2.5f, 1e-30f, 3e38f, INFINITY, NAN, 0.0f};
    // Comparing bit patterns lets a NaN match itself and tells 0 from -0, neither of which a float
    // comparison does.
    const auto bits = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    for (float scale : scales) {
        std::vector<float> out(q.size(), 9.0f);
        dequantizer.dequantize(q.data(), out.data(), scale);
        for (std::size_t i = 0; i < q.size(); ++i) {
            const auto value = static_cast<float>(q[i]);
            // The zero test comes first, since 0 times an infinite or NaN scale would not give 0.
            const float expected = scale == 0.0f || q[i] == 0 ? 0.0f
                                   : q[i] > 0 ? (value - 0.44f) * scale + scale / 2.0f
                                              : (value + 0.44f) * scale - scale / 2.0f;
            ASSERT_EQ(bits(out[i]), bits(expected)) << "q " << q[i] << " scale " << scale;
        }
    }
}
