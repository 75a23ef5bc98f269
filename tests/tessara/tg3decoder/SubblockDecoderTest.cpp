#include "common/tessara/ZVTestSubblockEncoder.h"
#include "tessara/tg3decoder/TG3SubblockContexts.h"
#include "tessara/tg3decoder/TG3SubblockDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

constexpr int32_t kGuard = 0x5A5A5A5A;

// Wavelet-like content: mostly small values, some zero runs, a few large ones.
std::vector<int32_t> randomCoefficients(std::mt19937& random, int width, int height,
                                        int32_t limit) {
    std::vector<int32_t> values(static_cast<std::size_t>(width) * height);
    std::uniform_int_distribution<int32_t> any(-limit, limit);
    for (int32_t& v : values) {
        const uint32_t pick = random() % 8;
        if (pick < 3) {
            v = 0;
        } else if (pick < 6) {
            v = static_cast<int32_t>(random() % 9) - 4;
        } else {
            v = any(random);
        }
    }
    return values;
}

// What the decoder must deliver for one band: window values kept down to the
// last decoded plane, optionally moved to the middle of the open interval.
std::vector<int32_t> expectedBand(const std::vector<int32_t>& source, int width, int height,
                                  const TG3SubblockWindow& window, int lastPlane, bool midpoint) {
    std::vector<int32_t> expected(source.size(), 0);
    if (window.isEmpty() || lastPlane < 1) {
        return expected;
    }
    const uint32_t keepMask = ~((uint32_t{1} << (31 - lastPlane)) - 1);
    for (int y = window.firstRow; y <= window.lastRow && y < height; ++y) {
        for (int x = window.firstCol; x <= window.lastCol && x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            int64_t magnitude = std::llabs(int64_t{source[i]}) & keepMask;
            if (magnitude == 0) {
                continue;
            }
            if (midpoint && lastPlane < 31) {
                magnitude += (int64_t{1} << (30 - lastPlane)) - ((i % 2 == 0) ? 1 : 0);
            }
            expected[i] = static_cast<int32_t>(source[i] < 0 ? -magnitude : magnitude);
        }
    }
    return expected;
}

// The last plane the decoder reaches for a band: the encoder's last present
// plane of the run starting at the first one (0 when none is present).
int lastDecodedPlane(const ZVTestBandPlanes& planes) {
    int p = 1;
    while (p < 32 && !planes[p].present) {
        ++p;
    }
    if (p == 32) {
        return 0;
    }
    while (p + 1 < 32 && planes[p + 1].present) {
        ++p;
    }
    return p;
}

// Decodes into planes with a wider row stride and a column offset, every
// other cell holding a guard value; returns the subblock areas.
struct Decoded {
    int32_t status = 0;
    std::vector<std::vector<int32_t>> bands;
    bool guardsIntact = true;
};

Decoded decodeBands(const TG3SubblockCoding& coding, bool midpoint, TG3SubblockDecoder& decoder) {
    const int columnOffset = 3;
    const std::ptrdiff_t stride = coding.width + 5;
    std::vector<std::vector<int32_t>> planes(
        coding.bandCount,
        std::vector<int32_t>(static_cast<std::size_t>(stride) * coding.height, kGuard));
    std::vector<int32_t*> pointers;
    for (auto& p : planes) {
        pointers.push_back(p.data());
    }
    TG3CoefficientTarget target{pointers.data(), stride, columnOffset};
    Decoded result;
    result.status = decoder.decode(coding, target, midpoint);
    for (auto& p : planes) {
        std::vector<int32_t> area;
        for (int y = 0; y < coding.height; ++y) {
            for (int x = 0; x < stride; ++x) {
                const int32_t v = p[y * stride + x];
                if (x >= columnOffset && x < columnOffset + coding.width) {
                    area.push_back(v);
                } else if (v != kGuard) {
                    result.guardsIntact = false;
                }
            }
        }
        result.bands.push_back(std::move(area));
    }
    return result;
}

struct RoundTripCase {
    std::string name;
    int width;
    int height;
    int bands;
    int32_t limit;
    int subband;
    int lastPlane;     // 31 for lossless
    int firstRawPlane; // 32 for MQ only
    bool automaticRaw;
    bool randomWindow;
    bool midpoint;
};

} // namespace

// The canonical zero-coding table as T.800 Table D.1 lists it, row by row:
// (horizontal, vertical, diagonal) -> context for LL/LH and for HH; HL is LL
// with horizontal and vertical swapped.
TEST(SubblockContextsTest, ZeroCodingTableMatchesTheStandard) {
    struct Row {
        int h, v, d, ll, hh;
    };
    // HH depends on d and h+v only; LL on h, v and d.
    const Row rows[] = {
        {2, 0, 0, 8, 2}, {2, 2, 4, 8, 8}, {1, 1, 0, 7, 2}, {1, 2, 3, 7, 8}, {1, 0, 1, 6, 4},
        {1, 0, 4, 6, 8}, {1, 0, 0, 5, 1}, {0, 2, 0, 4, 2}, {0, 2, 2, 4, 7}, {0, 1, 0, 3, 1},
        {0, 1, 1, 3, 4}, {0, 0, 2, 2, 6}, {0, 0, 3, 2, 8}, {0, 0, 1, 1, 3}, {0, 0, 0, 0, 0},
        {1, 1, 1, 7, 5}, {0, 1, 2, 3, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.h << r.v << r.d);
        EXPECT_EQ(zvZeroCodingContext(TG3ZeroCodingKind::LowOrVerticalHigh, r.h, r.v, r.d), r.ll);
        EXPECT_EQ(zvZeroCodingContext(TG3ZeroCodingKind::HorizontalHigh, r.v, r.h, r.d), r.ll);
        EXPECT_EQ(zvZeroCodingContext(TG3ZeroCodingKind::BothHigh, r.h, r.v, r.d), r.hh);
    }
    const TG3ZeroCodingKind kinds[] = {
        TG3ZeroCodingKind::LowOrVerticalHigh, TG3ZeroCodingKind::LowOrVerticalHigh,
        TG3ZeroCodingKind::HorizontalHigh,    TG3ZeroCodingKind::LowOrVerticalHigh,
        TG3ZeroCodingKind::BothHigh,          TG3ZeroCodingKind::LowOrVerticalHigh,
        TG3ZeroCodingKind::HorizontalHigh,    TG3ZeroCodingKind::LowOrVerticalHigh,
        TG3ZeroCodingKind::BothHigh};
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(zvZeroCodingTable(s), kinds[s]) << s;
    }
}

// T.800 Table D.3: contexts 13 .. 9 and the prediction bit, over the
// clamped horizontal and vertical contributions.
TEST(SubblockContextsTest, SignPredictionMatchesTheStandard) {
    struct Row {
        int h, v, context, bit;
    };
    const Row rows[] = {{1, 1, 13, 0},  {1, 0, 12, 0},  {1, -1, 11, 0},
                        {0, 1, 10, 0},  {0, 0, 9, 0},   {0, -1, 10, 1},
                        {-1, 1, 11, 1}, {-1, 0, 12, 1}, {-1, -1, 13, 1}};
    for (const Row& r : rows) {
        const TG3SignPrediction p = zvSignPrediction(r.h, r.v);
        EXPECT_EQ(p.context, r.context) << r.h << " " << r.v;
        EXPECT_EQ(p.predictedBit, r.bit) << r.h << " " << r.v;
    }
    const auto initial = zvInitialContexts();
    EXPECT_EQ(initial[0].state(), 4);
    EXPECT_EQ(initial[kTG3RunLengthContext].state(), 3);
    EXPECT_EQ(initial[kTG3UniformContext].state(), 46);
    for (int c = 1; c <= 16; ++c) {
        EXPECT_EQ(initial[c].packed, 0) << c;
    }
}

// Random subblocks coded by the test encoder come back exactly (lossless) or
// as the truncation and midpoint rules say (lossy), in every band, inside
// the window only, without touching memory beside the subblock.
TEST(SubblockDecoderTest, RandomSubblocksRoundTrip) {
    const RoundTripCase cases[] = {
        {"8-bit MQ", 64, 64, 1, 255, 4, 31, 32, false, false, false},
        {"16-bit MQ, three bands", 37, 23, 3, 65535, 1, 31, 32, false, false, false},
        {"large magnitudes", 16, 16, 1, 0x7FFFFFFF, 2, 31, 32, false, false, false},
        {"raw planes only", 33, 9, 2, 65535, 3, 31, 0, false, false, false},
        {"MQ then raw", 64, 17, 1, 65535, 7, 31, 24, false, false, false},
        {"writer's raw switch", 64, 64, 1, 65535, 8, 31, 32, true, false, false},
        {"lossy with midpoint", 31, 31, 2, 65535, 0, 22, 32, false, false, true},
        {"lossy without midpoint", 31, 31, 1, 65535, 6, 20, 32, false, false, false},
        {"lossy raw with midpoint", 20, 20, 1, 65535, 5, 27, 25, false, false, true},
        {"lossless ignores midpoint", 20, 20, 1, 255, 2, 31, 32, false, false, true},
        {"windows", 64, 64, 2, 65535, 4, 31, 28, false, true, false},
        {"windows, lossy", 48, 40, 1, 255, 1, 29, 32, false, true, true},
        {"one column", 1, 64, 1, 255, 4, 31, 32, false, false, false},
        {"one row", 64, 1, 1, 255, 3, 31, 32, false, false, false},
        {"one coefficient", 1, 1, 1, 65535, 0, 31, 32, false, false, false},
    };
    std::mt19937 random(12345);
    TG3SubblockDecoder decoder;
    for (const RoundTripCase& c : cases) {
        for (int trial = 0; trial < 6; ++trial) {
            SCOPED_TRACE(c.name + " trial " + std::to_string(trial));
            ZVTestSubblockOptions options;
            options.subband = c.subband;
            options.width = static_cast<uint16_t>(c.width);
            options.height = static_cast<uint16_t>(c.height);
            options.window = {0, c.width - 1, 0, c.height - 1};
            if (c.randomWindow) {
                const int x0 = static_cast<int>(random() % c.width);
                const int y0 = static_cast<int>(random() % c.height);
                options.window = {x0, x0 + static_cast<int>(random() % (c.width - x0)), y0,
                                  y0 + static_cast<int>(random() % (c.height - y0))};
            }
            options.lastPlane = c.lastPlane;
            options.firstRawPlane = c.firstRawPlane;
            options.automaticRaw = c.automaticRaw;

            std::vector<std::vector<int32_t>> sources;
            std::vector<ZVTestBandPlanes> coded;
            for (int b = 0; b < c.bands; ++b) {
                sources.push_back(randomCoefficients(random, c.width, c.height, c.limit));
                coded.push_back(zvTestEncodeSubblockBand(sources.back().data(), options));
            }
            const std::vector<TG3CodedPlane> views = zvTestPlaneViews(coded);
            TG3SubblockCoding coding{c.subband,
                                     options.width,
                                     options.height,
                                     options.window,
                                     static_cast<uint16_t>(c.bands),
                                     views.data()};
            const Decoded decoded = decodeBands(coding, c.midpoint, decoder);
            ASSERT_EQ(decoded.status, 0);
            EXPECT_TRUE(decoded.guardsIntact);
            for (int b = 0; b < c.bands; ++b) {
                EXPECT_EQ(decoded.bands[b],
                          expectedBand(sources[b], c.width, c.height, options.window,
                                       lastDecodedPlane(coded[b]), c.midpoint))
                    << "band " << b;
            }
        }
    }
}

// Decoding stops at the first absent plane; a present plane 0 is ignored;
// bands without planes and empty windows stay zero and get no midpoint.
TEST(SubblockDecoderTest, PlaneRunsAndEmptyBands) {
    std::mt19937 random(99);
    const int size = 24;
    std::vector<int32_t> source = randomCoefficients(random, size, size, 0x1FFFFFFF);
    source[5] = 0x1FFFFFFF; // first plane 3
    ZVTestSubblockOptions options;
    options.subband = 4;
    options.width = size;
    options.height = size;
    options.window = {0, size - 1, 0, size - 1};
    options.lastPlane = 6;
    ZVTestBandPlanes planes = zvTestEncodeSubblockBand(source.data(), options);
    ASSERT_TRUE(planes[3].present && planes[6].present && !planes[2].present);

    // Planes 3, 4 and 6: only 3 and 4 count; the midpoint adds 2^26 (2^26 - 1
    // at even positions).
    ZVTestBandPlanes gap = planes;
    gap[5] = ZVTestCodedPlane{};
    // A stray plane 0 with bytes that would set the sign bit everywhere.
    ZVTestBandPlanes strayZero = planes;
    strayZero[0] = ZVTestCodedPlane{true, true, std::vector<uint8_t>(200, 0xFF)};
    const ZVTestBandPlanes empty{};

    const std::vector<ZVTestBandPlanes> bands = {gap, strayZero, empty};
    const std::vector<TG3CodedPlane> views = zvTestPlaneViews(bands);
    TG3SubblockDecoder decoder;
    const TG3SubblockCoding coding{4, size, size, options.window, 3, views.data()};
    const Decoded decoded = decodeBands(coding, true, decoder);
    ASSERT_EQ(decoded.status, 0);
    EXPECT_TRUE(decoded.guardsIntact);
    EXPECT_EQ(decoded.bands[0], expectedBand(source, size, size, options.window, 4, true));
    EXPECT_EQ(decoded.bands[1], expectedBand(source, size, size, options.window, 6, true));
    EXPECT_EQ(decoded.bands[2], std::vector<int32_t>(size * size, 0));
    EXPECT_EQ(decoded.bands[0][5], 0x18000000 + (1 << 26)); // odd position: + 2^26

    TG3SubblockCoding noWindow = coding;
    noWindow.window = TG3SubblockWindow{};
    const Decoded nothing = decodeBands(noWindow, true, decoder);
    ASSERT_EQ(nothing.status, 0);
    for (const auto& band : nothing.bands) {
        EXPECT_EQ(band, std::vector<int32_t>(size * size, 0));
    }
}

// Once a raw plane has made coefficients significant, a later MQ plane sees
// their direct neighbours only (a raw plane does not mark diagonals). The
// writer never codes MQ after raw, but the format allows it.
TEST(SubblockDecoderTest, MQAfterRawPlanes) {
    std::mt19937 random(5);
    TG3SubblockDecoder decoder;
    for (int trial = 0; trial < 10; ++trial) {
        std::vector<int32_t> source = randomCoefficients(random, 32, 32, 65535);
        ZVTestSubblockOptions options;
        options.subband = 4 + trial % 4;
        options.width = 32;
        options.height = 32;
        options.window = {0, 31, 0, 31};
        options.rawPlanes = 0x00F0F000u; // planes 12-15 and 20-23
        const std::vector<ZVTestBandPlanes> bands = {
            zvTestEncodeSubblockBand(source.data(), options)};
        const std::vector<TG3CodedPlane> views = zvTestPlaneViews(bands);
        const TG3SubblockCoding coding{options.subband, 32, 32, options.window, 1, views.data()};
        const Decoded decoded = decodeBands(coding, false, decoder);
        ASSERT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.bands[0], source) << trial;
    }
}

// A raw plane whose bytes run out reads 1-bits and stays inside its data.
// The signs follow the prediction from the west and north neighbours, worked
// out by hand: a 1 bit means "differs from the prediction".
TEST(SubblockDecoderTest, ShortRawPlaneReadsOnesAndPredictsSigns) {
    const uint8_t one = 0x80; // c0 significant and positive, c1 .. c6 zero, then 1-bits
    TG3CodedPlane planes[32];
    planes[31] = TG3CodedPlane{&one, 1, kTG3PlanePresent | kTG3PlaneRaw};
    const TG3SubblockCoding coding{0, 4, 4, {0, 3, 0, 3}, 1, planes};
    TG3SubblockDecoder decoder;
    const Decoded decoded = decodeBands(coding, false, decoder);
    ASSERT_EQ(decoded.status, 0);
    const std::vector<int32_t> expected = {1, 0, 0, 0, 0, 0, 0, -1, -1, 1, -1, 1, 1, -1, 1, -1};
    EXPECT_EQ(decoded.bands[0], expected);
}
