/*
 * Tests the watermark filter's placement, pixels, set-up checks and error handling. The pixel
 * tests build an input and a watermark reader, join them in a filter, read the result in strips
 * through readSceneValues and compare it with values worked out one pixel at a time. Most of those
 * values come from expectedValue, which relies on the memory reader's pattern being a known
 * function of band, column and row. The readers also report whether a decode is still open, which
 * shows that the filter ends both reads after success and after failure.
 */
#include "filters/watermark/ZVIWatermarkFilter.h"

#include "common/ZVTestMemoryReader.h"
#include "core/ZVIRef.h"
#include "filters/watermark/FilterSceneReader.h"
#include "formats/pattern/ZVIPatternImageReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace Zenvarlabs;
using filtertest::readSceneValues;
using filtertest::SceneValues;

namespace {

const ZVIPixel kGray8(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
const ZVIPixel kRgb8(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);

// The range reaches down to 0.25 so that the same readers serve the scenes at magnification 0.5.
ZVIRef<ZVTestMemoryReader> memoryReader(const ZVIPixel& props, uint32_t width, uint32_t height) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::create(props, width, height));
    reader->setMagnificationRange(0.25, 1.0, true);
    return reader;
}

// Halves go up, also below zero: 1.5 gives 2 and -2.5 gives -2, where std::round would give -3.
int64_t nearest(double v) {
    return static_cast<int64_t>(std::floor(v + 0.5));
}

// What the filter must deliver: the input's pattern, overwritten inside the
// watermark's rectangle by the watermark's pattern unless the watermark
// pixel equals its no-data pixel.
double expectedValue(uint16_t band, uint32_t col, uint32_t row, double magnification, int64_t x,
                     int64_t y, uint32_t wmWidth, uint32_t wmHeight, const ZVIPixel* noData,
                     uint16_t bands) {
    // Maps a magnified pixel back to the full-size pixel it is taken from, rounding down: at 0.5,
    // column 3 comes from column 6. It serves both images, since both readers carry the same
    // pattern, each counted from its own corner.
    auto source = [&](uint32_t c, uint32_t r, uint16_t b) {
        return static_cast<double>(
            ZVTestMemoryReader::patternByte(b, static_cast<uint32_t>(std::floor(c / magnification)),
                                            static_cast<uint32_t>(std::floor(r / magnification))));
    };
    // The corner is rounded to the nearest pixel but the size is rounded up. A 21 x 13 watermark
    // at (74, 62) and magnification 0.5 starts at (37, 31) and is 11 x 7, so it covers columns 37
    // to 47 and rows 31 to 37.
    const int64_t ox = nearest(magnification * x);
    const int64_t oy = nearest(magnification * y);
    const auto w = static_cast<int64_t>(std::ceil(wmWidth * magnification));
    const auto h = static_cast<int64_t>(std::ceil(wmHeight * magnification));
    const bool inside = col >= ox && col < ox + w && row >= oy && row < oy + h;
    if (!inside) {
        return source(col, row, band);
    }
    // Positions inside the watermark count from its own magnified corner, so its sampling does not
    // depend on where it lies. The inside test has already ruled out a negative difference.
    const auto wc = static_cast<uint32_t>(col - ox);
    const auto wr = static_cast<uint32_t>(row - oy);
    if (noData != nullptr) {
        // A pixel is see-through only if it equals the no-data pixel in all its bands; one
        // differing band keeps the whole pixel opaque. That is why the full band count is passed
        // in, even by a caller that checks a single band.
        bool isNoData = true;
        for (uint16_t b = 0; b < bands; ++b) {
            isNoData = isNoData && source(wc, wr, b) == noData->getSample(b).getValueAsDouble();
        }
        if (isNoData) {
            return source(col, row, band);
        }
    }
    return source(wc, wr, band);
}

// Pins the corner for each position with fixed numbers. Lower right gives 100 - 20 - 5 = 75 and 80
// - 10 - 5 = 65. The margin has no effect along a centred axis: upper centre has x = 50 - 10 = 40
// and takes the margin in y alone.
TEST(WatermarkFilterTest, PlacesTheWatermarkAtEveryPosition) {
    struct Case {
        int32_t position;
        uint32_t width, height, wmWidth, wmHeight, margin;
        uint32_t x, y;
    };
    const Case cases[] = {
        {ZVI_POSITION_LOWER_RIGHT, 100, 80, 20, 10, 5, 75, 65},
        {ZVI_POSITION_UPPER_RIGHT, 100, 80, 20, 10, 5, 75, 5},
        {ZVI_POSITION_CENTER, 100, 80, 20, 10, 5, 40, 35},
        {ZVI_POSITION_UPPER_LEFT, 100, 80, 20, 10, 5, 5, 5},
        {ZVI_POSITION_UPPER_CENTER, 100, 80, 20, 10, 5, 40, 5},
        {ZVI_POSITION_LOWER_LEFT, 100, 80, 20, 10, 5, 5, 65},
        {ZVI_POSITION_LOWER_CENTER, 100, 80, 20, 10, 5, 40, 65},
        {ZVI_POSITION_CENTER_LEFT, 100, 80, 20, 10, 5, 5, 35},
        {ZVI_POSITION_CENTER_RIGHT, 100, 80, 20, 10, 5, 75, 35},
        // Odd sizes: floors of both halves.
        {ZVI_POSITION_CENTER, 101, 51, 10, 5, 0, 45, 23},
        // As wide as the image: the right-aligned positions start at 0.
        {ZVI_POSITION_UPPER_RIGHT, 100, 80, 100, 10, 0, 0, 0},
        {ZVI_POSITION_CENTER_RIGHT, 100, 80, 100, 10, 0, 0, 35},
        {ZVI_POSITION_LOWER_RIGHT, 100, 80, 100, 10, 0, 0, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // Start values that no case expects, so a result left unwritten cannot pass as a 0.
        uint32_t x = 99999;
        uint32_t y = 99999;
        ASSERT_TRUE(ZVIWatermarkFilter::placeWatermark(c.position, c.width, c.height, c.wmWidth,
                                                       c.wmHeight, c.margin, &x, &y));
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

// Runs each case at two magnifications and four strip heights, as the result must not depend on
// how the scene is cut. Heights 3 and 7 leave a shorter last strip of the 80 rows, while 64 takes
// the 40 rows of the half-size scene in one go.
TEST(WatermarkFilterTest, MatchesNaiveOverlayAtStripHeightsAndMagnifications) {
    struct Case {
        ZVIPixel props;
        int32_t position;
        uint32_t margin;
        bool withNoData;
    };
    const Case cases[] = {
        {kRgb8, ZVI_POSITION_LOWER_RIGHT, 5, false},
        {kRgb8, ZVI_POSITION_CENTER, 0, false},
        {kGray8, ZVI_POSITION_UPPER_LEFT, 3, true},
        {kGray8, ZVI_POSITION_CENTER_RIGHT, 7, true},
    };
    const uint32_t width = 100;
    const uint32_t height = 80;
    const uint32_t wmWidth = 21;
    const uint32_t wmHeight = 13;
    for (const Case& c : cases) {
        for (double magnification : {1.0, 0.5}) {
            for (uint32_t stripHeight : {1u, 3u, 7u, 64u}) {
                SCOPED_TRACE(testing::Message() << "position " << c.position << " mag "
                                                << magnification << " strip " << stripHeight);
                ZVIRef<ZVTestMemoryReader> input = memoryReader(c.props, width, height);
                ZVIRef<ZVTestMemoryReader> mark = memoryReader(c.props, wmWidth, wmHeight);
                // Setting sample 0 is enough, because the cases that use no-data have a single
                // band.
                ZVIPixel noData(c.props);
                // A value the watermark's pattern takes at (3, 0) and elsewhere.
                noData.setSampleUInt8(0, ZVTestMemoryReader::patternByte(0, 3, 0));
                if (c.withNoData) {
                    ASSERT_EQ(mark->setNoDataPixel(&noData), 0);
                }
                ZVIRef<ZVIWatermarkFilter> filter(ZVIWatermarkFilter::create());
                ASSERT_EQ(filter->initialize(input.get(), mark.get(), c.position, c.margin), 0);
                uint32_t x = 0;
                uint32_t y = 0;
                // The corner is taken from the filter's own placement, so this test judges the
                // overlay and not the position; the table of fixed corners above covers that.
                ZVIWatermarkFilter::placeWatermark(c.position, width, height, wmWidth, wmHeight,
                                                   c.margin, &x, &y);

                // Scene sizes are in magnified pixels: 100 x 80 at 0.5 is read as 50 x 40.
                const auto cols = static_cast<double>(std::ceil(width * magnification));
                const auto rows = static_cast<double>(std::ceil(height * magnification));
                const ZVIScene scene(0, 0, cols, rows, magnification);
                SceneValues out;
                ASSERT_EQ(readSceneValues(filter.get(), c.props, scene, stripHeight, &out), 0);
                // Mismatches are counted and checked once, since an RGB scene at full size has
                // 24000 samples and a message for each would bury the log.
                int mismatches = 0;
                for (uint16_t b = 0; b < out.bands; ++b) {
                    for (uint32_t r = 0; r < out.rows; ++r) {
                        for (uint32_t col = 0; col < out.cols; ++col) {
                            const double want = expectedValue(
                                b, col, r, magnification, x, y, wmWidth, wmHeight,
                                c.withNoData ? &noData : nullptr, c.props.getNumBands());
                            mismatches += out.at(b, col, r) != want;
                        }
                    }
                }
                EXPECT_EQ(mismatches, 0);
                // A finished read must leave neither source decoding.
                EXPECT_FALSE(input->isDecoding());
                EXPECT_FALSE(mark->isDecoding());
            }
        }
    }
}

// Reads a scene that does not start at the image's corner, which catches an overlay placed
// relative to the window instead of the image. The plain white watermark makes its place the only
// thing that matters.
TEST(WatermarkFilterTest, AWindowSceneShowsTheWatermarkAtItsPlace) {
    ZVIRef<ZVTestMemoryReader> input = memoryReader(kGray8, 60, 40);
    ZVIRef<ZVIPatternImageReader> mark(ZVIPatternImageReader::create());
    ASSERT_EQ(mark->initialize(kGray8, 10, 10, false), 0);
    ZVIPixel white(kGray8);
    white.setSampleUInt8(0, 255);
    ASSERT_EQ(mark->setConstant(white), 0);
    ZVIRef<ZVIWatermarkFilter> filter(ZVIWatermarkFilter::create());
    ASSERT_EQ(filter->initialize(input.get(), mark.get(), ZVI_POSITION_LOWER_RIGHT, 2), 0);

    // Columns 40..59, rows 25..39: the watermark lies at (48, 28) .. (57, 37).
    const ZVIScene scene(40, 25, 20, 15, 1.0);
    SceneValues out;
    // In the window the watermark covers rows 3 to 12. With strips of 4 rows it begins on the last
    // row of the first strip and ends on the first row of the fourth, so both edges fall within
    // strips.
    ASSERT_EQ(readSceneValues(filter.get(), kGray8, scene, 4, &out), 0);
    for (uint32_t r = 0; r < out.rows; ++r) {
        for (uint32_t c = 0; c < out.cols; ++c) {
            // Back to image coordinates, in which both the watermark's rectangle and the input's
            // pattern are given.
            const uint32_t col = c + 40;
            const uint32_t row = r + 25;
            const bool inside = col >= 48 && col < 58 && row >= 28 && row < 38;
            const double want = inside ? 255.0 : ZVTestMemoryReader::patternByte(0, col, row);
            ASSERT_EQ(out.at(0, c, r), want) << col << "," << row;
        }
    }
}

// Each row should be refused by initialize with its own status, before anything is read. The RGB
// watermark differs from the grey input in colour space as well as band count, so its row also
// fixes that the band count is reported first.
TEST(WatermarkFilterTest, RefusesBadSetUps) {
    const ZVIPixel gray16(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16);
    const ZVIPixel palette(ZVI_COLORSPACE_PALETTE, 1, ZVI_DATATYPE_UINT8);
    struct Case {
        const char* what;
        ZVIPixel wmProps;
        uint32_t wmWidth, wmHeight, margin;
        int32_t position;
        ZVStatus status;
    };
    // The margin counts once per direction: 96 + 5 = 101 exceeds 100 columns and 76 + 5 = 81
    // exceeds 80 rows, each by just one. For the huge margin, 4294967290 + 10 would wrap to 4 and
    // seem to fit. Positions 0 and 10 match none of the accepted values.
    const Case cases[] = {
        {"band count", kRgb8, 10, 10, 0, ZVI_POSITION_CENTER, 50018},
        {"colour space", palette, 10, 10, 0, ZVI_POSITION_CENTER, 50017},
        {"data type", gray16, 10, 10, 0, ZVI_POSITION_CENTER, 50016},
        {"one column too wide", kGray8, 96, 10, 5, ZVI_POSITION_CENTER, 50208},
        {"one row too high", kGray8, 10, 76, 5, ZVI_POSITION_CENTER, 50208},
        // The sum would wrap round in 32 bits.
        {"huge margin", kGray8, 10, 10, std::numeric_limits<uint32_t>::max() - 5,
         ZVI_POSITION_UPPER_LEFT, 50208},
        {"position 0", kGray8, 10, 10, 0, 0, 50203},
        {"position 10", kGray8, 10, 10, 0, 10, 50203},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVIRef<ZVTestMemoryReader> input = memoryReader(kGray8, 100, 80);
        ZVIRef<ZVTestMemoryReader> mark = memoryReader(c.wmProps, c.wmWidth, c.wmHeight);
        ZVIRef<ZVIWatermarkFilter> filter(ZVIWatermarkFilter::create());
        EXPECT_EQ(filter->initialize(input.get(), mark.get(), c.position, c.margin), c.status);
    }
    // A missing watermark is reported as a status; the input is valid here, so the null pointer is
    // the only reason to refuse.
    ZVIRef<ZVTestMemoryReader> input = memoryReader(kGray8, 100, 80);
    ZVIRef<ZVIWatermarkFilter> filter(ZVIWatermarkFilter::create());
    EXPECT_EQ(filter->initialize(input.get(), nullptr, 1, 0), ZVI_STS_NullPointer);
}

// The filter adds its flag to those of the input instead of replacing them. Width and pixel type
// must be the input's too; the 5 x 5 watermark makes a mix-up of the widths show.
TEST(WatermarkFilterTest, ReportsWatermarkedOverTheInputsFlags) {
    ZVIRef<ZVTestMemoryReader> input = memoryReader(kGray8, 50, 50);
    ZVIRef<ZVTestMemoryReader> mark = memoryReader(kGray8, 5, 5);
    ZVIRef<ZVIWatermarkFilter> filter(ZVIWatermarkFilter::create());
    ASSERT_EQ(filter->initialize(input.get(), mark.get(), ZVI_POSITION_CENTER, 0), 0);
    const ZVIScene scene(0, 0, 50, 50, 1.0);
    EXPECT_EQ(filter->getModifications(scene),
              input->getModifications(scene) | ZVI_MODIFICATION_WATERMARKED);
    EXPECT_EQ(filter->getWidth(), 50u);
    EXPECT_EQ(filter->getPixelProps(), input->getPixelProps());
}

// Makes either source fail, at its begin or at a strip, and expects the injected status 1234 to
// come back unchanged through the filter and the strip reader. Whichever source failed, neither
// may be left decoding.
TEST(WatermarkFilterTest, FailuresEndBothReads) {
    struct Case {
        const char* what;
        bool onInput;
        ZVTestMemoryReader::Faults faults;
    };
    ZVTestMemoryReader::Faults inputBegin;
    inputBegin.atBeginDecode = 1234;
    ZVTestMemoryReader::Faults markBegin;
    markBegin.atBeginDecode = 1234;
    ZVTestMemoryReader::Faults markStrip;
    markStrip.failAtStrip = 1;
    markStrip.atStrip = 1234;
    ZVTestMemoryReader::Faults inputStrip;
    inputStrip.failAtStrip = 2;
    inputStrip.atStrip = 1234;
    const Case cases[] = {
        {"input begin", true, inputBegin},
        {"watermark begin", false, markBegin},
        {"watermark strip", false, markStrip},
        {"input strip", true, inputStrip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh readers for each case, so faults and call counts do not carry over.
        ZVIRef<ZVTestMemoryReader> input = memoryReader(kGray8, 40, 40);
        ZVIRef<ZVTestMemoryReader> mark = memoryReader(kGray8, 20, 20);
        (c.onInput ? input : mark)->setFaults(c.faults);
        ZVIRef<ZVIWatermarkFilter> filter(ZVIWatermarkFilter::create());
        // The faults are already set, yet initialize must succeed: they concern decoding, which
        // starts with the read.
        ASSERT_EQ(filter->initialize(input.get(), mark.get(), ZVI_POSITION_CENTER, 0), 0);
        SceneValues out;
        // The watermark is centred on rows 10 to 29, so output strips of 4 rows first meet it in
        // the third, rows 8 to 11.
        EXPECT_EQ(readSceneValues(filter.get(), kGray8, ZVIScene(0, 0, 40, 40, 1.0), 4, &out),
                  1234);
        EXPECT_FALSE(input->isDecoding());
        EXPECT_FALSE(mark->isDecoding());
        // The input must not have been started again while a decode of it was still open.
        EXPECT_EQ(input->getCalls().overlappingDecodes, 0);
    }
}

} // namespace

namespace {

// Asks for the green band alone. Whether a watermark pixel is no-data still depends on all three
// bands, so a filter that looked only at the delivered band could hide pixels whose red or blue
// differs.
TEST(WatermarkFilterTest, ABandSubsetReadKeepsTheOverlay) {
    ZVIRef<ZVTestMemoryReader> input = memoryReader(kRgb8, 30, 20);
    ZVIRef<ZVTestMemoryReader> mark = memoryReader(kRgb8, 8, 6);
    ZVIPixel noData(kRgb8);
    for (uint16_t b = 0; b < 3; ++b) {
        // Taken from the watermark's own pixel (2, 1), so at least one pixel is see-through: with
        // the corner at (4, 4), the input shows at (6, 5).
        noData.setSampleUInt8(b, ZVTestMemoryReader::patternByte(b, 2, 1));
    }
    ASSERT_EQ(mark->setNoDataPixel(&noData), 0);
    ZVIRef<ZVIWatermarkFilter> filter(ZVIWatermarkFilter::create());
    ASSERT_EQ(filter->initialize(input.get(), mark.get(), ZVI_POSITION_UPPER_LEFT, 4), 0);
    const uint16_t green[] = {1};
    const ZVIPixel props(kRgb8, green, 1);
    SceneValues out;
    ASSERT_EQ(readSceneValues(filter.get(), props, ZVIScene(0, 0, 30, 20, 1.0), 3, &out), 0);
    for (uint32_t r = 0; r < out.rows; ++r) {
        for (uint32_t c = 0; c < out.cols; ++c) {
            SCOPED_TRACE(testing::Message() << c << "," << r);
            // Green is band 0 of the subset read but band 1 of the pattern, hence the two
            // different indexes.
            ASSERT_EQ(out.at(0, c, r), expectedValue(1, c, r, 1.0, 4, 4, 8, 6, &noData, 3));
        }
    }
}

} // namespace
