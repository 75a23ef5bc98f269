// What the JPEG reader counts as read of a band: every pixel, whatever the
// order, size and overlap of the reads; and a record of too many odd reads
// given up (the band then never counts as read whole).
#include "formats/jpeg/JpegReadCoverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace Zenvarlabs {
namespace {

struct Rect {
    uint32_t x0, x1, y0, y1;
};

TEST(JpegReadCoverageTest, WholeOnlyOnceEveryPixelWasRead) {
    constexpr uint32_t kW = 100;
    constexpr uint32_t kH = 60;
    const struct {
        const char* name;
        std::vector<Rect> reads;
        bool whole;
    } cases[] = {
        {"nothing", {}, false},
        {"one read of all", {{0, kW, 0, kH}}, true},
        {"reads past the band, clipped", {{0, 500, 0, 30}, {0, 500, 30, 900}}, true},
        {"strips down", {{0, kW, 0, 20}, {0, kW, 20, 40}, {0, kW, 40, kH}}, true},
        {"strips, one row missing", {{0, kW, 0, 20}, {0, kW, 21, kH}}, false},
        {"columns", {{0, 30, 0, kH}, {30, 64, 0, kH}, {64, kW, 0, kH}}, true},
        {"columns, one column missing", {{0, 30, 0, kH}, {31, kW, 0, kH}}, false},
        {"blocks shuffled",
         {{50, kW, 30, kH}, {0, 50, 0, 30}, {0, 50, 30, kH}, {50, kW, 0, 30}},
         true},
        {"blocks, the last missing", {{50, kW, 30, kH}, {0, 50, 0, 30}, {0, 50, 30, kH}}, false},
        {"overlapping odd reads",
         {{10, 70, 5, 50},
          {0, 20, 0, 40},
          {60, kW, 0, 55},
          {0, 65, 45, kH},
          {0, 15, 35, 50},
          {15, 61, 0, 6},
          {64, kW, 50, kH}},
         true},
        {"overlapping odd reads, a pixel missing",
         {{10, 70, 5, 50},
          {0, 20, 0, 40},
          {60, kW, 0, 55},
          {0, 64, 45, kH},
          {0, 15, 35, 50},
          {15, 61, 0, 6},
          {64, kW, 50, 59},
          {65, kW, 59, kH}},
         false},
        {"empty reads", {{10, 10, 0, kH}, {0, kW, 5, 5}, {kW, 200, 0, kH}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JpegReadCoverage covered;
        covered.reset(kW, kH);
        // Pixel by pixel, after every read.
        std::vector<bool> read(std::size_t{kW} * kH, false);
        for (const Rect& r : c.reads) {
            covered.add(r.x0, r.x1, r.y0, r.y1);
            for (uint32_t y = r.y0; y < std::min(r.y1, kH); ++y) {
                for (uint32_t x = r.x0; x < std::min(r.x1, kW); ++x) {
                    read[std::size_t{y} * kW + x] = true;
                }
            }
            EXPECT_EQ(covered.whole(), std::find(read.begin(), read.end(), false) == read.end());
        }
        EXPECT_EQ(covered.whole(), c.whole);
        covered.reset(kW, kH);
        EXPECT_FALSE(covered.whole());
        EXPECT_FALSE(covered.touched());
    }
}

// Single pixels in a checkerboard leave a run for every other pixel: past
// the bound the record is given up, and filling the gaps then does not make
// the band whole.
TEST(JpegReadCoverageTest, ARecordPastItsBoundIsGivenUp) {
    constexpr uint32_t kSide = 128;
    JpegReadCoverage covered;
    covered.reset(kSide, kSide);
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = y % 2; x < kSide; x += 2) {
            covered.add(x, x + 1, y, y + 1);
        }
    }
    for (uint32_t y = 0; y < kSide; ++y) {
        covered.add(0, kSide, y, y + 1);
    }
    EXPECT_FALSE(covered.whole());
    EXPECT_TRUE(covered.touched());
    // Below the bound the same pixels make it whole.
    covered.reset(kSide, 8);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = y % 2; x < kSide; x += 2) {
            covered.add(x, x + 1, y, y + 1);
        }
    }
    EXPECT_FALSE(covered.whole());
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 1 - y % 2; x < kSide; x += 2) {
            covered.add(x, x + 1, y, y + 1);
        }
    }
    EXPECT_TRUE(covered.whole());
}

} // namespace
} // namespace Zenvarlabs
