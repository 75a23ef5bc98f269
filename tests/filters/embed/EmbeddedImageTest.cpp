/*
 * Checks pixel by pixel what comes out when a source image is placed on a larger, smaller or
 * shifted canvas, or cropped. A ZVTestMemoryReader supplies samples that can be recomputed with
 * patternByte; a canvas, crop filter or cover helper is wrapped around it; readScene pulls a scene
 * through that stage into a Raster, and the test compares the bytes. The reader also records its
 * begin, strip and end calls, so tests can check how the source was read as well as the pixels. A
 * stage has to be initialized before it is read, and its strip height set before the read begins.
 * The reader's live count is shared by all tests, so references must be gone before it is checked.
 */
#include "filters/embed/ZVIEmbeddedImage.h"

#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestStageTools.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

using namespace Zenvarlabs;

namespace {

// A whole scene of uint8 bands, assembled strip by strip.
struct Raster {
    uint32_t cols = 0;
    uint32_t rows = 0;
    uint16_t bands = 0;
    std::vector<uint8_t> data;

    uint8_t at(uint16_t band, uint32_t col, uint32_t row) const {
        // Samples are stored band after band, each band row by row. With 20 columns and 14 rows,
        // band 1, column 3, row 2 is at (1 * 14 + 2) * 20 + 3 = 323. Starting from size_t keeps
        // the whole product in that type. There is no bounds check, so callers stay within cols,
        // rows and bands.
        return data[(size_t{band} * rows + row) * cols + col];
    }
};

// Reads the scene through the stage's strip protocol. Strips come in fresh
// zeroed buffers, so what a stage leaves unwritten reads as 0.
ZVStatus readScene(ZVIImageStage* stage, const ZVIPixel& props, const ZVIScene& scene,
                   uint32_t stripHeight, Raster* out) {
    // The strip height has to be in place before the read starts, because it decides how the scene
    // is cut up. If it is refused, the raster is returned untouched.
    if (ZVStatus status = stage->setStripHeight(stripHeight); status != ZVI_STS_Success) {
        return status;
    }
    // The raster takes its size from the scene, not from the stage, so a 30 x 24 canvas read whole
    // at magnification 0.5 gives 15 x 12 pixels.
    out->cols = static_cast<uint32_t>(scene.getNumCols());
    out->rows = static_cast<uint32_t>(scene.getNumRows());
    out->bands = props.getNumBands();
    out->data.assign(size_t{out->cols} * out->rows * out->bands, 0);
    return zvTestReadStrips(
        *stage, props, scene, nullptr, [&](int32_t, const ZVIScene& strip, ZVISceneBuffer& buffer) {
            const auto rows = static_cast<uint32_t>(strip.getNumRows());
            // Strip rows are in the stage's coordinates while the raster starts at row 0. For a
            // scene whose top row is 2, a strip starting at row 5 is stored from raster row 3 on.
            const auto top =
                static_cast<uint32_t>(strip.getUpperLeftRow() - scene.getUpperLeftRow());
            for (uint16_t b = 0; b < out->bands; ++b) {
                for (uint32_t r = 0; r < rows; ++r) {
                    for (uint32_t c = 0; c < out->cols; ++c) {
                        // The buffer is addressed from the strip's own corner, and b is a position
                        // in the requested band list, not a source band number. The cast reads one
                        // byte per sample, so props must be of type uint8.
                        out->data[(size_t{b} * out->rows + top + r) * out->cols + c] =
                            *static_cast<const uint8_t*>(buffer.getSampleAddress(c, r, b));
                    }
                }
            }
        });
}

ZVIPixel rgbPixel(uint8_t r, uint8_t g, uint8_t b) {
    ZVIPixel pixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    pixel.setSampleUInt8(0, r);
    pixel.setSampleUInt8(1, g);
    pixel.setSampleUInt8(2, b);
    return pixel;
}

// Describes the requested bands and their type where a test reads plain RGB; its sample values
// play no part.
const ZVIPixel kRgb(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);

// Halves go up for both signs: 1.5 becomes 2 and -1.5 becomes -1. std::round would give -2 for the
// latter and disagree with the canvas on negative offsets.
int32_t nearest(double v) {
    return static_cast<int32_t>(std::floor(v + 0.5));
}

// The canvas pixel a naive embedding gives: the source's pattern where the
// source lies at the scene's magnification, else the fill value.
uint8_t expectedPixel(uint16_t band, int32_t col, int32_t row, double m, double xOffset,
                      double yOffset, uint32_t sourceWidth, uint32_t sourceHeight,
                      const ZVIPixel& fill) {
    // The offset is scaled first and rounded once, then subtracted. With offsets 3 and 5 at
    // magnification 0.5, the source starts at canvas pixel (nearest(1.5), nearest(2.5)) = (2, 3).
    const int32_t sc = col - nearest(m * xOffset);
    const int32_t sr = row - nearest(m * yOffset);
    // A partly covered last row or column counts as source: 14 rows at magnification 0.25 are 3.5,
    // so 4 rows are expected. The last of them, row 3, samples source row 3 / 0.25 = 12, still
    // inside the image.
    const auto sw = static_cast<int32_t>(std::ceil(sourceWidth * m));
    const auto sh = static_cast<int32_t>(std::ceil(sourceHeight * m));
    // This has to come before the casts below, since a negative position turned into uint32_t
    // would become a huge source coordinate.
    if (sc < 0 || sr < 0 || sc >= sw || sr >= sh) {
        return fill.getSampleUInt8(band);
    }
    return ZVTestMemoryReader::patternByte(band, static_cast<uint32_t>(std::floor(sc / m)),
                                           static_cast<uint32_t>(std::floor(sr / m)));
}

// One canvas layout and the scene read from it. Canvas size and offsets are in full-resolution
// pixels, while x, y, width and height are in pixels at magnification m, so 15 x 12 at 0.5 spans a
// 30 x 24 canvas.
struct WindowCase {
    const char* name;
    uint32_t canvasWidth, canvasHeight;
    // Position of the source's upper-left corner on the canvas. Negative values cut off the
    // source's left or top: with -4, canvas column 0 shows source column 4.
    double xOffset, yOffset;
    double x, y, width, height, m; // the canvas scene
    uint32_t stripHeight;
};

// The second parameter gives the source a no-data pixel, which sends its
// strips through a temporary buffer and the merge, and reads a band subset in
// a new order.
class EmbeddedWindowTest : public ::testing::TestWithParam<std::tuple<WindowCase, bool>> {};

// Source 20 x 14; every window is compared pixel by pixel with the naive
// embedding, and the source must have been read in at most two reads that
// were all ended.
TEST_P(EmbeddedWindowTest, MatchesNaiveEmbedding) {
    const auto& [c, merged] = GetParam();
    {
        // The inner scope ends before the live count is checked, so both references have been
        // dropped by then.
        ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(20, 14));
        // Some windows are read at magnifications 0.5 and 0.25, so the source has to accept values
        // below 1.
        source->setMagnificationRange(0.125, 1.0, false);
        // The source's value at (3, 2) stands for "no data".
        const ZVIPixel noData = rgbPixel(ZVTestMemoryReader::patternByte(0, 3, 2),
                                         ZVTestMemoryReader::patternByte(1, 3, 2),
                                         ZVTestMemoryReader::patternByte(2, 3, 2));
        if (merged) {
            ASSERT_EQ(source->setNoDataPixel(&noData), 0);
        }
        // Each band has its own fill value, so a mix-up of bands shows in the margin too. The
        // subset {2, 0} must give 7, 9 there.
        const ZVIPixel background = rgbPixel(9, 8, 7);
        ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
        ASSERT_EQ(canvas->initialize(source.get(), c.canvasWidth, c.canvasHeight, c.xOffset,
                                     c.yOffset, &background, nullptr, 0),
                  0);
        const std::vector<uint16_t> bands =
            merged ? std::vector<uint16_t>{2, 0} : std::vector<uint16_t>{0, 1, 2};
        // Output band i holds source band bands[i]. In the merged run, output band 0 is source
        // band 2 and output band 1 is source band 0.
        const ZVIPixel props(kRgb, bands.data(), static_cast<uint16_t>(bands.size()));
        const ZVIScene scene(c.x, c.y, c.width, c.height, c.m);
        Raster raster;
        ASSERT_EQ(readScene(canvas.get(), props, scene, c.stripHeight, &raster), 0);

        for (uint32_t r = 0; r < raster.rows; ++r) {
            for (uint32_t col = 0; col < raster.cols; ++col) {
                // The raster counts from the scene's corner but expectedPixel wants canvas
                // coordinates, so sub-scenes need their upper-left position added back.
                const int32_t canvasCol = scene.getUpperLeftCol() + static_cast<int32_t>(col);
                const int32_t canvasRow = scene.getUpperLeftRow() + static_cast<int32_t>(r);
                // Starting from merged keeps this false in the plain runs. In merged runs all
                // three bands have to match, including band 1, which the subset does not read. In
                // the margin the answer does not matter, as both branches below then give the
                // background.
                bool isNoData = merged;
                for (uint16_t b = 0; b < 3; ++b) {
                    isNoData = isNoData &&
                               expectedPixel(b, canvasCol, canvasRow, c.m, c.xOffset, c.yOffset, 20,
                                             14, background) == noData.getSampleUInt8(b);
                }
                for (uint16_t i = 0; i < bands.size(); ++i) {
                    const uint8_t want =
                        isNoData ? background.getSampleUInt8(bands[i])
                                 : expectedPixel(bands[i], canvasCol, canvasRow, c.m, c.xOffset,
                                                 c.yOffset, 20, 14, background);
                    // The raster is indexed by output position i, the expected value by source
                    // band bands[i].
                    ASSERT_EQ(raster.at(i, col, r), want)
                        << "band " << bands[i] << " col " << col << " row " << r;
                }
            }
        }
        const auto& calls = source->getCalls();
        // A source that starts part-way down a canvas strip may need a second read, restarted on a
        // strip boundary. The bound is an upper limit because aligned windows need no restart and
        // a scene without source pixels needs no read.
        EXPECT_LE(calls.beginDecode, 2);
        EXPECT_EQ(calls.beginDecode, calls.endDecode);
        EXPECT_EQ(calls.overlappingDecodes, 0);
        EXPECT_FALSE(source->isDecoding());
    }
    EXPECT_EQ(ZVTestMemoryReader::liveCount(), 0);
}

// Combine runs every window twice, once plain and once with the no-data merge. The strip heights
// of the first three cases differ while the pixels must not: one row per strip, four rows, and 64,
// which puts the 24-row scene into a single strip.
INSTANTIATE_TEST_SUITE_P(
    Windows, EmbeddedWindowTest,
    ::testing::Combine(::testing::Values(
                           // Margin on every side; the source starts part-way down a strip.
                           WindowCase{"margin", 30, 24, 5, 3, 0, 0, 30, 24, 1.0, 4},
                           WindowCase{"marginOneRowStrips", 30, 24, 5, 3, 0, 0, 30, 24, 1.0, 1},
                           WindowCase{"marginOneStrip", 30, 24, 5, 3, 0, 0, 30, 24, 1.0, 64},
                           // Source starts exactly on a strip boundary.
                           WindowCase{"alignedStart", 26, 22, 2, 4, 0, 0, 26, 22, 1.0, 4},
                           // A part of the canvas that cuts through the margin and the source.
                           WindowCase{"subScene", 30, 24, 5, 3, 3, 2, 11, 19, 1.0, 3},
                           // Crops: negative offsets and a window past the right and bottom edges.
                           WindowCase{"cropInside", 6, 5, -4, -3, 0, 0, 6, 5, 1.0, 2},
                           WindowCase{"cropPastEdges", 12, 10, -12, -8, 0, 0, 12, 10, 1.0, 3},
                           // Lower magnifications, with offsets that fall between pixels.
                           WindowCase{"halfOddOffsets", 30, 24, 3, 5, 0, 0, 15, 12, 0.5, 4},
                           WindowCase{"halfSubScene", 30, 24, 3, 5, 2, 1, 10, 9, 0.5, 2},
                           WindowCase{"quarter", 40, 36, 7, 9, 0, 0, 10, 9, 0.25, 2},
                           WindowCase{"halfCrop", 10, 8, -5, -3, 0, 0, 5, 4, 0.5, 3},
                           // A scene that covers none of the source.
                           WindowCase{"noOverlap", 60, 60, 40, 40, 0, 0, 30, 30, 1.0, 8}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<WindowCase, bool>>& info) {
        // The suffix keeps the two runs of a window apart, as in margin and marginMerged, because
        // test names within a suite must be unique.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "Merged" : "");
    });

TEST(EmbeddedImageTest, SceneOutsideTheSourceNeverReadsIt) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(10, 10));
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    // The source covers canvas columns and rows 30 to 39, while the scene read below stops at 19.
    ASSERT_EQ(canvas->initialize(source.get(), 50, 50, 30, 30, nullptr, nullptr, 0), 0);
    Raster raster;
    ASSERT_EQ(readScene(canvas.get(), kRgb, ZVIScene(0, 0, 20, 20, 1.0), 8, &raster), 0);
    // Not even an empty begin and end pair is allowed, since beginning a read can already cost the
    // source work.
    EXPECT_EQ(source->getCalls().beginDecode, 0);
    EXPECT_EQ(source->getCalls().decodeStrip, 0);
}

TEST(EmbeddedImageTest, SourceStartingMidStripIsReadAgainFromTheStripBoundary) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(8, 20));
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    ASSERT_EQ(canvas->initialize(source.get(), 8, 30, 0, 3, nullptr, nullptr, 0), 0);
    Raster raster;
    ASSERT_EQ(readScene(canvas.get(), kRgb, ZVIScene(0, 0, 8, 30, 1.0), 8, &raster), 0);
    const auto& calls = source->getCalls();
    // Strips of 8 rows counted from source row 0 would cover rows 0-7, but the second canvas
    // strip, rows 8-15, needs source rows 5-12. One read cannot serve both alignments, hence the
    // second.
    ASSERT_EQ(calls.beginDecode, 2);
    // Canvas strips of 8 rows; the source covers canvas rows 3-22 and is
    // read for its rows 0-4 in the first strip.
    // The recorder keeps the strips of the last read: the one restarted at
    // the second canvas strip, aligned with the canvas strips from there on.
    ASSERT_EQ(calls.strips.size(), 2u);
    // Rectangles are given as left, top, right, bottom, with the last column and row included.
    // Canvas rows 8-15 minus the offset 3 are source rows 5-12.
    EXPECT_EQ(calls.strips[0].toPixelRect(), (ZVIPixelRect{0, 5, 7, 12}));
    // The third canvas strip is rows 16-23, but the source ends at canvas row 22, so this strip
    // has 7 rows. The last canvas strip, from row 24, asks for nothing.
    EXPECT_EQ(calls.strips[1].toPixelRect(), (ZVIPixelRect{0, 13, 7, 19}));
}

TEST(EmbeddedImageTest, EarlyStopEndsTheSourceRead) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(16, 16));
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    ASSERT_EQ(canvas->initialize(source.get(), 20, 20, 2, 2, nullptr, nullptr, 0), 0);
    ASSERT_EQ(canvas->setStripHeight(4), 0);
    const ZVIScene scene(0, 0, 20, 20, 1.0);
    ASSERT_EQ(canvas->beginRead(kRgb, scene), 0);
    // Two strips of 4 rows reach canvas row 7, while the source extends to row 17. Its read is
    // therefore still open when the loop ends, which is what the check after it relies on.
    for (int32_t i = 0; i < 2; ++i) {
        ZVIScene strip;
        ASSERT_EQ(canvas->getStripScene(&strip, i), 0);
        ZVISceneBuffer buffer(kRgb, 20, 4, nullptr);
        ASSERT_EQ(canvas->readStrip(buffer, strip), 0);
    }
    EXPECT_TRUE(source->isDecoding());
    // Ending the canvas read has to end the source read as well, even though strips remain.
    EXPECT_EQ(canvas->endRead(), 0);
    EXPECT_FALSE(source->isDecoding());
}

TEST(EmbeddedImageTest, SourceFailureIsReturnedAndItsReadEnded) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(16, 16));
    ZVTestMemoryReader::Faults faults;
    faults.failAtStrip = 1;
    // An arbitrary status, distinct from the codes expected elsewhere here, so that a match shows
    // the source's own status came through unchanged.
    faults.atStrip = 7777;
    source->setFaults(faults);
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    ASSERT_EQ(canvas->initialize(source.get(), 20, 20, 2, 2, nullptr, nullptr, 0), 0);
    Raster raster;
    EXPECT_EQ(readScene(canvas.get(), kRgb, ZVIScene(0, 0, 20, 20, 1.0), 4, &raster), 7777);
    EXPECT_FALSE(source->isDecoding());
}

TEST(EmbeddedImageTest, FillOffLeavesTheBufferOutsideTheSource) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(4, 4));
    const ZVIPixel background = rgbPixel(200, 201, 202);
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    ASSERT_EQ(canvas->initialize(source.get(), 8, 8, 2, 2, &background, nullptr, 0), 0);
    // A successful initialize leaves the fill switched on, so it is switched off afterwards.
    ASSERT_EQ(canvas->setFillBackground(false), 0);
    Raster raster;
    ASSERT_EQ(readScene(canvas.get(), kRgb, ZVIScene(0, 0, 8, 8, 1.0), 3, &raster), 0);
    // Zero is what readScene's buffers start with. A canvas that still filled would give 200 here
    // and 202 at (7, 7).
    EXPECT_EQ(raster.at(0, 0, 0), 0);
    EXPECT_EQ(raster.at(2, 7, 7), 0);
    EXPECT_EQ(raster.at(1, 3, 3), ZVTestMemoryReader::patternByte(1, 1, 1));
}

TEST(EmbeddedImageTest, SameSizeCanvasKeepsPixelsWithItsOwnBackground) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(7, 5));
    const ZVIPixel background = rgbPixel(1, 2, 3);
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    ASSERT_EQ(canvas->initialize(source.get(), 7, 5, 0, 0, &background, nullptr, 0), 0);
    ASSERT_NE(canvas->getBackgroundPixel(), nullptr);
    EXPECT_TRUE(*canvas->getBackgroundPixel() == background);
    // The background belongs to the canvas alone; setting it must not change the source, which
    // others may share.
    EXPECT_EQ(source->getBackgroundPixel(), nullptr);
    Raster raster;
    // Five rows in strips of 2 leave a last strip of a single row.
    ASSERT_EQ(readScene(canvas.get(), kRgb, ZVIScene(0, 0, 7, 5, 1.0), 2, &raster), 0);
    for (uint32_t r = 0; r < 5; ++r) {
        for (uint32_t c = 0; c < 7; ++c) {
            ASSERT_EQ(raster.at(2, c, r), ZVTestMemoryReader::patternByte(2, c, r));
        }
    }
}

TEST(EmbeddedImageTest, SourceNoDataPixelsShowTheBackground) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(6, 6));
    // The no-data value is the pattern's value at source pixel (2, 1).
    const ZVIPixel noData =
        rgbPixel(ZVTestMemoryReader::patternByte(0, 2, 1), ZVTestMemoryReader::patternByte(1, 2, 1),
                 ZVTestMemoryReader::patternByte(2, 2, 1));
    ASSERT_EQ(source->setNoDataPixel(&noData), 0);
    const ZVIPixel background = rgbPixel(50, 60, 70);
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    ASSERT_EQ(canvas->initialize(source.get(), 10, 10, 1, 1, &background, nullptr, 0), 0);
    Raster raster;
    ASSERT_EQ(readScene(canvas.get(), kRgb, ZVIScene(0, 0, 10, 10, 1.0), 4, &raster), 0);
    // With the source at (1, 1), its no-data pixel (2, 1) lies at canvas (3, 2). The neighbour at
    // (4, 2) is source pixel (3, 1) and must keep its own value.
    EXPECT_EQ(raster.at(0, 3, 2), 50);
    EXPECT_EQ(raster.at(2, 3, 2), 70);
    EXPECT_EQ(raster.at(0, 4, 2), ZVTestMemoryReader::patternByte(0, 3, 1));
}

TEST(EmbeddedImageTest, OpaqueAlphaModeAddsABandOpaqueOverTheSource) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(4, 3));
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    ASSERT_EQ(canvas->initialize(source.get(), 8, 6, 2, 1, nullptr, nullptr,
                                 ZVI_EMBED_ALPHA_ADD_OPAQUE_SOURCE),
              0);
    const ZVIPixel& props = canvas->getPixelProps();
    ASSERT_EQ(props.getNumBands(), 4);
    EXPECT_TRUE(props.hasAlphaBand());
    EXPECT_EQ(props.getSample(3).getColor(), ZVI_SAMPLECOLOR_ALPHA);
    EXPECT_EQ(props.getSample(3).getBandIndex(), 3);
    // The added band spans its type's range, so range-based stretches keep it.
    ASSERT_NE(canvas->getMaxDynamicRange(), nullptr);
    EXPECT_EQ(canvas->getMaxDynamicRange()->getSampleUInt8(3), 255);
    EXPECT_EQ(canvas->getMinDynamicRange()->getSampleUInt8(3), 0);
    EXPECT_TRUE(canvas->isDynamicRangeFull());
    Raster raster;
    ASSERT_EQ(readScene(canvas.get(), props, ZVIScene(0, 0, 8, 6, 1.0), 2, &raster), 0);
    for (uint32_t r = 0; r < 6; ++r) {
        for (uint32_t c = 0; c < 8; ++c) {
            // The 4 x 3 source at (2, 1) covers columns 2-5 and rows 1-3. The added band is 255
            // there and 0 in the margin.
            const bool inside = c >= 2 && c < 6 && r >= 1 && r < 4;
            ASSERT_EQ(raster.at(3, c, r), inside ? 255 : 0) << c << "," << r;
            if (inside) {
                ASSERT_EQ(raster.at(1, c, r), ZVTestMemoryReader::patternByte(1, c - 2, r - 1));
            }
        }
    }
}

TEST(EmbeddedImageTest, AlphaModeOverASourceWithAlphaAddsNoBand) {
    const ZVIPixel rgba(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8);
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::create(rgba, 4, 4));
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    ASSERT_EQ(canvas->initialize(source.get(), 6, 6, 1, 1, nullptr, nullptr,
                                 ZVI_EMBED_ALPHA_ADD_OPAQUE_SOURCE),
              0);
    // The canvas reports the mode in effect, not the one asked for: the source already has an
    // alpha band, so the request is dropped and the band count stays 4 instead of becoming 5.
    EXPECT_EQ(canvas->getAlphaMode(), ZVI_EMBED_ALPHA_NONE);
    EXPECT_EQ(canvas->getPixelProps().getNumBands(), 4);
}

// A pixel layout tried against an RGB uint8 source, with the status that initialize must return
// for it.
struct MismatchCase {
    const char* name;
    ZVIColorSpace colorSpace;
    uint16_t bands;
    ZVIDataType type;
    ZVStatus expected;
};

class EmbeddedMismatchTest : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(EmbeddedMismatchTest, BackgroundAndNoDataMustMatchTheSource) {
    const MismatchCase& c = GetParam();
    const ZVIPixel pixel(c.colorSpace, c.bands, c.type);
    // The same pixel is passed first as background and then as no-data value, since both have to
    // fit the source. Each round gets a new source and canvas, so a failed initialize cannot
    // affect the next.
    for (bool asBackground : {true, false}) {
        ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(4, 4));
        ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
        EXPECT_EQ(canvas->initialize(source.get(), 6, 6, 0, 0, asBackground ? &pixel : nullptr,
                                     asBackground ? nullptr : &pixel, 0),
                  c.expected);
        // The fill flag turns on with a successful initialize and stays off after a refused one.
        EXPECT_EQ(canvas->getFillBackground(), c.expected == 0);
    }
}

// The first case differs from the source in both color space and band count yet expects the band
// count's status, so that check takes precedence. The next two differ in one property each.
INSTANTIATE_TEST_SUITE_P(
    Pixels, EmbeddedMismatchTest,
    ::testing::Values(MismatchCase{"bands", ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8, 50018},
                      MismatchCase{"colorSpace", ZVI_COLORSPACE_CMY, 3, ZVI_DATATYPE_UINT8, 50017},
                      MismatchCase{"dataType", ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16, 50016},
                      MismatchCase{"match", ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8, 0}),
    [](const ::testing::TestParamInfo<MismatchCase>& info) { return info.param.name; });

TEST(EmbeddedImageTest, GeoCoordinatesMoveToTheCanvasOrigin) {
    // Without rotation the canvas origin must be at x = 1000 - 5 * 2 = 990 and y = 2000 + 4 * 3 =
    // 2012. With rotation, column and row offsets both act on each coordinate, so shifting the
    // axes separately would fail the second round.
    for (const auto& [xRot, yRot] : {std::pair{0.0, 0.0}, std::pair{0.5, 0.25}}) {
        ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(10, 10));
        ASSERT_EQ(source->setGeoCoord(ZVIGeoCoord(1000, 2000, 2, -3, xRot, yRot, nullptr)), 0);
        ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
        ASSERT_EQ(canvas->initialize(source.get(), 20, 20, 5, 4, nullptr, nullptr, 0), 0);
        const ZVIGeoCoord* geo = canvas->getGeoCoord();
        ASSERT_NE(geo, nullptr);
        // Canvas pixel (5, 4) is the source's upper-left pixel.
        double x = 0, y = 0;
        ASSERT_EQ(geo->pixelToGeo(5, 4, 1.0, &x, &y), 0);
        EXPECT_DOUBLE_EQ(x, 1000);
        EXPECT_DOUBLE_EQ(y, 2000);
        // Moving the origin leaves pixel size and rotation as they were.
        EXPECT_DOUBLE_EQ(geo->getXRes(), 2);
        EXPECT_DOUBLE_EQ(geo->getXRot(), xRot);
    }
}

TEST(EmbeddedImageTest, OffsetsAtMagnificationRoundHalfUp) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(10, 10));
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    ASSERT_EQ(canvas->initialize(source.get(), 20, 20, 3, -3, nullptr, nullptr, 0), 0);
    // The exact offsets are 1.5 and -1.5. Rounding both upwards gives 2 and -1, the same rule
    // nearest() applies, so the window tests depend on it.
    EXPECT_EQ(canvas->getColOffsetAtMag(0.5), 2);
    EXPECT_EQ(canvas->getRowOffsetAtMag(0.5), -1);
    EXPECT_EQ(canvas->getColOffsetAtMag(1.0), 3);
}

TEST(EmbeddedImageTest, MapToSourceSceneClipsToBothRectangles) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(10, 8));
    source->setMagnificationRange(0.5, 1.0, false);
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    ASSERT_EQ(canvas->initialize(source.get(), 20, 20, 4, 6, nullptr, nullptr, 0), 0);
    // The 10 x 8 source at (4, 6) covers canvas columns 4-13 and rows 6-13. The scenes that end at
    // column 3 or start at row 14 touch it without sharing a pixel, and the last one lies off the
    // canvas altogether.
    struct Case {
        ZVIScene canvasScene;
        bool overlaps;
        // In source pixels at the scene's magnification, last column and row included. At 0.5 the
        // source is 5 x 4 pixels, so the full scene maps to 0-4 and 0-3.
        ZVIPixelRect rect;
    } cases[] = {
        {ZVIScene(0, 0, 20, 20, 1.0), true, {0, 0, 9, 7}},
        {ZVIScene(6, 7, 3, 2, 1.0), true, {2, 1, 4, 2}},
        {ZVIScene(12, 0, 8, 20, 1.0), true, {8, 0, 9, 7}},
        {ZVIScene(0, 0, 4, 20, 1.0), false, {}},
        {ZVIScene(0, 14, 20, 6, 1.0), false, {}},
        {ZVIScene(0, 0, 10, 10, 0.5), true, {0, 0, 4, 3}},
        {ZVIScene(25, 25, 5, 5, 1.0), false, {}},
    };
    for (const Case& c : cases) {
        ZVIScene mapped;
        ASSERT_EQ(canvas->mapToSourceScene(c.canvasScene, &mapped), c.overlaps);
        // Without an overlap there is no rectangle to compare, so the mapped scene is ignored.
        if (c.overlaps) {
            EXPECT_EQ(mapped.toPixelRect(), c.rect);
        }
    }
}

TEST(EmbeddedImageTest, ModificationsReportMarginsAndCuts) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(10, 10));
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    ASSERT_EQ(canvas->initialize(source.get(), 20, 20, 5, 5, nullptr, nullptr, 0), 0);
    // Flags are masked because other bits may be set too. The source covers columns and rows 5-14:
    // the whole canvas shows margin, the exact source area does not, and a scene at columns 14-15
    // takes in one margin column.
    EXPECT_NE(canvas->getModifications(ZVIScene(0, 0, 20, 20, 1.0)) & ZVI_MODIFICATION_EMBEDDED,
              0u);
    EXPECT_EQ(canvas->getModifications(ZVIScene(5, 5, 10, 10, 1.0)) & ZVI_MODIFICATION_EMBEDDED,
              0u);
    EXPECT_NE(canvas->getModifications(ZVIScene(14, 6, 2, 2, 1.0)) & ZVI_MODIFICATION_EMBEDDED, 0u);

    ZVIRef<ZVICropFilter> crop(ZVICropFilter::create());
    // The window covers source pixels 2-6 in both directions, so pixels are cut away but no margin
    // is added.
    ASSERT_EQ(crop->initialize(source.get(), 2, 2, 5, 5), 0);
    const ZVIModificationFlags flags = crop->getModifications(ZVIScene(0, 0, 5, 5, 1.0));
    EXPECT_NE(flags & ZVI_MODIFICATION_CROPPED, 0u);
    EXPECT_EQ(flags & ZVI_MODIFICATION_EMBEDDED, 0u);
}

TEST(CropFilterTest, WindowOutsideTheSourceShowsTheSourcesBackground) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(8, 8));
    const ZVIPixel background = rgbPixel(11, 22, 33);
    ASSERT_EQ(source->setBackgroundPixel(&background), 0);
    ZVIRef<ZVICropFilter> crop(ZVICropFilter::create());
    // Columns 6-7 and rows 5-7 of the source fall into the window, as its columns 0-1 and rows
    // 0-2. Pixel (1, 2) is thus source (7, 7), and (2, 0) is already past the right edge. The fill
    // comes from the source, since the crop is given no background of its own.
    ASSERT_EQ(crop->initialize(source.get(), 6, 5, 4, 4), 0);
    EXPECT_EQ(crop->getWidth(), 4u);
    EXPECT_EQ(crop->getHeight(), 4u);
    Raster raster;
    ASSERT_EQ(readScene(crop.get(), kRgb, ZVIScene(0, 0, 4, 4, 1.0), 3, &raster), 0);
    EXPECT_EQ(raster.at(0, 1, 2), ZVTestMemoryReader::patternByte(0, 7, 7));
    EXPECT_EQ(raster.at(0, 2, 0), 11);
    EXPECT_EQ(raster.at(2, 3, 3), 33);
}

TEST(CropFilterTest, EmptyOrNegativeWindowIsRefused) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(8, 8));
    // One dimension of zero or below is enough to be refused, even if the other is valid.
    for (const auto& [w, h] : {std::pair{0, 4}, std::pair{4, -1}, std::pair{-5, -5}}) {
        ZVIRef<ZVICropFilter> crop(ZVICropFilter::create());
        EXPECT_EQ(crop->initialize(source.get(), 0, 0, w, h), 50003);
    }
}

TEST(EmbedToCoverSceneTest, SceneInsideTheImageChangesNothing) {
    // A raw pointer is used because the helper takes its address and may replace the stage. The
    // caller owns whatever the pointer holds afterwards and releases it once.
    ZVIImageStage* stage = ZVTestMemoryReader::createRGB8(10, 10);
    ZVIImageStage* const original = stage;
    // The scene ends exactly at the image's edge, 2 + 8 = 10, the largest extent that needs no
    // canvas.
    ZVIScene scene(2, 2, 8, 8, 1.0);
    ASSERT_EQ(zvEmbedToCoverScene(&stage, &scene, nullptr), 0);
    EXPECT_EQ(stage, original);
    EXPECT_TRUE(scene == ZVIScene(2, 2, 8, 8, 1.0));
    stage->release();
}

TEST(EmbedToCoverSceneTest, SceneLeavingTheImageIsCoveredByACanvas) {
    ZVIImageStage* stage = ZVTestMemoryReader::createRGB8(10, 10);
    const ZVIPixel background = rgbPixel(4, 5, 6);
    // At magnification 0.5 the scene spans full-resolution columns -6 .. 13.
    ZVIScene scene(-3, -1, 10, 4, 0.5);
    ASSERT_EQ(zvEmbedToCoverScene(&stage, &scene, &background), 0);
    // The canvas is the union of image and scene. Columns -6 to 13 make 20; the scene's rows -2 to
    // 5 together with the image's 0 to 9 make 12.
    EXPECT_EQ(stage->getWidth(), 20u);
    EXPECT_EQ(stage->getHeight(), 12u);
    // The scene is shifted to the new origin in its own pixels: -3 + 6 * 0.5 = 0 and -1 + 2 * 0.5
    // = 0. Its size and magnification stay the same.
    EXPECT_TRUE(scene == ZVIScene(0, 0, 10, 4, 0.5));
    Raster raster;
    ASSERT_EQ(readScene(stage, kRgb, ZVIScene(0, 0, 20, 12, 1.0), 5, &raster), 0);
    EXPECT_EQ(raster.at(0, 0, 0), 4);
    EXPECT_EQ(raster.at(0, 6, 2), ZVTestMemoryReader::patternByte(0, 0, 0));
    // The canvas took over the caller's reference to the reader, so this one release has to free
    // both.
    stage->release();
    EXPECT_EQ(ZVTestMemoryReader::liveCount(), 0);
}

} // namespace

namespace {

TEST(EmbedToCoverSceneTest, FailureLeavesStageAndSceneAlone) {
    ZVIImageStage* stage = ZVTestMemoryReader::createRGB8(10, 10);
    ZVIImageStage* const original = stage;
    const ZVIPixel grey(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
    // The scene reaches 4 columns past the left edge, so a canvas is needed and the one-band
    // background gets checked and refused.
    ZVIScene scene(-4, 0, 8, 8, 1.0);
    EXPECT_EQ(zvEmbedToCoverScene(&stage, &scene, &grey), 50018);
    EXPECT_EQ(stage, original);
    EXPECT_TRUE(scene == ZVIScene(-4, 0, 8, 8, 1.0));
    // After a failure the caller still owns the original stage. The count below shows that the
    // abandoned canvas kept no reference to it.
    stage->release();
    EXPECT_EQ(ZVTestMemoryReader::liveCount(), 0);
}

} // namespace

namespace {

TEST(EmbeddedImageTest, InvalidMergeModeFailsTheFirstMerge) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(6, 6));
    // The no-data pixel is what brings the merge into play; without it the invalid mode would have
    // nothing to act on.
    const ZVIPixel noData = rgbPixel(1, 1, 1);
    ASSERT_EQ(source->setNoDataPixel(&noData), 0);
    ZVIRef<ZVIEmbeddedImage> canvas(ZVIEmbeddedImage::create());
    ASSERT_EQ(canvas->initialize(source.get(), 8, 8, 1, 1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(canvas->getNoDataMergeMode(), 0);
    EXPECT_EQ(canvas->getNoDataTolerance(), 16.0);
    // The setter accepts mode 7 and returns success. The error appears during the read, and the
    // source's read must still be ended then.
    ASSERT_EQ(canvas->setNoDataMergeMode(7, 2.0), 0);
    Raster raster;
    EXPECT_EQ(readScene(canvas.get(), kRgb, ZVIScene(0, 0, 8, 8, 1.0), 4, &raster), 50003);
    EXPECT_FALSE(source->isDecoding());
}

} // namespace
