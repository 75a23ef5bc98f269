/*
 * Checks the multi-resolution filter mostly by comparing its output, pulled strip by strip, with a
 * reference that resamples a whole source level at once. A typical test builds a source, puts the
 * filter on it, reads a scene into one buffer, then reads the chosen level straight from the same
 * source and hands both to the comparison with the two ratios. The ratios are source pixels per
 * output pixel, taken from the plan function or worked out by hand. Scale and centring are set
 * before initialize, kernel and strip height after it. Further tests cover read modes, memory,
 * size and range queries, error codes, and the wrapper that adds a filter on demand.
 */
#include "filters/multires/ZVIMultiResFilter.h"

#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestResampleReference.h"
#include "common/ZVTestStageTools.h"
#include "core/ZVIGeoCoord.h"
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "formats/pattern/ZVIPatternImageReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// ---- Sources and reads ------------------------------------------------------

ZVIPixel propsOf(ZVIDataType type, uint16_t bands) {
    // One band gives gray and every other count gives RGB, so callers here pass 1 or 3.
    return ZVIPixel(bands == 1 ? ZVI_COLORSPACE_GRAY : ZVI_COLORSPACE_RGB, bands, type);
}

// The in-memory reader with levels 1, 0.5 and 0.25.
ZVIRef<ZVIImageStage> makeLevelledReader(ZVIDataType type, uint16_t bands, uint32_t width,
                                         uint32_t height) {
    ZVIRef<ZVTestMemoryReader> reader(
        ZVTestMemoryReader::create(propsOf(type, bands), width, height));
    // The range must be set through the concrete reader type, before the reader is handed on as a
    // plain stage. These levels are what later tests rely on when they expect 0.5 or 0.25 as the
    // source magnification.
    reader->setMagnificationRange(0.25, 1.0, false);
    return ZVIRef<ZVIImageStage>(reader.detach());
}

// The synthetic reader at full resolution only, as a diagonal ramp.
ZVIRef<ZVIImageStage> makePatternReader(ZVIDataType type, uint16_t bands, uint32_t width,
                                        uint32_t height) {
    ZVIRef<ZVIPatternImageReader> reader(ZVIPatternImageReader::create());
    const ZVIPixel props = propsOf(type, bands);
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns one. A failure here is recorded and the test runs on with the reader
    // as it is.
    EXPECT_EQ(reader->initialize(props, width, height, false), 0);
    ZVIPixel top(props);
    top.setToMax();
    EXPECT_EQ(reader->setDiagonalRamp(top), 0);
    return ZVIRef<ZVIImageStage>(reader.detach());
}

// The whole image at a magnification, read from the stage in one call.
std::unique_ptr<ZVISceneBuffer> readWhole(ZVIImageStage* stage, double magnification) {
    // The size comes from the stage itself, so the scene matches the stage's own rounding at
    // reduced levels. For a 23 x 301 image at 0.5 neither side halves evenly, and a size computed
    // here could be off by one.
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_EQ(stage->getDimensionsAtMagnification(magnification, &width, &height), 0);
    auto buffer = std::make_unique<ZVISceneBuffer>(stage->getPixelProps(), width, height, nullptr);
    EXPECT_EQ(stage->read(ZVIScene(0, 0, width, height, magnification), *buffer), 0);
    return buffer;
}

// Reads the scene strip by strip, each strip into its window of one buffer.
ZVStatus readByStrips(ZVIImageStage* stage, const ZVIScene& scene, ZVISceneBuffer* output) {
    // The buffer's own pixel properties are passed as the requested output type, so the strips and
    // the buffer agree in layout. The first failing status is what the error tests expect back.
    return zvTestReadStrips(*stage, output->getPixelProps(), scene, output);
}

// The kernel is chosen after initialize, on a filter with default scale and pixel-centre
// alignment. Tests that need another scale or alignment build the filter themselves, because those
// settings have to come before initialize.
ZVIRef<ZVIMultiResFilter> makeFilter(ZVIImageStage* source, int32_t kind) {
    ZVIRef<ZVIMultiResFilter> filter(ZVIMultiResFilter::create());
    EXPECT_EQ(filter->initialize(source), 0);
    EXPECT_EQ(filter->setResamplerKind(kind), 0);
    return filter;
}

// Used for trace messages. Any value other than 1 or 2 reads as bicubic, which holds for the loops
// here since they run from 1 to 3.
std::string kindName(int32_t kind) {
    return kind == 1 ? "nearest" : kind == 2 ? "bilinear" : "bicubic";
}

// ---- Decoding against the reference ------------------------------------------

struct SourceMaker {
    // Pairs a source factory with the data types it can fill. The two factories share one
    // signature, so the test can run the same loops over a source with reduced levels and one
    // without.
    const char* name;
    ZVIRef<ZVIImageStage> (*make)(ZVIDataType, uint16_t, uint32_t, uint32_t);
    std::vector<ZVIDataType> types;
};

// Every magnification of interest, kernel, data type and strip height, for the
// whole image and for a window inside it, from both kinds of source. The
// reference resamples the source level the plan chose (read from the source
// itself) over the whole image.
TEST(MultiResFilter, DecodesLikeWholeImageResampling) {
    // The pattern reader ramps these three types only.
    const SourceMaker sources[] = {
        {"levelled memory",
         makeLevelledReader,
         {ZVI_DATATYPE_UINT8, ZVI_DATATYPE_SINT16, ZVI_DATATYPE_UINT32, ZVI_DATATYPE_FLOAT32,
          ZVI_DATATYPE_FLOAT64}},
        {"single-level pattern",
         makePatternReader,
         {ZVI_DATATYPE_UINT8, ZVI_DATATYPE_UINT16, ZVI_DATATYPE_FLOAT32}}};
    // With the levelled source, 1.0, 0.5 and 0.25 hit a level exactly, 0.3 and 0.7 fall between
    // levels and 2.0 enlarges. With the single-level source everything except 1.0 is resampled
    // from full resolution, for example with a ratio of 1 / 0.3, about 3.33 source pixels per
    // output pixel.
    const double magnifications[] = {1.0, 0.5, 0.3, 0.7, 2.0, 0.25};
    // The pixels must not depend on how the output is cut up. A height of 1 makes each output row
    // its own strip, while 5 and 16 put strip borders at different rows.
    const uint32_t stripHeights[] = {1, 5, 16};
    for (const SourceMaker& maker : sources) {
        for (ZVIDataType type : maker.types) {
            // The three-band case covers interleaved samples; the other types use one band to keep
            // the number of combinations down.
            const uint16_t bands = type == ZVI_DATATYPE_UINT8 ? 3 : 1;
            ZVIRef<ZVIImageStage> source = maker.make(type, bands, 70, 66);
            for (int32_t kind = 1; kind <= 3; ++kind) {
                // One filter serves all magnifications, scenes and strip heights of a kernel, so
                // state left over from an earlier read would show up as wrong pixels in a later
                // one.
                ZVIRef<ZVIMultiResFilter> filter = makeFilter(source.get(), kind);
                for (double m : magnifications) {
                    int32_t width = 0;
                    int32_t height = 0;
                    ASSERT_EQ(filter->getDimensionsAtMagnification(m, &width, &height), 0);
                    // The second scene lies inside the image with an offset on both axes. At 1.0
                    // the 70 x 66 image gives x 17, y 22, 36 columns and 23 rows, which checks
                    // that sampling positions count from the image's corner and not from the
                    // scene's.
                    const ZVIScene scenes[] = {
                        ZVIScene(0, 0, width, height, m),
                        ZVIScene(width / 4, height / 3, width / 2 + 1, height / 3 + 1, m)};
                    for (const ZVIScene& scene : scenes) {
                        for (uint32_t stripHeight : stripHeights) {
                            SCOPED_TRACE(std::string(maker.name) + " type " + std::to_string(type) +
                                         " " + kindName(kind) + " m " + std::to_string(m) +
                                         " scene x " + std::to_string(scene.getUpperLeftX()) +
                                         " strips " + std::to_string(stripHeight));
                            ASSERT_EQ(filter->setStripHeight(stripHeight), 0);
                            ZVISceneBuffer output(source->getPixelProps(), scene.getNumCols(),
                                                  scene.getNumRows(), nullptr);
                            ASSERT_EQ(readByStrips(filter.get(), scene, &output), 0);

                            ZVIMultiResPlan plan;
                            // Width and height are those of the whole image at this magnification,
                            // not of the scene. The level bias is taken from the filter, so the
                            // plan computed here picks the same source level as the filter did.
                            ZVIMultiResPlanInputs inputs{
                                source.get(), width, height, 1.0, 1.0, filter->getLevelBias()};
                            ASSERT_TRUE(zvPlanMultiResScene(inputs, scene, &plan));
                            // This bypasses the filter and starts after its read has finished,
                            // since both use the same source. The scene's upper-left corner goes
                            // along to the comparison so that output pixel (0, 0) of a window is
                            // matched to its true place in the level.
                            const auto level = readWhole(source.get(), plan.sourceMagnification);
                            zvTestExpectResampledLike(output, *level, kind, scene.getUpperLeftX(),
                                                      scene.getUpperLeftY(), plan.xRatio,
                                                      plan.yRatio);
                        }
                    }
                }
            }
        }
    }
}

// A tall image streams through many source strips; every rotation must keep
// the rows the next output rows read.
TEST(MultiResFilter, StreamsThroughManySourceStrips) {
    // With 3-row strips, 301 source rows at 0.7 give about 210 output rows and so about 70 output
    // strips. A source row dropped too early would spoil the rows near a strip border.
    ZVIRef<ZVIImageStage> source = makeLevelledReader(ZVI_DATATYPE_UINT16, 1, 23, 301);
    for (int32_t kind = 1; kind <= 3; ++kind) {
        ZVIRef<ZVIMultiResFilter> filter = makeFilter(source.get(), kind);
        ASSERT_EQ(filter->setStripHeight(3), 0);
        for (double m : {0.7, 0.3, 2.0, 0.9}) {
            SCOPED_TRACE(kindName(kind) + " m " + std::to_string(m));
            int32_t width = 0;
            int32_t height = 0;
            ASSERT_EQ(filter->getDimensionsAtMagnification(m, &width, &height), 0);
            const ZVIScene scene(0, 0, width, height, m);
            ZVISceneBuffer output(source->getPixelProps(), width, height, nullptr);
            ASSERT_EQ(readByStrips(filter.get(), scene, &output), 0);
            // The mode is still readable after the read has ended. Checking it makes sure the
            // pixels compared below really came through the streaming path.
            EXPECT_EQ(filter->getReadMode(), ZVI_MULTIRES_MODE_STREAMING);
            ZVIMultiResPlan plan;
            ASSERT_TRUE(zvPlanMultiResScene(
                {source.get(), width, height, 1.0, 1.0, filter->getLevelBias()}, scene, &plan));
            const auto level = readWhole(source.get(), plan.sourceMagnification);
            zvTestExpectResampledLike(output, *level, kind, 0, 0, plan.xRatio, plan.yRatio);
        }
    }
}

// A fixed scale per axis, as the mosaic gives each tile: the source level
// follows the geometric mean of the two scales, each axis its own ratio.
TEST(MultiResFilter, ResamplesAtAFixedScalePerAxis) {
    struct Case {
        double xScale;
        double yScale;
        double m;
        double sourceMagnification;
    };
    // The level follows m times the square root of xScale * yScale. For scales 2.0 and 1.5 at 0.25
    // that is 0.25 * 1.732 = 0.433, so level 0.5. The last two cases sit on either side of the
    // switch between levels: 0.968 * 0.7 = 0.678 takes 1.0, while 0.968 * 0.6 = 0.581 takes 0.5.
    const Case cases[] = {{0.5, 0.5, 1.0, 0.5}, {0.6, 0.8, 1.0, 1.0},   {2.0, 1.5, 0.25, 0.5},
                          {0.3, 0.3, 2.0, 0.5}, {1.25, 0.75, 0.7, 1.0}, {1.25, 0.75, 0.6, 0.5}};
    ZVIRef<ZVIImageStage> source = makeLevelledReader(ZVI_DATATYPE_SINT16, 1, 61, 47);
    for (const Case& c : cases) {
        for (int32_t kind = 1; kind <= 3; ++kind) {
            SCOPED_TRACE(kindName(kind) + " scale " + std::to_string(c.xScale) + " x " +
                         std::to_string(c.yScale) + " m " + std::to_string(c.m));
            ZVIRef<ZVIMultiResFilter> filter(ZVIMultiResFilter::create());
            // The scale has to be in place before initialize, which derives the size from it and
            // also reports a bad one.
            filter->setScale(c.xScale, c.yScale);
            ASSERT_EQ(filter->initialize(source.get(), 1.0, 0.01, 16.0), 0);
            ASSERT_EQ(filter->setResamplerKind(kind), 0);
            // Sizes round up, so a partly covered last column or row is kept: 61 * 0.6 = 36.6
            // gives 37 columns and 47 * 0.8 = 37.6 gives 38 rows.
            EXPECT_EQ(filter->getWidth(), uint32_t(std::ceil(61 * c.xScale)));
            EXPECT_EQ(filter->getHeight(), uint32_t(std::ceil(47 * c.yScale)));
            ASSERT_EQ(filter->setStripHeight(6), 0);
            int32_t width = 0;
            int32_t height = 0;
            ASSERT_EQ(filter->getDimensionsAtMagnification(c.m, &width, &height), 0);
            const ZVIScene scene(0, 0, width, height, c.m);
            ZVISceneBuffer output(source->getPixelProps(), width, height, nullptr);
            ASSERT_EQ(readByStrips(filter.get(), scene, &output), 0);
            // The ratios come from the table and not from the plan function, so a wrong choice of
            // level fails here. For scales 2.0 and 1.5 at 0.25, x is 0.5 / (0.25 * 2.0) = 1 and y
            // is 0.5 / (0.25 * 1.5) = 1.333, so one axis keeps its spacing while the other is
            // resampled.
            const double xRatio = c.sourceMagnification / (c.m * c.xScale);
            const double yRatio = c.sourceMagnification / (c.m * c.yScale);
            const auto level = readWhole(source.get(), c.sourceMagnification);
            zvTestExpectResampledLike(output, *level, kind, 0, 0, xRatio, yRatio);
        }
    }
}

// Without pixel-centre alignment output pixel i samples source position
// i / m exactly: at 0.5 bilinear lands on every second source pixel.
TEST(MultiResFilter, CornerAlignedResamplingSamplesTheLeadingEdge) {
    ZVIRef<ZVTestMemoryReader> reader(
        ZVTestMemoryReader::create(propsOf(ZVI_DATATYPE_UINT32, 1), 40, 30));
    ZVIRef<ZVIMultiResFilter> filter(ZVIMultiResFilter::create());
    // This must come before initialize; afterwards the call is refused with ZVI_STS_BadContext.
    ASSERT_EQ(filter->setCenteredResampling(false), 0);
    ASSERT_EQ(filter->initialize(reader.get(), 1.0, 0.125, 4.0), 0);
    ASSERT_EQ(filter->setResamplerKind(ZVI_RESAMPLER_BILINEAR), 0);
    ASSERT_EQ(filter->setStripHeight(4), 0);
    ZVISceneBuffer output(reader->getPixelProps(), 20, 15, nullptr);
    ASSERT_EQ(readByStrips(filter.get(), ZVIScene(0, 0, 20, 15, 0.5), &output), 0);
    for (uint32_t row = 0; row < 15; ++row) {
        for (uint32_t col = 0; col < 20; ++col) {
            // Equality is exact because bilinear puts its full weight on a single source pixel:
            // output (3, 2) is source (6, 4). With centres aligned, column 3 would fall at 3.5 * 2
            // - 0.5 = 6.5 and blend two neighbours.
            ASSERT_EQ(*static_cast<const uint32_t*>(output.getSampleAddress(col, row, 0)),
                      ZVTestMemoryReader::patternValue(0, 2 * col, 2 * row))
                << col << ", " << row;
        }
    }
}

// ---- Plans and read modes -----------------------------------------------------

TEST(MultiResFilter, ChoosesSourceLevelAndReadMode) {
    // The image is large enough to need streaming even in the smallest case: at 0.1 the filter
    // reads level 0.25, which still has 75 rows.
    ZVIRef<ZVIImageStage> source = makeLevelledReader(ZVI_DATATYPE_UINT8, 3, 400, 300);
    ZVIRef<ZVIMultiResFilter> filter = makeFilter(source.get(), ZVI_RESAMPLER_BILINEAR);
    // The ratio is sourceMagnification / m; a ratio of 1 means the level is passed through
    // untouched. The scaled flag is separate from the mode: at 0.5 the pixels pass through, yet
    // the output is still smaller than the full image, so it counts as scaled.
    struct Case {
        double m;
        double sourceMagnification;
        double ratio;
        ZVIMultiResReadMode mode;
        bool scaled;
    };
    const Case cases[] = {
        {1.0, 1.0, 1.0, ZVI_MULTIRES_MODE_PASS_THROUGH, false},
        {0.5, 0.5, 1.0, ZVI_MULTIRES_MODE_PASS_THROUGH, true},
        {0.25, 0.25, 1.0, ZVI_MULTIRES_MODE_PASS_THROUGH, true},
        {0.7, 1.0, 1.0 / 0.7, ZVI_MULTIRES_MODE_STREAMING, true},
        {0.6, 0.5, 0.5 / 0.6, ZVI_MULTIRES_MODE_STREAMING, true},
        {0.3, 0.25, 0.25 / 0.3, ZVI_MULTIRES_MODE_STREAMING, true},
        {2.0, 1.0, 0.5, ZVI_MULTIRES_MODE_STREAMING, true},
        {0.1, 0.25, 2.5, ZVI_MULTIRES_MODE_STREAMING, true},
    };
    // The plan is computed without reading any pixels. At 0.1 the smallest level, 0.25, is the
    // best there is, so 0.25 / 0.1 = 2.5 source pixels remain per output pixel on each axis.
    for (const Case& c : cases) {
        SCOPED_TRACE("m " + std::to_string(c.m));
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_EQ(filter->getDimensionsAtMagnification(c.m, &width, &height), 0);
        const ZVIScene scene(0, 0, width, height, c.m);
        ZVIMultiResPlan plan;
        ASSERT_TRUE(zvPlanMultiResScene(
            {source.get(), width, height, 1.0, 1.0, filter->getLevelBias()}, scene, &plan));
        EXPECT_DOUBLE_EQ(plan.sourceMagnification, c.sourceMagnification);
        EXPECT_DOUBLE_EQ(plan.xRatio, c.ratio);
        EXPECT_DOUBLE_EQ(plan.yRatio, c.ratio);
        EXPECT_EQ(plan.mode, c.mode);
        EXPECT_EQ((filter->getModifications(scene) & ZVI_MODIFICATION_SCALED) != 0, c.scaled);
    }
}

// A single-resolution selective source shrunk by more than 16 source pixels
// per output pixel is read only under each output row; a non-selective one
// streams.
TEST(MultiResFilter, ReadsRowByRowWhenShrinkingSelectiveSingleLevelSource) {
    for (bool selective : {true, false}) {
        SCOPED_TRACE(selective ? "selective" : "not selective");
        for (int32_t kind = 1; kind <= 3; ++kind) {
            ZVIRef<ZVTestMemoryReader> reader(
                ZVTestMemoryReader::create(propsOf(ZVI_DATATYPE_UINT16, 1), 200, 150));
            reader->setIsSelective(selective);
            ZVIRef<ZVIMultiResFilter> filter = makeFilter(reader.get(), kind);
            // At 0.2 one output pixel covers 5 x 5 = 25 source pixels, which is above the limit of
            // 16. A magnification of 0.25 would give exactly 16 and not exceed it.
            const ZVIScene scene(0, 0, 40, 30, 0.2);
            ZVISceneBuffer output(reader->getPixelProps(), 40, 30, nullptr);
            ASSERT_EQ(readByStrips(filter.get(), scene, &output), 0);
            if (selective) {
                EXPECT_EQ(filter->getReadMode(), ZVI_MULTIRES_MODE_ROW_BY_ROW);
                // One source read per output row, each a few rows tall.
                EXPECT_EQ(reader->getCalls().beginDecode, 30);
                EXPECT_LE(reader->getCalls().strips.back().getNumRows(), 5);
            } else {
                EXPECT_EQ(filter->getReadMode(), ZVI_MULTIRES_MODE_STREAMING);
            }
            // The call records are checked before readWhole below, because that reads from the
            // same reader and would add its own calls to them.
            EXPECT_FALSE(reader->isDecoding());
            const auto level = readWhole(reader.get(), 1.0);
            zvTestExpectResampledLike(output, *level, kind, 0, 0, 5.0, 5.0);
        }
    }
}

TEST(MultiResFilter, SourceReadOfOneStripServesEveryOutputStrip) {
    ZVIRef<ZVIImageStage> source = makeLevelledReader(ZVI_DATATYPE_FLOAT32, 1, 30, 20);
    ZVIRef<ZVIMultiResFilter> filter = makeFilter(source.get(), ZVI_RESAMPLER_BICUBIC);
    // Source strips as tall as the filter's hold the whole source scene.
    ASSERT_EQ(filter->setStripHeight(32), 0);
    // The 20 source rows fit in one 32-row strip, but the 40 output rows do not. The source strip
    // held from the start therefore has to serve the later output rows too, at a ratio of 1 / 2 =
    // 0.5.
    const ZVIScene scene(0, 0, 60, 40, 2.0);
    ZVISceneBuffer output(source->getPixelProps(), 60, 40, nullptr);
    ASSERT_EQ(readByStrips(filter.get(), scene, &output), 0);
    EXPECT_EQ(filter->getReadMode(), ZVI_MULTIRES_MODE_ONE_STRIP);
    const auto level = readWhole(source.get(), 1.0);
    zvTestExpectResampledLike(output, *level, ZVI_RESAMPLER_BICUBIC, 0, 0, 0.5, 0.5);
}

// ---- Memory ---------------------------------------------------------------------

// Whatever the image height, streaming holds two source strips whose height
// follows the ratio and the kernel, not the scene.
TEST(MultiResFilter, StreamingHoldsTwoSourceStrips) {
    // The expected strip height is the larger of the filter's own height and what one output row
    // needs. Only the 1/15 case needs more than 16 rows, so there the ratio and the kernel decide.
    struct Case {
        double m;
        int32_t kind;
        uint32_t expectedStripRows;
    };
    // max(own strip height 16, rows under one output row + support + 2).
    const Case cases[] = {{0.7, ZVI_RESAMPLER_BILINEAR, 16},
                          {2.0, ZVI_RESAMPLER_BICUBIC, 16},
                          {0.3, ZVI_RESAMPLER_NEAREST_NEIGHBOR, 16},
                          {1.0 / 15, ZVI_RESAMPLER_BICUBIC, 20}};
    const uint32_t width = 320;
    const uint32_t height = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE("m " + std::to_string(c.m));
        ZVIRef<ZVTestMemoryReader> reader(
            ZVTestMemoryReader::create(propsOf(ZVI_DATATYPE_UINT16, 3), width, height));
        // At 1/15 one output pixel covers 225 source pixels, so a selective single-level source
        // would be read row by row and the strip figures below would not apply.
        reader->setIsSelective(false);
        ZVIRef<ZVIMultiResFilter> filter = makeFilter(reader.get(), c.kind);
        int32_t cols = 0;
        int32_t rows = 0;
        ASSERT_EQ(filter->getDimensionsAtMagnification(c.m, &cols, &rows), 0);
        ZVISceneBuffer output(reader->getPixelProps(), cols, rows, nullptr);
        ASSERT_EQ(readByStrips(filter.get(), ZVIScene(0, 0, cols, rows, c.m), &output), 0);
        EXPECT_EQ(filter->getReadMode(), ZVI_MULTIRES_MODE_STREAMING);
        EXPECT_EQ(reader->getStripHeight(), c.expectedStripRows);
        // Rows times columns times 3 bands times 2 bytes per sample: 16 * 320 * 3 * 2 = 30720
        // bytes. The first factor is 64-bit, so the whole product is computed in 64 bits.
        const uint64_t stripBytes = uint64_t{c.expectedStripRows} * width * 3 * 2;
        // Two strips at most as wide as the image (nearest reads fewer
        // columns), and never more.
        EXPECT_LE(filter->getPeakStripBytes(), 2 * stripBytes);
        // The lower bound of 1.9 strips, 58368 bytes for 16-row strips, shows that two strips
        // really are held and that the peak is being counted.
        EXPECT_GT(filter->getPeakStripBytes(), 19 * stripBytes / 10);
        // The source rows were read once each, in order.
        const std::vector<ZVIScene>& strips = reader->getCalls().strips;
        int32_t sourceRows = 0;
        for (size_t i = 0; i < strips.size(); ++i) {
            sourceRows += strips[i].getNumRows();
            if (i > 0) {
                // The lower-left row is the last row inside a strip, so the next strip has to
                // start one below it. This rules out both gaps and rows read twice.
                EXPECT_EQ(strips[i].getUpperLeftRow(), strips[i - 1].getLowerLeftRow() + 1);
            }
        }
        // Rows no kernel reaches (under the first output row's centre when
        // shrinking) are left out.
        EXPECT_GE(sourceRows, int32_t(height) - 8);
        // Together with the lower limit this leaves at most 8 rows unread. At 1/15 the first
        // output row is centred on source row 0.5 * 15 - 0.5 = 7, so some rows above it may lie
        // outside the kernel.
        EXPECT_LE(sourceRows, int32_t(height));
    }
}

// ---- Queries ----------------------------------------------------------------------

TEST(MultiResFilter, InitializeScalesSizeCoordinatesAndRange) {
    ZVIRef<ZVTestMemoryReader> reader(
        ZVTestMemoryReader::create(propsOf(ZVI_DATATYPE_UINT8, 1), 101, 51));
    reader->setMagnificationRange(0.25, 1.0, false);
    ZVIGeoCoord geo;
    geo.set(1000.0, 2000.0, 2.0, -2.0, 0.0, 0.0);
    ASSERT_EQ(reader->setGeoCoord(geo), 0);

    ZVIRef<ZVIMultiResFilter> filter(ZVIMultiResFilter::create());
    // The arguments after the source are the magnification that becomes the filter's full size,
    // then the lower and upper bounds of its range. Half of 101 x 51 rounds up to 51 x 26.
    ASSERT_EQ(filter->initialize(reader.get(), 0.5, 0.01, 8.0), 0);
    EXPECT_EQ(filter->getWidth(), 51u);
    EXPECT_EQ(filter->getHeight(), 26u);
    EXPECT_DOUBLE_EQ(filter->getMinMagnification(), 0.01);
    EXPECT_DOUBLE_EQ(filter->getMaxMagnification(), 8.0);
    ASSERT_NE(filter->getGeoCoord(), nullptr);
    EXPECT_FALSE(filter->isGeoCoordGenerated());
    ZVIGeoCoord expected;
    // The expected resolution comes from the coordinate class itself, so the test checks that the
    // filter applies the same scaling without repeating the formula.
    geo.getScaledGeoCoord(&expected, 0.5, 0.5);
    EXPECT_DOUBLE_EQ(filter->getGeoCoord()->getXRes(), expected.getXRes());
    EXPECT_DOUBLE_EQ(filter->getGeoCoord()->getYRes(), expected.getYRes());
    EXPECT_TRUE(filter->supportsFeature(ZVI_FEATURE_ANY_MAGNIFICATION));

    // The source range scaled wins where it is wider than the bounds.
    ZVIRef<ZVIMultiResFilter> narrow(ZVIMultiResFilter::create());
    ASSERT_EQ(narrow->initialize(reader.get(), 2.0, 1.0, 1.0), 0);
    EXPECT_DOUBLE_EQ(narrow->getMinMagnification(), 0.5);
    EXPECT_DOUBLE_EQ(narrow->getMaxMagnification(), 2.0);

    // The default form: from where the smaller side is 32 pixels up to 512.
    ZVIRef<ZVIMultiResFilter> wide(ZVIMultiResFilter::create());
    ASSERT_EQ(wide->initialize(reader.get()), 0);
    // Here 32 / 51 is about 0.63, above the source's own minimum, so the source's 0.25 stays the
    // lower end.
    EXPECT_DOUBLE_EQ(wide->getMinMagnification(), 0.25);
    EXPECT_DOUBLE_EQ(wide->getMaxMagnification(), 512.0);
    // 32 / 600 is about 0.053, and the expected result is the next power of two below it, 1/32.
    EXPECT_DOUBLE_EQ(zvMagnificationForSize(1000, 600, 32), 1.0 / 32);
}

// Made-up coordinates of a source without any stay made up instead of
// turning into real coordinates of the scaled image.
TEST(MultiResFilter, GeneratedCoordinatesStayGenerated) {
    ZVIRef<ZVTestMemoryReader> reader(
        ZVTestMemoryReader::create(propsOf(ZVI_DATATYPE_UINT8, 1), 100, 60));
    ASSERT_TRUE(reader->isGeoCoordGenerated());
    ZVIRef<ZVIMultiResFilter> filter(ZVIMultiResFilter::create());
    // An integer second argument counts halvings and is not a magnification: 1 turns 100 columns
    // into 50, whereas 1.0 would keep the size. The type of the literal therefore matters.
    ASSERT_EQ(filter->initialize(reader.get(), 0), 0);
    ZVIRef<ZVIMultiResFilter> half(ZVIMultiResFilter::create());
    ASSERT_EQ(half->initialize(reader.get(), 1), 0);
    EXPECT_TRUE(filter->isGeoCoordGenerated());
    EXPECT_TRUE(half->isGeoCoordGenerated());
    EXPECT_EQ(half->getWidth(), 50u);
    // The generated Y is the row count less one, taken from the scaled image: 60 rows halve to 30,
    // which gives 29. Scaling the source's own value would not give this number.
    EXPECT_DOUBLE_EQ(half->getGeoCoord()->getY(), 29.0);
}

TEST(MultiResFilter, QueriesClipTheSceneBeforePlanning) {
    ZVIRef<ZVIImageStage> source = makeLevelledReader(ZVI_DATATYPE_UINT8, 1, 100, 80);
    ZVIRef<ZVIMultiResFilter> filter = makeFilter(source.get(), ZVI_RESAMPLER_BILINEAR);
    // Partly outside: clipped to (50, 40) .. (99, 79), which passes through.
    const ZVIScene partly(50, 40, 100, 100, 1.0);
    ZVIScene mapped;
    ASSERT_TRUE(filter->mapSceneToSource(partly, &mapped));
    // The mapped corners are inclusive: 50 columns starting at 50 end at 99, and 40 rows starting
    // at 40 end at 79.
    EXPECT_EQ(mapped.getUpperLeftCol(), 50);
    EXPECT_EQ(mapped.getLowerRightCol(), 99);
    EXPECT_EQ(mapped.getLowerRightRow(), 79);
    EXPECT_GT(filter->getSceneSizeKB(partly), 0);
    EXPECT_EQ(filter->getModifications(partly) & ZVI_MODIFICATION_SCALED, 0u);

    const ZVIScene outside(200, 200, 10, 10, 1.0);
    // A scene with nothing left after clipping is not an error for these queries. Mapping returns
    // false, the size is 0 and no scaling is reported.
    EXPECT_FALSE(filter->mapSceneToSource(outside, &mapped));
    EXPECT_EQ(filter->getSceneSizeKB(outside), 0);
    EXPECT_EQ(filter->getModifications(outside) & ZVI_MODIFICATION_SCALED, 0u);
}

// ---- Errors -------------------------------------------------------------------------

TEST(MultiResFilter, RefusesBadSettingsAndScenes) {
    ZVIRef<ZVIImageStage> source = makeLevelledReader(ZVI_DATATYPE_UINT8, 1, 100, 80);
    ZVIRef<ZVIMultiResFilter> filter = makeFilter(source.get(), ZVI_RESAMPLER_BILINEAR);
    // makeFilter has already initialized the filter, so the alignment can no longer change.
    EXPECT_EQ(filter->setCenteredResampling(false), ZVI_STS_BadContext);
    // The values next to the valid range 1 to 3 are tried, plus a negative one. The valid kind set
    // afterwards must still be accepted.
    for (int32_t kind : {0, 4, -1}) {
        EXPECT_EQ(filter->setResamplerKind(kind), ZVI_STS_ImageFilters_InvalidArgument) << kind;
    }
    ASSERT_EQ(filter->setResamplerKind(ZVI_RESAMPLER_BICUBIC), 0);

    ZVISceneBuffer output(source->getPixelProps(), 10, 10, nullptr);
    // Unlike the queries, read does not clip: columns 95 to 104 leave the 100-column image, so the
    // scene is refused. In the next check 1024 is above the default upper end of 512.
    EXPECT_EQ(filter->read(ZVIScene(95, 0, 10, 10, 1.0), output), ZVI_STS_Stage_SceneOutOfRange);
    EXPECT_EQ(filter->read(ZVIScene(0, 0, 10, 10, 1024.0), output),
              ZVI_STS_Stage_MagnificationOutOfRange);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_EQ(filter->getDimensionsAtMagnification(1e-6, &width, &height),
              ZVI_STS_Stage_MagnificationOutOfRange);

    ZVIRef<ZVIMultiResFilter> badScale(ZVIMultiResFilter::create());
    // The bad scale is reported by initialize, so a caller that uses setScale has to check the
    // status there.
    badScale->setScale(-1.0, 1.0);
    EXPECT_EQ(badScale->initialize(source.get()), ZVI_STS_ImageFilters_InvalidArgument);
}

// Source failures come back unchanged, and the source read is ended on every
// path.
TEST(MultiResFilter, PassesSourceFailuresAndEndsTheSourceRead) {
    struct Case {
        const char* name;
        double m;
        ZVTestMemoryReader::Faults faults;
        // Tells whether the failure already shows in beginRead. Streaming fetches its first source
        // strip there, so a fault in strip 0 appears at once; row-by-row reading reaches the
        // source only when output rows are asked for.
        bool failsAtBegin;
    };
    ZVTestMemoryReader::Faults atBegin;
    // Each fault has its own status value, so a status that was replaced or mixed up on the way
    // through the filter would be noticed.
    atBegin.atBeginDecode = 777;
    ZVTestMemoryReader::Faults firstStrip;
    firstStrip.failAtStrip = 0;
    firstStrip.atStrip = 778;
    ZVTestMemoryReader::Faults laterStrip;
    laterStrip.failAtStrip = 4;
    laterStrip.atStrip = 779;
    ZVTestMemoryReader::Faults atEnd;
    atEnd.atEndDecode = 780;
    const Case cases[] = {
        {"begin, streaming", 0.7, atBegin, true},
        {"begin, pass-through", 1.0, atBegin, true},
        {"first strip, streaming", 0.7, firstStrip, true},
        {"later strip, streaming", 0.7, laterStrip, false},
        {"later strip, pass-through", 1.0, laterStrip, false},
        {"end, streaming", 0.7, atEnd, false},
        {"later strip, row by row", 0.1, laterStrip, false},
        {"first strip, row by row", 0.1, firstStrip, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVIRef<ZVTestMemoryReader> reader(
            ZVTestMemoryReader::create(propsOf(ZVI_DATATYPE_UINT8, 1), 400, 800));
        reader->setFaults(c.faults);
        ZVIRef<ZVIMultiResFilter> filter = makeFilter(reader.get(), ZVI_RESAMPLER_BILINEAR);
        ASSERT_EQ(filter->setStripHeight(4), 0);
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_EQ(filter->getDimensionsAtMagnification(c.m, &width, &height), 0);
        const ZVIScene scene(0, 0, width, height, c.m);
        ZVISceneBuffer output(reader->getPixelProps(), width, height, nullptr);
        // Each case sets one status, so the first nonzero field is the expected one.
        const ZVStatus expected = c.faults.atBeginDecode ? c.faults.atBeginDecode
                                  : c.faults.atStrip     ? c.faults.atStrip
                                                         : c.faults.atEndDecode;
        if (c.failsAtBegin) {
            EXPECT_EQ(filter->beginRead(output.getPixelProps(), scene), expected);
            // A failed beginRead leaves the filter out of the reading state. The source must be
            // closed too, which the checks below test for both branches.
            EXPECT_FALSE(filter->isReading());
        } else {
            EXPECT_EQ(readByStrips(filter.get(), scene, &output), expected);
        }
        EXPECT_FALSE(reader->isDecoding());
        EXPECT_FALSE(reader->isReading());
    }
}

// ---- Wrapping on demand ------------------------------------------------------------

TEST(MultiResFilter, WrapsOnlyWhenTheStageCannotDeliver) {
    struct Case {
        double m;
        bool anyMagnification;
        bool wraps;
        // The range expected on the stage after the call. Without wrapping it stays 0.25 to 1.0;
        // with wrapping the side that was too short is extended past m, to 0.125 for 0.3 and to
        // 4.0 for 2.0.
        double minimum;
        double maximum;
    };
    const Case cases[] = {
        {0.5, false, false, 0.25, 1.0},   {1.0, false, false, 0.25, 1.0},
        {0.3, false, true, 0.125, 1.0},   {2.0, false, true, 0.25, 4.0},
        {0.1, false, true, 0.03125, 1.0}, {0.3, true, false, 0.25, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("m " + std::to_string(c.m));
        // The count is taken before the reader exists, so comparing with it at the end shows
        // whether a reader was left behind.
        const int live = ZVTestMemoryReader::liveCount();
        ZVTestMemoryReader* reader =
            ZVTestMemoryReader::create(propsOf(ZVI_DATATYPE_UINT8, 1), 64, 64);
        reader->setMagnificationRange(0.25, 1.0, c.anyMagnification);
        ZVIImageStage* stage = reader;
        // The pointer is passed by address and is replaced when a filter is put on top. From here
        // on the caller releases stage, whichever object it now points to.
        ASSERT_EQ(zvWrapInMultiResFilter(&stage, c.m, ZVI_RESAMPLER_BICUBIC), 0);
        EXPECT_EQ(stage != reader, c.wraps);
        EXPECT_DOUBLE_EQ(stage->getMinMagnification(), c.minimum);
        EXPECT_DOUBLE_EQ(stage->getMaxMagnification(), c.maximum);
        if (c.wraps) {
            // The 4 x 4 scene fits even the smallest case, where 64 * 0.1 = 6.4 pixels remain per
            // side. The buffer may be larger than the scene.
            ZVISceneBuffer output(stage->getPixelProps(), 8, 8, nullptr);
            EXPECT_EQ(stage->read(ZVIScene(0, 0, 4, 4, c.m), output), 0);
        }
        // One release has to free the filter together with the reader under it. An extra reference
        // kept on the reader would leave the live count one too high.
        stage->release();
        EXPECT_EQ(ZVTestMemoryReader::liveCount(), live);
    }

    ZVIImageStage* stage = ZVTestMemoryReader::create(propsOf(ZVI_DATATYPE_UINT8, 1), 64, 64);
    // On failure the pointer must be unchanged and the stage still owned by the caller, so the
    // single release below is the right one.
    ZVIImageStage* const original = stage;
    EXPECT_EQ(zvWrapInMultiResFilter(&stage, 0.3, 9), ZVI_STS_ImageFilters_InvalidArgument);
    EXPECT_EQ(stage, original);
    stage->release();
}

} // namespace
