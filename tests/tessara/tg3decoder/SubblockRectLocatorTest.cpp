#include "TG3DecoderTestImages.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3SubblockRectLocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Zenvarlabs;

namespace {

struct Range {
    int32_t first;
    int32_t last;
    bool operator==(const Range&) const = default;
};

// One level of 5/3 synthesis on m samples (low-pass at even positions,
// high-pass at odd ones, mirrored at the ends), without rounding, so that a
// coefficient reaches an output exactly when its filter weight is not zero.
std::vector<double> synthesise(std::vector<double> x) {
    const int m = static_cast<int>(x.size());
    if (m < 2) {
        return x;
    }
    auto at = [&](int i) {
        if (i < 0) {
            i = -i;
        }
        if (i >= m) {
            i = 2 * (m - 1) - i;
        }
        return x[i];
    };
    for (int i = 0; i < m; i += 2) {
        x[i] -= (at(i - 1) + at(i + 1)) / 4;
    }
    for (int i = 1; i < m; i += 2) {
        x[i] += (at(i - 1) + at(i + 1)) / 2;
    }
    return x;
}

// The coefficients of one kind (low or high) whose synthesis reaches an
// output in [first, last] of a line of m samples.
Range support(int m, Range outputs, bool high) {
    Range found{0, -1};
    bool any = false;
    for (int k = high ? 1 : 0; k < m; k += 2) {
        std::vector<double> impulse(m, 0.0);
        impulse[k] = 1.0;
        const std::vector<double> out = synthesise(impulse);
        bool reaches = false;
        for (int i = outputs.first; i <= outputs.last; ++i) {
            reaches = reaches || std::fabs(out[i]) > 1e-12;
        }
        if (reaches) {
            if (!any) {
                found.first = k / 2;
            }
            found.last = k / 2;
            any = true;
        }
    }
    return found;
}

Range columnsOf(const ZVIPixelRect& r) {
    return {r.firstCol, r.lastCol};
}

Range rowsOf(const ZVIPixelRect& r) {
    return {r.firstRow, r.lastRow};
}

} // namespace

// Every scene column range of several widths: the subband rectangles equal
// the true synthesis support, level after level (the low-pass footprint of
// one level is the scene of the next coarser).
TEST(SubblockRectLocatorTest, RectanglesAreTheSynthesisSupport) {
    for (int width : {1, 2, 3, 4, 5, 8, 11, 16, 23}) {
        const int height = 7;
        const uint8_t levels = 3;
        const TG3ImageInfo info = zvTestImageInfo(width, height, 4, levels);
        TG3SubblockRectLocator locator(info);
        for (int x0 = 0; x0 < width; ++x0) {
            for (int x1 = x0; x1 < width; ++x1) {
                SCOPED_TRACE(testing::Message()
                             << "width " << width << " columns " << x0 << ".." << x1);
                ASSERT_EQ(locator.setScene({x0, 2, x1, 4}, 0, levels), 0);
                Range columns{x0, x1};
                Range rows{2, 4};
                int w = width;
                int h = height;
                for (int k = levels; k >= 1; --k) {
                    const Range highCols = support(w, columns, true);
                    const Range lowCols = support(w, columns, false);
                    const Range highRows = support(h, rows, true);
                    const Range lowRows = support(h, rows, false);
                    if (highCols.last >= highCols.first && highRows.last >= highRows.first) {
                        EXPECT_EQ(columnsOf(locator.getSubbandRect(4 * k)), highCols) << k;
                        EXPECT_EQ(rowsOf(locator.getSubbandRect(4 * k)), highRows) << k;
                    }
                    EXPECT_EQ(columnsOf(locator.getSubbandRect(4 * k - 3)), lowCols) << k;
                    EXPECT_EQ(rowsOf(locator.getSubbandRect(4 * k - 3)), lowRows) << k;
                    if (highCols.last >= highCols.first) {
                        EXPECT_EQ(columnsOf(locator.getSubbandRect(4 * k - 2)), highCols) << k;
                    }
                    EXPECT_EQ(columnsOf(locator.getSubbandRect(4 * k - 1)), lowCols) << k;
                    columns = lowCols;
                    rows = lowRows;
                    w = (w + 1) / 2;
                    h = (h + 1) / 2;
                }
                EXPECT_EQ(locator.getSubbandRect(0), locator.getSubbandRect(1));
            }
        }
    }
}

TEST(SubblockRectLocatorTest, WholeImageCoversEverySubblock) {
    const TG3ImageInfo info = zvTestImageInfo(300, 170, 32, 4);
    TG3SubblockRectLocator locator(info);
    ASSERT_EQ(locator.setScene({0, 0, 299, 169}, 0, 4), 0);
    for (int s = 0; s < info.getSubbandCount(); ++s) {
        const TG3Subband& band = info.getSubband(s);
        for (int64_t i = 0; i < int64_t{band.subblockRows} * band.subblockColumns; ++i) {
            EXPECT_TRUE(locator.intersects(s, i)) << s << " " << i;
            EXPECT_FALSE(locator.intersectsPartly(s, i)) << s << " " << i;
            EXPECT_EQ(locator.coverage(s, i), 1.0f) << s << " " << i;
            EXPECT_FALSE(locator.isExcluded(s, i));
        }
    }
}

// A small scene in the middle of a 256 x 256 image with 16 x 16 subblocks:
// partial coverage is the overlap's share of the subblock, and the level
// range filters subbands by depth.
TEST(SubblockRectLocatorTest, PartialCoverageAndLevelFilter) {
    const TG3ImageInfo info = zvTestImageInfo(256, 256, 16, 2);
    TG3SubblockRectLocator locator(info);
    ASSERT_EQ(locator.setScene({100, 40, 100, 40}, 0, 2), 0);
    // Finest level (subbands 5-8, 128 x 128): one pixel at (100, 40) needs
    // low-pass columns 50..50 and high-pass 49..50.
    EXPECT_EQ(locator.getSubbandRect(5), (ZVIPixelRect{50, 20, 50, 20}));
    EXPECT_EQ(locator.getSubbandRect(8), (ZVIPixelRect{49, 19, 50, 20}));
    const int64_t block = info.getSubblockIndex(8, 20 / 16, 49 / 16); // subblock row 1, column 3
    EXPECT_TRUE(locator.intersects(8, block));
    EXPECT_TRUE(locator.intersectsPartly(8, block));
    EXPECT_FLOAT_EQ(locator.coverage(8, block), 4.0f / 256.0f);
    EXPECT_FALSE(locator.intersects(8, info.getSubblockIndex(8, 0, 0)));
    EXPECT_EQ(locator.coverage(8, info.getSubblockIndex(8, 0, 0)), 0.0f);

    // From level 1 on, the finest level's subbands are not needed.
    ASSERT_EQ(locator.setScene({50, 20, 50, 20}, 1, 2), 0);
    for (int s = 5; s <= 8; ++s) {
        EXPECT_FALSE(locator.intersects(s, block)) << s;
    }
    // Level 2 footprint of (50, 20): column 25, row 10, in subblock (0, 1).
    EXPECT_TRUE(locator.intersects(0, info.getSubblockIndex(0, 0, 1)));
    EXPECT_FALSE(locator.intersects(0, info.getSubblockIndex(0, 0, 0)));
    // Levels 0 to 1: only the finest level.
    ASSERT_EQ(locator.setScene({0, 0, 255, 255}, 0, 1), 0);
    EXPECT_TRUE(locator.intersects(6, 0));
    EXPECT_FALSE(locator.intersects(2, 0));
    EXPECT_FALSE(locator.intersects(0, 0));
}

TEST(SubblockRectLocatorTest, RefusedScenes) {
    const TG3ImageInfo info = zvTestImageInfo(64, 48, 16, 2);
    TG3SubblockRectLocator locator(info);
    EXPECT_EQ(locator.setScene({-1, 0, 10, 10}, 0, 2), 2009);
    EXPECT_EQ(locator.setScene({0, 0, 64, 10}, 0, 2), 2009); // beyond the right edge
    EXPECT_EQ(locator.setScene({0, 0, 32, 10}, 1, 2), 2009); // level 1 is 32 wide
    EXPECT_EQ(locator.setScene({0, 0, 10, 10}, 0, 3), 2009); // only 2 levels
    EXPECT_EQ(locator.getSubbandRect(4), (ZVIPixelRect{0, 1, -1, 0}));
}

TEST(SubblockRectLocatorTest, CopyWindowCopiesTheRectangleOfEachBand) {
    const TG3ImageInfo info = zvTestImageInfo(20, 20, 8, 0); // subblock 0 is 8 x 8
    TG3SubblockRectLocator locator(info);
    std::vector<int32_t> source0(64), source1(64), target0(64, -1), target1(64, -1);
    for (int i = 0; i < 64; ++i) {
        source0[i] = i;
        source1[i] = 100 + i;
    }
    const int32_t* sources[] = {source0.data(), source1.data()};
    int32_t* targets[] = {target0.data(), target1.data()};
    locator.copyWindow(0, 0, targets, sources, 2, 4, 5, 6, 2);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x <= 4 && y >= 5 && y <= 6;
            EXPECT_EQ(target0[y * 8 + x], inside ? y * 8 + x : -1);
            EXPECT_EQ(target1[y * 8 + x], inside ? 100 + y * 8 + x : -1);
        }
    }
}
