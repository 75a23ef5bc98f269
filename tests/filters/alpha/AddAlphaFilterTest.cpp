/*
 * Checks how an alpha band is added to images that have none, both through the filter and through
 * the pixel functions for comparison and clean-up. The filter tests put a small in-memory source
 * under a filter, read the image in strips and look up single alpha and colour samples. The filter
 * is set up in this order: source, mask source if there is one, then mode, because the mode in
 * effect depends on what the source and the mask offer. The comparison functions get hand-made
 * buffers instead, so that a wrong alpha points to one rule: tolerance window, neighbourhood
 * verdict or clean-up.
 */
#include "filters/alpha/ZVIAddAlphaFilter.h"

#include "common/ZVTestBufferReader.h"
#include "common/ZVTestMemoryReader.h"
#include "common/ZVTestStageTools.h"
#include "core/ZVIRef.h"
#include "metadata/ZVIModificationFlags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Puts the colour band at index 0 and its alpha at index 1, both of the given type. The comparison
// tests write and read samples by these positions.
ZVIPixel grayWithAlpha(ZVIDataType type) {
    return zvAddAlphaBand(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, type));
}

// Reads the whole image through the stage into a buffer of props.
std::unique_ptr<ZVISceneBuffer> readAll(ZVIImageStage& stage, const ZVIPixel& props,
                                        uint32_t stripHeight = 16) {
    // The strip height only sets how the read is cut up; the result covers the full image at
    // magnification 1. Failures are recorded with EXPECT, so the buffer is returned even after a
    // failed read. The props may name fewer bands than the stage has, which is how a test reads
    // without alpha.
    EXPECT_EQ(0, stage.setStripHeight(stripHeight));
    auto whole =
        std::make_unique<ZVISceneBuffer>(props, stage.getWidth(), stage.getHeight(), nullptr);
    const ZVIScene scene(0, 0, stage.getWidth(), stage.getHeight(), 1.0);
    EXPECT_EQ(0, zvTestReadStrips(stage, props, scene, whole.get()));
    return whole;
}

// A one-band source whose pixels are given row by row, with a no-data pixel.
ZVIRef<ZVTestBufferReader> graySource(ZVIDataType type, uint32_t width, uint32_t height,
                                      const std::vector<double>& values, double noData) {
    ZVIRef<ZVTestBufferReader> reader(
        ZVTestBufferReader::create(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, type), width, height));
    // Index i runs along the rows: with a width of 12, value 28 lands in column 4 of row 2. An
    // empty list sets nothing, which suits tests that look only at properties and flags.
    for (uint32_t i = 0; i < values.size(); ++i) {
        reader->set(0, i % width, i / width, values[i]);
    }
    // The no-data pixel has the same single band and type as the source, since the filter compares
    // samples with it band by band.
    ZVIPixel pixel(ZVI_COLORSPACE_GRAY, 1, type);
    (void)pixel.getSample(0).setValueFromDouble(noData);
    EXPECT_EQ(0, reader->setNoDataPixel(&pixel));
    return reader;
}

// Sets the mode after the source, since the no-data mode falls back to opaque when the source
// lacks a no-data pixel. The mode must be one the filter accepts: setAlphaMode is expected to
// return 0 here, so the test of an unknown mode builds its filter by hand.
ZVIRef<ZVIAddAlphaFilter> alphaOver(ZVIImageStage* source, int32_t mode,
                                    double tolerance = ZVIAddAlphaFilter::kDefaultTolerance) {
    ZVIRef<ZVIAddAlphaFilter> filter(ZVIAddAlphaFilter::create());
    EXPECT_EQ(0, filter->initialize(source));
    EXPECT_EQ(0, filter->setAlphaMode(mode));
    EXPECT_EQ(0, filter->setTolerance(tolerance));
    return filter;
}

// The colour space changes along with the band count, and the new band takes the data type of the
// others and starts at 0. Adding twice must not give a fifth band, so a caller need not test for
// alpha first.
TEST(AddAlphaBand, AddsAnAlphaBandAfterTheColourBands) {
    const ZVIPixel rgb(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
    const ZVIPixel extended = zvAddAlphaBand(rgb);
    ASSERT_EQ(4, extended.getNumBands());
    EXPECT_EQ(ZVI_COLORSPACE_RGB_ALPHA, extended.getColorSpace());
    EXPECT_EQ(3, extended.getSample(3).getBandIndex());
    EXPECT_EQ(ZVI_SAMPLECOLOR_ALPHA, extended.getSample(3).getColor());
    EXPECT_EQ(ZVI_DATATYPE_UINT16, extended.getSample(3).getDataType());
    EXPECT_EQ(0.0, extended.getSample(3).getValueAsDouble());
    EXPECT_EQ(extended, zvAddAlphaBand(extended)); // already with alpha: a copy
}

TEST(AddAlphaFilter, PropertiesAndSpecialPixelsGainAnAlphaBand) {
    ZVIRef<ZVTestBufferReader> source = graySource(ZVI_DATATYPE_UINT8, 4, 4, {}, 9);
    ZVIPixel background(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
    background.setSampleUInt8(0, 200);
    ASSERT_EQ(0, source->setBackgroundPixel(&background));
    // Opaque mode writes 255 into the image pixels, yet the alpha added to the no-data and
    // background pixels is 0, whatever their gray value. The special pixels therefore stay
    // transparent even in this mode.
    ZVIRef<ZVIAddAlphaFilter> filter = alphaOver(source.get(), ZVI_ADDALPHA_OPAQUE);
    EXPECT_EQ(ZVI_COLORSPACE_GRAY_ALPHA, filter->getPixelProps().getColorSpace());
    ASSERT_NE(nullptr, filter->getNoDataPixel());
    EXPECT_EQ(9, filter->getNoDataPixel()->getSampleUInt8(0));
    EXPECT_EQ(0, filter->getNoDataPixel()->getSampleUInt8(1));
    ASSERT_NE(nullptr, filter->getBackgroundPixel());
    EXPECT_EQ(200, filter->getBackgroundPixel()->getSampleUInt8(0));
    EXPECT_EQ(0, filter->getBackgroundPixel()->getSampleUInt8(1));
    // The added band needs a dynamic range of its own, here 0 to 255, whose ends are the values
    // for transparent and opaque.
    EXPECT_EQ(0, filter->getMinDynamicRange()->getSampleUInt8(1));
    EXPECT_EQ(255, filter->getMaxDynamicRange()->getSampleUInt8(1));
}

// Modes 1, 2 and 11, and the fallbacks of modes whose prerequisite is missing.
TEST(AddAlphaFilter, ConstantRampAndFallbackModes) {
    // A ramp sample is the column times 255 over the width, cut to a whole number. With a width of
    // 100, column 1 gives 2.55 and so 2, column 50 gives 127.5 and so 127, and column 99 gives
    // 252.45 and so 252: the last column does not reach 255.
    struct Case {
        int32_t mode;
        bool noData;
        std::vector<double> alphaAtColumns; // columns 0, 1, 50, 99
        // The mode that getAlphaMode must report once a missing prerequisite has been taken into
        // account. It differs from the requested mode in the fallback cases.
        int32_t effectiveMode;
    } const cases[] = {
        {ZVI_ADDALPHA_OPAQUE, true, {255, 255, 255, 255}, ZVI_ADDALPHA_OPAQUE},
        {ZVI_ADDALPHA_TRANSPARENT, true, {0, 0, 0, 0}, ZVI_ADDALPHA_TRANSPARENT},
        {ZVI_ADDALPHA_RAMP, true, {0, 2, 127, 252}, ZVI_ADDALPHA_RAMP},
        // No no-data pixel, no mask source: opaque.
        {ZVI_ADDALPHA_NODATA, false, {255, 255, 255, 255}, ZVI_ADDALPHA_OPAQUE},
        {ZVI_ADDALPHA_BACKGROUND_EDGES, false, {255, 255, 255, 255}, ZVI_ADDALPHA_OPAQUE},
        {ZVI_ADDALPHA_MASK, false, {255, 255, 255, 255}, ZVI_ADDALPHA_OPAQUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(100, 3));
        // Skipped in the fallback cases, so that a comparing mode finds no reference pixel there.
        if (c.noData) {
            ZVIPixel noData(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
            ASSERT_EQ(0, source->setNoDataPixel(&noData));
        }
        ZVIRef<ZVIAddAlphaFilter> filter = alphaOver(source.get(), c.mode);
        EXPECT_EQ(c.effectiveMode, filter->getAlphaMode());
        // Strips of two rows over an image of three leave a last strip of one row, so a shorter
        // final strip is covered as well.
        const auto image = readAll(*filter, filter->getPixelProps(), 2);
        const uint32_t columns[] = {0, 1, 50, 99};
        for (int i = 0; i < 4; ++i) {
            for (uint32_t row = 0; row < 3; ++row) {
                EXPECT_EQ(c.alphaAtColumns[i], zvTestSampleAt(*image, 3, columns[i], row))
                    << "column " << columns[i];
            }
        }
        // The colour bands are the source's, untouched.
        EXPECT_EQ(ZVTestMemoryReader::patternByte(2, 99, 2), zvTestSampleAt(*image, 2, 99, 2));
    }
}

// Column 1 of 4 lies a quarter of the way from the start of the ramp to its end: the type's limits
// for integers, 0 and 1 for floats. For uint32 the maximum 4294967295 becomes 4294967296 in single
// precision, and a quarter of that is 1073741824, one more than the exact quarter cut to a whole
// number.
TEST(AddAlphaFilter, RampSpansOfOtherTypes) {
    struct Case {
        ZVIDataType type;
        double atColumn1; // of 4 columns
    } const cases[] = {
        {ZVI_DATATYPE_UINT16, std::trunc(65535.0 / 4)},
        // -32768 + 16383.75 in single precision, truncated toward zero.
        {ZVI_DATATYPE_SINT16, -16384},
        {ZVI_DATATYPE_UINT32, 1073741824.0},
        {ZVI_DATATYPE_FLOAT32, 0.25},
    };
    for (const Case& c : cases) {
        ZVIRef<ZVTestBufferReader> source(
            ZVTestBufferReader::create(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, c.type), 4, 1));
        // The ramp depends on the column alone, so this source needs neither pixel values nor a
        // no-data pixel.
        ZVIRef<ZVIAddAlphaFilter> filter = alphaOver(source.get(), ZVI_ADDALPHA_RAMP);
        const auto image = readAll(*filter, filter->getPixelProps());
        EXPECT_EQ(c.atColumn1, zvTestSampleAt(*image, 1, 1, 0)) << c.type;
    }
}

// The filter has nothing to add in two situations: when the reader asks for no alpha band, and
// when the source already has one.
TEST(AddAlphaFilter, ReadsWithoutAlphaAndSourcesWithAlphaPassThrough) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(8, 4));
    ZVIRef<ZVIAddAlphaFilter> filter = alphaOver(source.get(), ZVI_ADDALPHA_TRANSPARENT);
    const ZVIPixel rgb(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    const auto image = readAll(*filter, rgb);
    EXPECT_EQ(ZVTestMemoryReader::patternByte(1, 7, 3), zvTestSampleAt(*image, 1, 7, 3));
    // Three decoded bands show that the request went to the source as it was, with no extra band
    // for alpha.
    EXPECT_EQ(3, source->getCalls().lastDecodeBands);

    const ZVIPixel rgba = zvAddAlphaBand(rgb);
    ZVIRef<ZVTestMemoryReader> withAlpha(ZVTestMemoryReader::create(rgba, 8, 4));
    ZVIRef<ZVIAddAlphaFilter> passing = alphaOver(withAlpha.get(), ZVI_ADDALPHA_TRANSPARENT);
    // Transparent mode would set alpha to 0 if it were applied. The source's own pattern value
    // must come back instead.
    const auto read = readAll(*passing, rgba);
    EXPECT_EQ(ZVTestMemoryReader::patternByte(3, 5, 2), zvTestSampleAt(*read, 3, 5, 2));
    const ZVIScene scene(0, 0, 8, 4, 1.0);
    EXPECT_EQ(withAlpha->getModifications(scene), passing->getModifications(scene));
}

TEST(AddAlphaFilter, ModificationFlagsFollowTheMode) {
    ZVIRef<ZVTestBufferReader> source = graySource(ZVI_DATATYPE_UINT8, 4, 4, {}, 0);
    const ZVIScene scene(0, 0, 4, 4, 1.0);
    // Taking the source's own flags as the base keeps the expectations independent of what the
    // reader reports by itself.
    const ZVIModificationFlags base = source->getModifications(scene);
    ZVIRef<ZVIAddAlphaFilter> filter = alphaOver(source.get(), ZVI_ADDALPHA_OPAQUE);
    EXPECT_EQ(base | ZVI_MODIFICATION_OPAQUE_ALPHA, filter->getModifications(scene));
    // The mode may change on a filter already in use, and the flags follow at once. The opaque
    // flag has to go when the interpreted one is set, because alpha found by comparison can be 0.
    ASSERT_EQ(0, filter->setAlphaMode(ZVI_ADDALPHA_NODATA_TOLERANCE));
    EXPECT_EQ((base & ~ZVI_MODIFICATION_OPAQUE_ALPHA) | ZVI_MODIFICATION_INTERPRETED_ALPHA,
              filter->getModifications(scene));
}

// A refused mode is still stored, and reads then fail instead of falling back to opaque. A caller
// that ignores the status of setAlphaMode thus gets a failed read rather than an image with alpha
// it did not ask for.
TEST(AddAlphaFilter, UnknownModeFailsItsReads) {
    ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(4, 4));
    ZVIRef<ZVIAddAlphaFilter> filter(ZVIAddAlphaFilter::create());
    ASSERT_EQ(0, filter->initialize(source.get()));
    EXPECT_EQ(ZVI_STS_Failure, filter->setAlphaMode(12));
    EXPECT_EQ(12, filter->getAlphaMode());
    ZVISceneBuffer buffer(filter->getPixelProps(), 4, 4, nullptr);
    EXPECT_EQ(ZVI_STS_Failure, zvTestReadStrips(*filter, filter->getPixelProps(),
                                                ZVIScene(0, 0, 4, 4, 1.0), &buffer));
}

// A mask source that keeps the left half of every row.
class LeftHalfMask : public ZVIMaskSource {
public:
    // Hands out a bare pointer, which the test wraps in a ZVIRef at once.
    static LeftHalfMask* create() { return new LeftHalfMask(); }
    // Builds the mask in columns of the requested scene, not of the image. The mask has to be
    // reset to the scene's row count before its rows are set, and a failing reset is passed on to
    // the caller.
    ZVStatus getMask(const ZVIScene& scene, ZVIMask* mask) override {
        const auto rows = static_cast<uint32_t>(scene.getNumRows());
        if (ZVStatus s = mask->reset(rows); s != 0) {
            return s;
        }
        // Number of kept columns counted from the scene's left edge. A scene that starts at image
        // column 0 gives 4, one that starts at column 2 gives 2, and one that starts at column 4
        // or later gives 0 or less, so its rows get no run at all.
        const int32_t half = 4 - scene.getUpperLeftCol(); // image columns 0..3
        for (uint32_t row = 0; row < rows; ++row) {
            if (half > 0) {
                // Each row gets a list of its own, handed to the mask through setRow. Both ends of
                // a run are inclusive, hence half - 1: with half at 4 the run goes from 0 to 3.
                ZVIRunList* list = zvAllocRunList(1);
                list->getRuns()[0].first = 0;
                list->getRuns()[0].last = half - 1;
                mask->setRow(row, list);
            }
        }
        return 0;
    }
    // Neither the area nor the bounding scene is offered, so the mask tests hold only while the
    // filter can do its work with getMask alone.
    ZVStatus getArea(const ZVIScene&, double*) override { return ZVI_STS_NotImplemented; }
    ZVStatus getBoundingScene(const ZVIScene&, ZVIScene*) override {
        return ZVI_STS_NotImplemented;
    }
    const char* getSourceName() override { return nullptr; }
    int32_t getLayerIndex() override { return 0; }
};

// Both modes give the same alpha, 255 inside the mask and 0 outside. They differ in the colour
// bands outside the mask, which only the fill mode overwrites.
TEST(AddAlphaFilter, MaskModesFollowTheMaskSourceRuns) {
    for (int32_t mode : {ZVI_ADDALPHA_MASK, ZVI_ADDALPHA_MASK_FILL}) {
        SCOPED_TRACE(mode);
        ZVIRef<ZVTestMemoryReader> source(ZVTestMemoryReader::createRGB8(8, 3));
        ZVIPixel noData(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
        // The no-data value doubles as the fill colour, so it is set to 77 in each band to tell it
        // from an untouched or zeroed sample.
        noData.setAllUInt8(77);
        ASSERT_EQ(0, source->setNoDataPixel(&noData));
        ZVIRef<LeftHalfMask> mask(LeftHalfMask::create());
        ZVIRef<ZVIAddAlphaFilter> filter(ZVIAddAlphaFilter::create());
        ASSERT_EQ(0, filter->initialize(source.get()));
        // The mask source goes in before the mode. Without it the mask mode would fall back to
        // opaque, and the check of getAlphaMode below would fail.
        ASSERT_EQ(0, filter->setMaskSource(mask.get()));
        ASSERT_EQ(0, filter->setAlphaMode(mode));
        EXPECT_EQ(mode, filter->getAlphaMode());
        const auto image = readAll(*filter, filter->getPixelProps(), 2);
        for (uint32_t row = 0; row < 3; ++row) {
            for (uint32_t col = 0; col < 8; ++col) {
                const bool inside = col < 4;
                EXPECT_EQ(inside ? 255 : 0, zvTestSampleAt(*image, 3, col, row));
                // Inside the mask the source's pattern must survive in both modes; outside it
                // survives only in the plain mask mode.
                const double expected = inside || mode == ZVI_ADDALPHA_MASK
                                            ? ZVTestMemoryReader::patternByte(0, col, row)
                                            : 77;
                EXPECT_EQ(expected, zvTestSampleAt(*image, 0, col, row)) << col << "," << row;
            }
        }
    }
}

TEST(AddAlphaForPixelProps, ReplacesTheStageOnlyWhenAlphaIsWanted) {
    // Plain pointers are used because the function replaces the stage through the pointer it is
    // given. The original is kept aside to see whether that happened.
    ZVIImageStage* stage = ZVTestMemoryReader::createRGB8(4, 4);
    ZVIImageStage* const original = stage;
    // The requested properties have no alpha band, so the stage stays as it is although a valid
    // mode is passed.
    EXPECT_EQ(0, zvAddAlphaForPixelProps(&stage, original->getPixelProps(), 1));
    EXPECT_EQ(original, stage);
    EXPECT_EQ(0, zvAddAlphaForPixelProps(&stage, zvAddAlphaBand(original->getPixelProps()),
                                         ZVI_ADDALPHA_TRANSPARENT));
    ASSERT_NE(original, stage);
    EXPECT_EQ(ZVI_ADDALPHA_TRANSPARENT, static_cast<ZVIAddAlphaFilter*>(stage)->getAlphaMode());
    // One release ends the test for both stages: by now the source's reference is expected to
    // belong to the filter on top of it.
    stage->release();
}

// ---- Comparison with the reference pixel ------------------------------------

struct CompareCase {
    // Type of the image sample, its alpha and the reference alike.
    ZVIDataType type;
    double reference;
    double tolerance;
    double value;
    // True when the sample lies inside the window and so gets the transparent value.
    bool transparent;
};

// The window includes both ends. For 254 and tolerance 3 it runs from 251 to 257 and is cut to
// 255; in uint8 arithmetic 257 would wrap round to 1 and the sample 255 would wrongly fall
// outside. The cases near the lower and upper limits of the signed and 32-bit types guard against
// the same overflow.
TEST(AlphaFromReference, WindowIsTheReferencePlusMinusTheToleranceClampedToTheType) {
    // NaN is unequal even to itself, so a NaN reference does not make a NaN sample transparent.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CompareCase cases[] = {
        {ZVI_DATATYPE_UINT8, 254, 3, 251, true},
        {ZVI_DATATYPE_UINT8, 254, 3, 250, false},
        {ZVI_DATATYPE_UINT8, 254, 3, 255, true},
        {ZVI_DATATYPE_UINT8, 1, 3, 0, true},
        {ZVI_DATATYPE_UINT8, 10, 3.9, 13, true}, // truncated to 3
        {ZVI_DATATYPE_UINT8, 10, 3.9, 14, false},
        {ZVI_DATATYPE_UINT8, 10, 0, 10, true},
        {ZVI_DATATYPE_UINT8, 10, 0, 11, false},
        {ZVI_DATATYPE_SINT8, -127, 3, -128, true},
        {ZVI_DATATYPE_UINT16, 65534, 3, 65535, true},
        {ZVI_DATATYPE_SINT16, -32767, 3, -32768, true},
        {ZVI_DATATYPE_SINT32, 5, 3, 2, true},
        {ZVI_DATATYPE_SINT32, 5, 3, 8, true},
        {ZVI_DATATYPE_SINT32, 5, 3, 1, false},
        {ZVI_DATATYPE_SINT32, 5, 3, 9, false},
        {ZVI_DATATYPE_SINT32, -2147483647, 3, -2147483648.0, true},
        {ZVI_DATATYPE_SINT32, -2147483647, 3, -2147483644, true},
        {ZVI_DATATYPE_SINT32, -2147483647, 3, -2147483643, false},
        {ZVI_DATATYPE_UINT32, 4294967294.0, 3, 4294967295.0, true},
        {ZVI_DATATYPE_UINT32, 2, 3, 0, true},
        // Floats compare exactly whatever the tolerance; NaN never matches.
        {ZVI_DATATYPE_FLOAT32, 0.5, 3, 0.5, true},
        {ZVI_DATATYPE_FLOAT32, 0.5, 3, 0.6, false},
        {ZVI_DATATYPE_FLOAT64, 0.5, 3, nan, false},
        {ZVI_DATATYPE_FLOAT64, nan, 3, nan, false},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " ref " << c.reference << " tol "
                                        << c.tolerance << " value " << c.value);
        ZVISceneBuffer view(grayWithAlpha(c.type), 1, 1, nullptr);
        zvTestSetSample(view, 0, 0, 0, c.value);
        ZVIPixel reference(ZVI_COLORSPACE_GRAY, 1, c.type);
        (void)reference.getSample(0).setValueFromDouble(c.reference);
        // 42 is neither of the two possible results, so an alpha that was left unwritten shows up
        // as a failure.
        zvTestSetSample(view, 1, 0, 0, 42);
        // 0 and 1 are the values to write for transparent and opaque. 1 can be held by each type
        // in the table, so one call serves them all.
        ASSERT_EQ(0, zvAlphaFromReference(view, 1, 1, 0, 1, c.tolerance, reference));
        EXPECT_EQ(c.transparent ? 0 : 1, zvTestSampleAt(view, 1, 0, 0));
    }
}

// One band outside the tolerance is enough to make the pixel opaque: with tolerance 3, (2, 0, 3)
// is transparent, but (4, 0, 0) is opaque because of its first band alone.
TEST(AlphaFromReference, EveryBandMustMatch) {
    struct Case {
        double r, g, b;
        double tolerance;
        bool transparent;
    } const cases[] = {
        {2, 0, 3, 3, true},  {4, 0, 0, 3, false}, {0, 0, 0, 0, true},
        {2, 0, 3, 0, false}, {0, 4, 0, 3, false},
    };
    const ZVIPixel rgb(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    for (const auto& c : cases) {
        ZVISceneBuffer view(zvAddAlphaBand(rgb), 1, 1, nullptr);
        zvTestSetSample(view, 0, 0, 0, c.r);
        zvTestSetSample(view, 1, 0, 0, c.g);
        zvTestSetSample(view, 2, 0, 0, c.b);
        // The pixel that describes the layout also serves as the reference: its samples are still
        // 0, so the tolerance is measured from black.
        ASSERT_EQ(0, zvAlphaFromReference(view, 1, 1, 0, 255, c.tolerance, rgb));
        EXPECT_EQ(c.transparent ? 0 : 255, zvTestSampleAt(view, 3, 0, 0))
            << c.r << "," << c.g << "," << c.b << " tol " << c.tolerance;
    }
}

// Modes 3 and 9 through the filter, reading only some of the source's bands:
// the comparison still sees all of them.
TEST(AddAlphaFilter, ComparingModesUseEverySourceBand) {
    ZVIRef<ZVTestBufferReader> source(
        ZVTestBufferReader::create(ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8), 3, 1));
    // The first pixel is near no-data but not equal to it, the second is equal, and the third
    // differs in band 2 alone, a band the read below leaves out. A comparison of band 0 only would
    // make the third transparent.
    const double pixels[3][3] = {{2, 0, 3}, {0, 0, 0}, {0, 0, 9}};
    for (uint32_t col = 0; col < 3; ++col) {
        for (uint16_t band = 0; band < 3; ++band) {
            source->set(band, col, 0, pixels[col][band]);
        }
    }
    ZVIPixel noData(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    ASSERT_EQ(0, source->setNoDataPixel(&noData));
    // The exact mode ignores the tolerance, so (2, 0, 3) stays opaque there. In the tolerance mode
    // it becomes transparent, which needs a default tolerance of at least 3 and below 9.
    struct Case {
        int32_t mode;
        double alpha[3];
    } const cases[] = {
        {ZVI_ADDALPHA_NODATA, {255, 0, 255}},
        {ZVI_ADDALPHA_NODATA_TOLERANCE, {0, 0, 255}},
    };
    for (const Case& c : cases) {
        ZVIRef<ZVIAddAlphaFilter> filter = alphaOver(source.get(), c.mode);
        // Band 0 and alpha only.
        const uint16_t positions[] = {0, 3};
        // Picking positions 0 and 3 moves alpha to band 1 of the result, which is where the checks
        // look for it.
        const ZVIPixel props(filter->getPixelProps(), positions, 2);
        const auto image = readAll(*filter, props);
        for (uint32_t col = 0; col < 3; ++col) {
            EXPECT_EQ(c.alpha[col], zvTestSampleAt(*image, 1, col, 0)) << c.mode << " " << col;
            EXPECT_EQ(pixels[col][0], zvTestSampleAt(*image, 0, col, 0));
        }
    }
}

// ---- The edge test ---------------------------------------------------------

// Alpha of the centre pixel of a 3 x 3 neighbourhood held in a 5 x 5 cache
// (the outer ring equal to the neighbourhood's edge values), before clean-up
// only matters for the verdict: the 1 x 1 view holds the centre alone.
double edgeVerdict(const double (&n)[3][3], double reference, double tolerance) {
    // The cache built here is 3 x 3: the pixel to be judged and a border of one pixel around it.
    // Cache position (1, 1) therefore corresponds to view position (0, 0).
    const ZVIPixel gray(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
    ZVISceneBuffer cache(gray, 3, 3, nullptr);
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 3; ++c) {
            zvTestSetSample(cache, 0, c, r, n[r][c]);
        }
    }
    ZVISceneBuffer view(zvAddAlphaBand(gray), 1, 1, nullptr);
    ZVIPixel ref(gray);
    ref.setSampleUInt8(0, static_cast<uint8_t>(reference));
    EXPECT_EQ(0, zvAlphaFromReferenceEdges(view, cache, 3, 0, 255, tolerance, ref));
    // Clean-up cannot change a view of one pixel: the clipped minimum and maximum of a single
    // value are that value, so the verdict itself is returned.
    return zvTestSampleAt(view, 1, 0, 0);
}

// Take the lone 105 among 100s: it is 5 away, more than the tolerance, but the mean is 905 / 9,
// about 100.6, within 1 of the reference, so it is transparent. In the flat area of 106 the mean
// is 6 away and there is no gradient, so the centre's own distance of 6 is held against 3 and the
// pixel is opaque.
TEST(AlphaFromReferenceEdges, DecidesEachPixelFromItsNeighbourhood) {
    // Tolerance 3: half 1, twice 6; reference 100.
    struct Case {
        const char* what;
        double n[3][3];
        double alpha;
    } const cases[] = {
        {"7 away: opaque at once", {{100, 100, 100}, {100, 107, 100}, {100, 100, 100}}, 255},
        {"equal: transparent", {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}}, 0},
        {"6 away, flat at 6: mean decides, gradient below, D > u",
         {{106, 106, 106}, {106, 106, 106}, {106, 106, 106}},
         255},
        {"3 away, flat: D <= u", {{103, 103, 103}, {103, 103, 103}, {103, 103, 103}}, 0},
        {"mean near the reference: transparent",
         {{100, 100, 100}, {100, 105, 100}, {100, 100, 100}},
         0},
        // A steep edge: gradient large, so the diagonal Laplacian decides.
        // Corners 100+100+110+110 - 4*105 = 0: not above 0, transparent.
        {"edge, diagonal Laplacian 0", {{100, 100, 100}, {105, 105, 105}, {110, 110, 110}}, 0},
        // Corners 100+100+120+120 - 4*104 = 24 > 0: opaque. The plain
        // cross (N+S+E+W) would give 0 here and a stencil with S in place of
        // SE another value; the symmetric diagonal one is what is used.
        {"edge, diagonal Laplacian above 0",
         {{100, 100, 100}, {104, 104, 104}, {120, 104, 120}},
         255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.alpha, edgeVerdict(c.n, 100, 3)) << c.what;
    }
}

TEST(AlphaFromReferenceEdges, OpeningAndClosingRemoveSpecksAndHoles) {
    // Cache 9 x 9 of which the 7 x 7 interior is classified.
    const ZVIPixel gray(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
    // A speck is one opaque pixel in a transparent field, which opening removes; a hole is one
    // transparent pixel in an opaque field, which closing fills. In both runs the whole view must
    // end up like the field.
    for (bool speck : {true, false}) {
        ZVISceneBuffer cache(gray, 9, 9, nullptr);
        const double field = speck ? 0 : 200; // transparent or opaque region
        const double odd = speck ? 200 : 0;   // the single pixel that differs
        cache.zeroFill();
        for (uint32_t r = 0; r < 9; ++r) {
            for (uint32_t c = 0; c < 9; ++c) {
                zvTestSetSample(cache, 0, c, r, field);
            }
        }
        // With the border of one pixel, cache position (4, 4) is view position (3, 3), the centre
        // of the 7 x 7 view. The speck or hole thus has neighbours on all sides.
        zvTestSetSample(cache, 0, 4, 4, odd);
        ZVISceneBuffer view(zvAddAlphaBand(gray), 7, 7, nullptr);
        ZVIPixel ref(gray);
        ASSERT_EQ(0, zvAlphaFromReferenceEdges(view, cache, 9, 0, 255, 3, ref));
        const double expected = speck ? 0 : 255;
        for (uint32_t r = 0; r < 7; ++r) {
            for (uint32_t c = 0; c < 7; ++c) {
                EXPECT_EQ(expected, zvTestSampleAt(view, 1, c, r))
                    << (speck ? "speck " : "hole ") << c << "," << r;
            }
        }
    }
}

// Mode 7 through the filter: a block of data in a no-data field, read in
// strips of several heights, gives the same alpha as one whole read, and
// every source row is decoded once.
TEST(AddAlphaFilter, EdgeModeReadsEverySourceRowOnceWhateverTheStrips) {
    // The data block fills rows 3 to 8 and columns 2 to 9, so there is a no-data margin on each
    // side of it.
    const uint32_t w = 12, h = 11;
    std::vector<double> values(w * h, 0);
    for (uint32_t r = 3; r < 9; ++r) {
        for (uint32_t c = 2; c < 10; ++c) {
            // The values lie between 150 and 154, for example 152 at row 3, column 2. They vary
            // but stay far from the no-data value 0.
            values[r * w + c] = 150 + (r * 7 + c * 3) % 5; // noisy data
        }
    }
    values[0] = 200; // a lone speck at the image corner
    // A pixel is judged with the rows above and below it, which may belong to another strip. The
    // filter has to read ahead and keep rows from one strip to the next; with a height of 1 this
    // concerns each strip, with 11 none.
    for (uint32_t strip : {1u, 2u, 4u, 11u}) {
        SCOPED_TRACE(strip);
        // A new source for each strip height makes its count of decoded rows start afresh.
        ZVIRef<ZVTestBufferReader> source = graySource(ZVI_DATATYPE_UINT8, w, h, values, 0);
        ZVIRef<ZVIAddAlphaFilter> filter = alphaOver(source.get(), ZVI_ADDALPHA_NODATA_EDGES);
        // Makes sure that the mode did not fall back to opaque, in which case the row count below
        // would say nothing about the edge test.
        ASSERT_TRUE(filter->isEdgeTestOn());
        const auto image = readAll(*filter, filter->getPixelProps(), strip);
        // Every row: the one-shot read of the first two rows, the rest once.
        EXPECT_EQ(h, source->rowsDecoded());
        // The colour samples must come through unchanged, although the filter also needs them for
        // judging neighbouring rows.
        for (uint32_t r = 0; r < h; ++r) {
            for (uint32_t c = 0; c < w; ++c) {
                EXPECT_EQ(values[r * w + c], zvTestSampleAt(*image, 0, c, r));
            }
        }
        // Well inside the block: opaque; far outside: transparent; the
        // corner speck is opened away when strips are tall enough to see it
        // whole (a one-row strip keeps it: its clean-up stops at the strip).
        EXPECT_EQ(255, zvTestSampleAt(*image, 1, 5, 5));
        EXPECT_EQ(0, zvTestSampleAt(*image, 1, 11, 10));
        if (strip > 1) {
            EXPECT_EQ(0, zvTestSampleAt(*image, 1, 0, 0));
        }
    }
}

TEST(Morphology, ErodeAndDilateAreClippedMinimumAndMaximum) {
    const ZVIPixel gray(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_SINT16);
    // Input and output are separate buffers: a pass in place would read neighbours that had
    // already been replaced. The signed type lets a negative sample be the minimum.
    ZVISceneBuffer in(gray, 3, 2, nullptr), out(gray, 3, 2, nullptr);
    const double v[2][3] = {{5, -3, 7}, {0, 9, 2}};
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 3; ++c) {
            zvTestSetSample(in, 0, c, r, v[r][c]);
        }
    }
    // Each corner sees only the four pixels inside the image. At column 0, row 0 these are 5, -3,
    // 0 and 9, so erosion gives -3 and dilation 9.
    ASSERT_EQ(0, zvErode3x3(in, out, 3, 2));
    EXPECT_EQ(-3, zvTestSampleAt(out, 0, 0, 0));
    EXPECT_EQ(-3, zvTestSampleAt(out, 0, 2, 1));
    // Dilation starts again from the unchanged input and overwrites the eroded output.
    ASSERT_EQ(0, zvDilate3x3(in, out, 3, 2));
    EXPECT_EQ(9, zvTestSampleAt(out, 0, 0, 0));
    EXPECT_EQ(9, zvTestSampleAt(out, 0, 2, 0));
}

} // namespace
