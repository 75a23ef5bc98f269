/*
 * Checks the filter that builds an image from chosen bands of one or more sources, by comparing
 * its output with a plain pick of the same bands. A test initializes a filter over in-memory
 * readers, reads a scene through it in strips, and works out the expected samples from the
 * readers' known pattern or constant. The readers also count their calls and report open reads,
 * which shows that bands are not decoded twice and that reads are closed after success and
 * failure. The helpers for adapting bands to a target layout, parsing band lists and copying
 * samples are tested on their own.
 */
#include "filters/bandselect/ZVIBandSelectFilter.h"

#include "common/ZVTestMemoryReader.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIRef.h"
#include "filters/dynamicrange/ZVIDynamicRangeFilter.h"
#include "filters/watermark/FilterSceneReader.h"
#include "filters/watermark/ZVIWatermarkFilter.h"
#include "formats/pattern/ZVIPatternImageReader.h"
#include "metadata/ZVIMetadataDatabase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace Zenvarlabs;
using filtertest::readSceneValues;
using filtertest::SceneValues;

namespace {

// These pixels serve as band layouts; their sample values play no part. Code that needs a certain
// value copies one and sets the copy.
const ZVIPixel kGray8(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8);
const ZVIPixel kRgb8(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
const ZVIPixel kRgb16(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
const ZVIPixel kRgba8(ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT8);
const ZVIPixel kMulti5(ZVI_COLORSPACE_MULTISPECTRAL, 5, ZVI_DATATYPE_UINT16);

// The default size is odd both ways, so halving or quartering it leaves a remainder at the right
// and bottom edges.
ZVIRef<ZVTestMemoryReader> memoryReader(const ZVIPixel& props, uint32_t width = 37,
                                        uint32_t height = 29) {
    ZVIRef<ZVTestMemoryReader> reader(ZVTestMemoryReader::create(props, width, height));
    // The reader has to offer the reduced magnifications, because the tests read at 0.5 and 0.25
    // as well as at 1.
    reader->setMagnificationRange(0.25, 1.0, true);
    return reader;
}

// Each band of each pixel has the same value, so a sample tells which source it came from but not
// its position. The memory reader's pattern is used where positions matter.
ZVIRef<ZVIPatternImageReader> constantReader(const ZVIPixel& props, double value,
                                             uint32_t width = 37, uint32_t height = 29) {
    ZVIRef<ZVIPatternImageReader> reader(ZVIPatternImageReader::create());
    EXPECT_EQ(reader->initialize(props, width, height, true), 0);
    ZVIPixel pixel(props);
    pixel.setAllFromDouble(value);
    EXPECT_EQ(reader->setConstant(pixel), 0);
    return reader;
}

// The memory reader's value of a band at a scene pixel.
double patternAt(const ZVIPixel& props, uint16_t band, uint32_t col, uint32_t row,
                 double magnification) {
    // A scene pixel maps back to the full-size image by division and rounding down: column 3 at
    // magnification 0.25 is image column 12.
    const uint64_t value = ZVTestMemoryReader::patternValue(
        band, static_cast<uint32_t>(std::floor(col / magnification)),
        static_cast<uint32_t>(std::floor(row / magnification)));
    // The pattern value is cut to the width of the sample type, as storing it would do: 300
    // becomes 44 in one byte and stays 300 in two.
    return props.getSample(band).getNumBytes() == 1 ? static_cast<uint8_t>(value)
                                                    : static_cast<uint16_t>(value);
}

TEST(BandSelectFilterTest, MatchesNaiveBandPickingAtStripHeightsAndMagnifications) {
    struct Case {
        ZVIPixel source;
        std::vector<uint16_t> bands;
        ZVIColorSpace colorSpace;
    };
    // Entry i of a band list names the source band that becomes output band i. The cases cover
    // reversed, single, repeated and left-out bands.
    const Case cases[] = {
        {kRgb8, {2, 1, 0}, ZVI_COLORSPACE_RGB},
        {kRgb8, {1}, ZVI_COLORSPACE_GRAY},
        {kGray8, {0, 0, 0}, ZVI_COLORSPACE_RGB},
        {kMulti5, {4, 0, 4, 2}, ZVI_COLORSPACE_MULTISPECTRAL},
        {kRgba8, {0, 1, 2}, ZVI_COLORSPACE_RGB},
    };
    for (const Case& c : cases) {
        for (double magnification : {1.0, 0.5, 0.25}) {
            for (uint32_t stripHeight : {1u, 5u, 64u}) {
                SCOPED_TRACE(testing::Message() << "bands " << c.bands.size() << " mag "
                                                << magnification << " strip " << stripHeight);
                // Built anew for each combination, so that its call counts belong to one read
                // only.
                ZVIRef<ZVTestMemoryReader> source = memoryReader(c.source);
                ZVIRef<ZVIBandSelectFilter> filter(ZVIBandSelectFilter::create());
                ASSERT_EQ(filter->initialize(source.get(), c.bands.data(),
                                             static_cast<uint16_t>(c.bands.size()), c.colorSpace),
                          0);
                const ZVIPixel& props = filter->getPixelProps();
                ASSERT_EQ(props.getNumBands(), c.bands.size());
                int32_t cols = 0;
                int32_t rows = 0;
                // The scene size depends on the magnification, so it is asked of the filter rather
                // than computed here.
                ASSERT_EQ(filter->getDimensionsAtMagnification(magnification, &cols, &rows), 0);
                // A window that starts off the origin.
                const ZVIScene scene(1, 2, cols - 1, rows - 2, magnification);
                SceneValues out;
                ASSERT_EQ(readSceneValues(filter.get(), props, scene, stripHeight, &out), 0);
                // Mismatches are counted and checked once, so that a wrong band gives one message
                // and not one for each pixel.
                int mismatches = 0;
                for (uint16_t b = 0; b < out.bands; ++b) {
                    for (uint32_t r = 0; r < out.rows; ++r) {
                        for (uint32_t col = 0; col < out.cols; ++col) {
                            // The buffer starts at scene position (1, 2), so 1 and 2 are added to
                            // get back to scene coordinates before the pattern is worked out.
                            mismatches +=
                                out.at(b, col, r) !=
                                patternAt(c.source, c.bands[b], col + 1, r + 2, magnification);
                        }
                    }
                }
                EXPECT_EQ(mismatches, 0);
                // Each source band in use is read once.
                EXPECT_EQ(source->getCalls().overlappingDecodes, 0);
                // No decode may still be open on the source once the read through the filter has
                // ended.
                EXPECT_FALSE(source->isDecoding());
            }
        }
    }
}

TEST(BandSelectFilterTest, GroupsSlotsDuplicatesAndReorderFlag) {
    struct Case {
        ZVIPixel source;
        std::vector<uint16_t> bands;
        // Indexed by source band: the output band that receives it, or -1 if it is not used.
        // Picking 0, 1, 1 from RGB gives 0, 1, -1, because source band 2 is not wanted.
        std::vector<int32_t> slots;
        // Indexed by output band: the earlier output band with the same source band, or -1 if
        // there is none. Picking 0, 1, 1 gives -1, -1, 1, so the third band is a copy of the
        // second.
        std::vector<int32_t> duplicates;
        // Number of different source bands in the list, and so the number that has to be decoded.
        uint16_t readBands;
        // Dropping a band counts as reordering, as RGBA to RGB shows. Repeating the single gray
        // band does not, and neither does taking all bands in their own order.
        bool reordered;
    };
    const Case cases[] = {
        {kRgb8, {2, 1, 0}, {2, 1, 0}, {-1, -1, -1}, 3, true},
        {kRgba8, {0, 1, 2}, {0, 1, 2, -1}, {-1, -1, -1}, 3, true},
        {kGray8, {0, 0, 0}, {0}, {-1, 0, 0}, 1, false},
        {kRgb8, {0, 1, 2}, {0, 1, 2}, {-1, -1, -1}, 3, false},
        {kRgb8, {0, 1, 1}, {0, 1, -1}, {-1, -1, 1}, 2, true},
    };
    for (const Case& c : cases) {
        ZVIRef<ZVTestMemoryReader> source = memoryReader(c.source);
        ZVIRef<ZVIBandSelectFilter> filter(ZVIBandSelectFilter::create());
        ASSERT_EQ(filter->initialize(source.get(), c.bands.data(),
                                     static_cast<uint16_t>(c.bands.size()), ZVI_COLORSPACE_RGB),
                  0);
        const ZVIBandMap* map = filter->getBandMap();
        // One source gives one group however many bands are picked. The checks below use the first
        // group, so the test stops here if the count is wrong.
        ASSERT_EQ(map->groups.size(), 1u);
        EXPECT_EQ(map->groups[0].bandSlots, c.slots);
        EXPECT_EQ(map->groups[0].readProps.getNumBands(), c.readBands);
        for (size_t i = 0; i < c.duplicates.size(); ++i) {
            EXPECT_EQ(map->entries[i].duplicateOf, c.duplicates[i]) << i;
        }
        const ZVIScene scene(0, 0, 10, 10, 1.0);
        EXPECT_EQ((filter->getModifications(scene) & ZVI_MODIFICATION_REORDERED_BANDS) != 0,
                  c.reordered);
        // The source is read only in the bands in use.
        SceneValues out;
        ASSERT_EQ(readSceneValues(filter.get(), filter->getPixelProps(), scene, 4, &out), 0);
        // Repeated bands are not requested again: gray shown as RGB decodes one band, and the
        // other two are filled from it.
        EXPECT_EQ(source->getCalls().lastDecodeBands, c.readBands);
    }
}

TEST(BandSelectFilterTest, AssemblesBandsOfSeveralImagesWithAZeroBand) {
    ZVIRef<ZVIPatternImageReader> red = constantReader(kGray8, 10);
    ZVIRef<ZVIPatternImageReader> green = constantReader(kGray8, 20);
    ZVIRef<ZVTestMemoryReader> blue = memoryReader(kGray8);
    const char* names[] = {"red.tif", "", "blue.tif"};
    // Each stage supplies one output band. The null at the end stands for no source: that band,
    // here alpha, reads as 0.
    ZVIImageStage* stages[] = {red.get(), green.get(), blue.get(), nullptr};
    for (int i = 0; i < 3; ++i) {
        ZVIMetadataDatabase database;
        ZVIMetadataWriteAccessor writer(&database);
        ASSERT_EQ(writer.setInputName(names[i]), 0);
        ASSERT_EQ(writer.setInputFileSize(100.0 * (i + 1)), 0);
        ASSERT_EQ(stages[i]->setMetadata(&database), 0);
    }
    ZVIRef<ZVIBandSelectFilter> filter(ZVIBandSelectFilter::create());
    ASSERT_EQ(filter->initialize(stages, 4, ZVI_COLORSPACE_RGB_ALPHA), 0);
    // The null stage forms no group, so four output bands give three groups.
    EXPECT_EQ(filter->getBandMap()->groups.size(), 3u);
    EXPECT_EQ(filter->getPreviousStage(), red.get());

    const char* name = nullptr;
    double size = 0.0;
    ZVIMetadataAccessor accessor(filter->getMetadata());
    ASSERT_EQ(accessor.getInputName(&name), 0);
    // The empty name of the second source is left out without a stray separator, while its file
    // size still counts: 100 + 200 + 300 is 600.
    EXPECT_STREQ(name, "red.tif, blue.tif");
    ASSERT_EQ(accessor.getInputFileSize(&size), 0);
    EXPECT_EQ(size, 600.0);

    // A height of 6 cuts the 17 rows into strips of 6, 6 and 5, so the sources must stay in step
    // through a shorter last strip.
    for (uint32_t stripHeight : {1u, 6u}) {
        const ZVIScene scene(3, 4, 20, 17, 1.0);
        SceneValues out;
        ASSERT_EQ(readSceneValues(filter.get(), filter->getPixelProps(), scene, stripHeight, &out),
                  0);
        for (uint32_t r = 0; r < out.rows; ++r) {
            for (uint32_t c = 0; c < out.cols; ++c) {
                ASSERT_EQ(out.at(0, c, r), 10.0);
                ASSERT_EQ(out.at(1, c, r), 20.0);
                ASSERT_EQ(out.at(2, c, r), ZVTestMemoryReader::patternByte(0, c + 3, r + 4));
                ASSERT_EQ(out.at(3, c, r), 0.0);
            }
        }
        EXPECT_EQ(blue->getCalls().overlappingDecodes, 0);
    }
    EXPECT_NE(
        filter->getModifications(ZVIScene(0, 0, 5, 5, 1.0)) & ZVI_MODIFICATION_REORDERED_BANDS, 0u);
    uint16_t indices[4];
    // A plain list of indices describes the bands of a single source. With several sources it
    // would not say which one is meant, so both calls are refused.
    EXPECT_EQ(filter->getBandIndices(indices), ZVI_STS_BadContext);
    EXPECT_EQ(filter->setBandIndices(indices), ZVI_STS_BadContext);
}

TEST(BandSelectFilterTest, ComposesSpecialPixelsFromTheSources) {
    ZVIRef<ZVTestMemoryReader> source = memoryReader(kRgb8);
    ZVIPixel background(kRgb8);
    background.setSampleUInt8(0, 11);
    background.setSampleUInt8(1, 22);
    background.setSampleUInt8(2, 33);
    ASSERT_EQ(source->setBackgroundPixel(&background), 0);
    // Output band 0 comes from source band 2 and output band 1 from source band 0, so the
    // background (11, 22, 33) becomes (33, 11).
    const uint16_t bands[] = {2, 0};
    ZVIRef<ZVIBandSelectFilter> filter(ZVIBandSelectFilter::create());
    ASSERT_EQ(filter->initialize(source.get(), bands, 2, ZVI_COLORSPACE_MULTISPECTRAL), 0);
    ASSERT_NE(filter->getBackgroundPixel(), nullptr);
    EXPECT_EQ(filter->getBackgroundPixel()->getSampleUInt8(0), 33);
    EXPECT_EQ(filter->getBackgroundPixel()->getSampleUInt8(1), 11);
    // The source has no no-data pixel, so the filter reports none instead of making one up.
    EXPECT_EQ(filter->getNoDataPixel(), nullptr);
    ASSERT_NE(filter->getMaxDynamicRange(), nullptr);
    EXPECT_EQ(filter->getMaxDynamicRange()->getSampleUInt8(0), 255);

    // New indices over the same source: background follows, layout stays.
    const uint16_t swapped[] = {1, 2};
    // The call takes no count: the array must have one index for each band of the filter, here
    // two.
    ASSERT_EQ(filter->setBandIndices(swapped), 0);
    uint16_t read[2] = {};
    ASSERT_EQ(filter->getBandIndices(read), 0);
    EXPECT_EQ(read[0], 1);
    EXPECT_EQ(read[1], 2);
    EXPECT_EQ(filter->getBackgroundPixel()->getSampleUInt8(0), 22);
    EXPECT_EQ(filter->getPixelProps().getColorSpace(), ZVI_COLORSPACE_MULTISPECTRAL);

    // A bad index is refused and the filter keeps its bands.
    const uint16_t bad[] = {0, 3};
    // Index 3 lies past the last RGB band. The list is refused as a whole, so the second band is
    // still 2 afterwards.
    EXPECT_EQ(filter->setBandIndices(bad), ZVI_STS_BandSelect_IllegalBand);
    ASSERT_EQ(filter->getBandIndices(read), 0);
    EXPECT_EQ(read[1], 2);
}

TEST(BandSelectFilterTest, RefusesBadBandMaps) {
    ZVIRef<ZVTestMemoryReader> rgb = memoryReader(kRgb8);
    ZVIRef<ZVTestMemoryReader> smaller = memoryReader(kGray8, 36, 29);
    ZVIRef<ZVTestMemoryReader> wide = memoryReader(kRgb16);
    ZVIRef<ZVTestMemoryReader> gray = memoryReader(kGray8);
    struct Case {
        const char* what;
        // Stages and bands go in pairs: output band i takes band bands[i] of stages[i], so both
        // lists have the same length.
        std::vector<ZVIImageStage*> stages;
        std::vector<int32_t> bands;
        ZVStatus status;
    };
    const Case cases[] = {
        {"band beyond the source", {rgb.get()}, {3}, ZVI_STS_BandSelect_IllegalBand},
        {"no stage at all", {nullptr, nullptr}, {0, 0}, ZVI_STS_BandSelect_InvalidInputs},
        {"sizes differ", {gray.get(), smaller.get()}, {0, 0}, ZVI_STS_BandSelect_InvalidInputs},
        // uint16 samples would overrun the uint8 planes.
        {"data types differ", {gray.get(), wide.get()}, {0, 1}, ZVI_STS_Core_ImpedanceDataType},
        {"no bands", {}, {}, ZVI_STS_BadParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVIRef<ZVIBandSelectFilter> filter(ZVIBandSelectFilter::create());
        // These stand in for empty lists, whose data pointer may be null. The last case then tests
        // a band count of 0 and not a null argument.
        ZVIImageStage* none[] = {nullptr};
        const int32_t zero[] = {0};
        EXPECT_EQ(filter->initialize(c.stages.empty() ? none : c.stages.data(),
                                     c.bands.empty() ? zero : c.bands.data(),
                                     static_cast<uint16_t>(c.bands.size()), ZVI_COLORSPACE_RGB),
                  c.status);
    }
}

TEST(BandSelectFilterTest, AFailingSourceLeavesNoReadOpen) {
    ZVIRef<ZVTestMemoryReader> first = memoryReader(kGray8);
    ZVIRef<ZVTestMemoryReader> second = memoryReader(kGray8);
    ZVTestMemoryReader::Faults faults;
    // An otherwise unused status value, so that the test can tell that this very failure came back
    // through the filter.
    faults.atBeginDecode = 4321;
    second->setFaults(faults);
    ZVIImageStage* stages[] = {first.get(), second.get()};
    ZVIRef<ZVIBandSelectFilter> filter(ZVIBandSelectFilter::create());
    // Setting up the filter begins no decode, so the fault shows only when the scene is read.
    ASSERT_EQ(filter->initialize(stages, 2, ZVI_COLORSPACE_MULTISPECTRAL), 0);
    SceneValues out;
    EXPECT_EQ(
        readSceneValues(filter.get(), filter->getPixelProps(), ZVIScene(0, 0, 8, 8, 1.0), 4, &out),
        4321);
    // The first source precedes the failing one, so its read may already be open when the second
    // refuses to begin. The filter has to close it again.
    EXPECT_FALSE(first->isDecoding());
    EXPECT_FALSE(second->isDecoding());
}

TEST(BandSelectFilterTest, AdaptsBandsToTargetProperties) {
    struct Case {
        const char* what;
        ZVIPixel source;
        ZVIPixel target;
        // False when the layouts already agree. The stage pointer must then be unchanged, with no
        // filter put on top.
        bool filtered;
        std::vector<uint16_t> bands;
    };
    const Case cases[] = {
        {"same layout", kRgb8, kRgb8, false, {}},
        {"grey to RGB", kGray8, kRgb8, true, {0, 0, 0}},
        {"RGBA to RGB", kRgba8, kRgb8, true, {0, 1, 2}},
        {"RGB to RGBA", kRgb8, kRgba8, true, {0, 0, 0, 0}},
        {"RGBA to grey alpha",
         kRgba8,
         ZVIPixel(ZVI_COLORSPACE_GRAY_ALPHA, 2, ZVI_DATATYPE_UINT8),
         true,
         {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reference is detached because the function may replace the stage through the
        // pointer. Holding it in a ZVIRef here as well would leave two owners.
        ZVIImageStage* stage = memoryReader(c.source).detach();
        ZVIImageStage* const original = stage;
        ASSERT_EQ(zvAdaptBands(&stage, c.target), 0);
        // Takes over whichever stage came back, so that it is released at the end of the pass,
        // also when the pass is cut short by continue.
        ZVIRef<ZVIImageStage> held(stage);
        if (!c.filtered) {
            EXPECT_EQ(stage, original);
            continue;
        }
        ASSERT_NE(stage, original);
        // The cast is valid only because the pointer has changed, which means that a band
        // selection now sits on top of the source.
        auto* filter = static_cast<ZVIBandSelectFilter*>(stage);
        EXPECT_EQ(filter->getPreviousStage(), original);
        std::vector<uint16_t> bands(c.bands.size());
        ASSERT_EQ(filter->getBandIndices(bands.data()), 0);
        EXPECT_EQ(bands, c.bands);
        EXPECT_EQ(filter->getPixelProps().getColorSpace(), c.target.getColorSpace());
    }
}

TEST(BandSelectFilterTest, ParsesBandStrings) {
    struct Case {
        const char* text;
        ZVStatus status;
        // Numbers are returned as they are, letters as their negated character code: B is 66 and
        // gives -66. The sign keeps the two apart, since a written number cannot be negative.
        std::vector<int32_t> bands;
    };
    // A range may run downwards, so 7-5 gives 7, 6, 5, and 4-4 gives a single 4. The range 0-65535
    // is refused for its length: its 65536 entries are one more than the 16-bit count can hold.
    const Case cases[] = {
        {"1, 3,5-7", 0, {1, 3, 5, 6, 7}},
        {"7-5", 0, {7, 6, 5}},
        {"B", 0, {-66}},
        {" N ,Z,0", 0, {-78, -90, 0}},
        {"4-4", 0, {4}},
        {"1;2", 50230, {}},
        {"-2", 50230, {}},
        {"1,,2", 50230, {}},
        {"", 50230, {}},
        {"1,", 50230, {}},
        {"b", 50230, {}},
        {"1-2-3", 50230, {}},
        {"BN", 50230, {}},
        // Beyond any band number, and a list longer than a band count holds.
        {"65536", 50230, {}},
        {"99999999999999999999", 50230, {}},
        {"0-65535", 50230, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as null, so the check after a failure shows that no array was handed out and
        // there is nothing to free.
        int32_t* bands = nullptr;
        uint16_t count = 0;
        ASSERT_EQ(zvParseBandString(c.text, &bands, &count), c.status);
        if (c.status == 0) {
            // On success the caller owns the array. The array form of unique_ptr frees it with
            // delete[], even if the comparison fails.
            std::unique_ptr<int32_t[]> owned(bands);
            EXPECT_EQ(std::vector<int32_t>(bands, bands + count), c.bands);
        } else {
            EXPECT_EQ(bands, nullptr);
        }
    }
}

// Entry i of the indices names the source sample for target sample i. The target has two bands, so
// two indices are read, and 2, 0 turns (1, 2, 3) into (3, 1).
TEST(BandSelectFilterTest, CopiesSamplesByIndex) {
    ZVIPixel source(kRgb8);
    source.setSampleUInt8(0, 1);
    source.setSampleUInt8(1, 2);
    source.setSampleUInt8(2, 3);
    ZVIPixel target(ZVI_COLORSPACE_MULTISPECTRAL, 2, ZVI_DATATYPE_UINT8);
    const uint16_t indices[] = {2, 0};
    zvCopySamplesByIndex(source, indices, &target);
    EXPECT_EQ(target.getSampleUInt8(0), 3);
    EXPECT_EQ(target.getSampleUInt8(1), 1);
}

TEST(BandSelectFilterTest, SumsSceneSizesOverTheBandsInUse) {
    ZVIRef<ZVTestMemoryReader> source = memoryReader(kMulti5);
    const uint16_t bands[] = {0, 4};
    ZVIRef<ZVIBandSelectFilter> filter(ZVIBandSelectFilter::create());
    ASSERT_EQ(filter->initialize(source.get(), bands, 2, ZVI_COLORSPACE_MULTISPECTRAL), 0);
    const ZVIScene scene(0, 0, 37, 29, 1.0);
    // Two of the five equally large bands are in use, so the filter reports two fifths of the
    // source's size.
    EXPECT_EQ(filter->getSceneSizeKB(scene), 2 * source->getSceneSizeKB(scene) / 5);
    // The strip height is passed down, because the filter and its source have to deliver rows in
    // the same steps.
    ASSERT_EQ(filter->setStripHeight(9), 0);
    EXPECT_EQ(source->getStripHeight(), 9u);
    EXPECT_EQ(filter->getStripHeight(), 9u);
}

} // namespace

namespace {

// The decoder's order: watermark, dynamic range, band selection.
TEST(BandSelectFilterTest, WorksAtTheEndOfTheDecoderChain) {
    const ZVIPixel rgb16(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
    ZVIRef<ZVTestMemoryReader> input = memoryReader(rgb16, 50, 40);
    ZVIRef<ZVIPatternImageReader> mark = constantReader(rgb16, 60000, 10, 7);
    ZVIRef<ZVIWatermarkFilter> watermark(ZVIWatermarkFilter::create());
    // The mark is 10 x 7 in the lower right corner of a 50 x 40 image, so it covers columns 40 to
    // 49 and rows 33 to 39.
    ASSERT_EQ(watermark->initialize(input.get(), mark.get(), ZVI_POSITION_LOWER_RIGHT, 0), 0);
    ZVIRef<ZVIDynamicRangeFilter> stretch(ZVIDynamicRangeFilter::create());
    ASSERT_EQ(stretch->initialize(watermark.get(), ZVI_DATATYPE_UINT8), 0);
    const uint16_t bgr[] = {2, 1, 0};
    ZVIRef<ZVIBandSelectFilter> filter(ZVIBandSelectFilter::create());
    ASSERT_EQ(filter->initialize(stretch.get(), bgr, 3, ZVI_COLORSPACE_RGB), 0);
    // Each filter adds its own flag to those of the stage below, so the last one must report all
    // three changes.
    EXPECT_EQ(filter->getModifications(ZVIScene(0, 0, 50, 40, 1.0)) &
                  (ZVI_MODIFICATION_WATERMARKED | ZVI_MODIFICATION_CHANGED_DATATYPE |
                   ZVI_MODIFICATION_REORDERED_BANDS),
              ZVI_MODIFICATION_WATERMARKED | ZVI_MODIFICATION_CHANGED_DATATYPE |
                  ZVI_MODIFICATION_REORDERED_BANDS);
    // With a height of 6, one strip runs from row 30 to row 35 and so contains the mark's first
    // row, 33, in its middle.
    for (uint32_t stripHeight : {1u, 6u, 40u}) {
        SCOPED_TRACE(stripHeight);
        SceneValues out;
        ASSERT_EQ(readSceneValues(filter.get(), filter->getPixelProps(),
                                  ZVIScene(0, 0, 50, 40, 1.0), stripHeight, &out),
                  0);
        for (uint16_t b = 0; b < 3; ++b) {
            for (uint32_t r = 0; r < out.rows; ++r) {
                for (uint32_t c = 0; c < out.cols; ++c) {
                    const bool marked = c >= 40 && r >= 33;
                    // The mark has the same value in each band, so only the pixels outside it show
                    // whether the bands were reversed.
                    const double v = marked ? 60000.0 : patternAt(rgb16, bgr[b], c, r, 1.0);
                    // Full uint16 range onto uint8, rounded half up.
                    const float t = static_cast<float>(v) * (255.0f / 65535.0f);
                    // The mark's 60000 becomes about 233.46 on the uint8 scale and so 233. The
                    // product is formed in single precision before rounding, so the expected value
                    // goes through a float too.
                    ASSERT_EQ(out.at(b, c, r), std::floor(static_cast<double>(t) + 0.5))
                        << b << " " << c << "," << r;
                }
            }
        }
        EXPECT_FALSE(input->isDecoding());
        EXPECT_EQ(input->getCalls().overlappingDecodes, 0);
    }
}

} // namespace
