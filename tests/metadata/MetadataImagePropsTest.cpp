/*
 * Covers the layer that turns whole image properties, such as pixel layout, background, dynamic
 * range, lookup table and georeference, into metadata records and back. The tests write with the
 * accessor and then check both the records stored and the values read back, or they build records
 * by hand to see which shapes and types the readers refuse. Outputs are filled with recognisable
 * values before a call, so a test can tell an output that was set from one that was left alone.
 * The last tests compare the geographic tags of two databases and remove properties while an
 * unrelated record has to survive. Status numbers in the tables are the exact codes expected.
 */
#include "core/ZVIGeoCoord.h"
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIMetadataImageProps.h"
#include "core/ZVIPixel.h"
#include "core/ZVIPixelLookupTable.h"
#include "metadata/ZVIMetadataStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using Reader = ZVIMetadataAccessor;
using Writer = ZVIMetadataWriteAccessor;

ZVIPixel rgb8(uint8_t r, uint8_t g, uint8_t b) {
    ZVIPixel pixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    pixel.setSampleUInt8(0, r);
    pixel.setSampleUInt8(1, g);
    pixel.setSampleUInt8(2, b);
    return pixel;
}

// Returns void because the ASSERT macros need that. A failure only leaves this helper, so callers
// wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
void addAll(ZVIMetadataDatabase& db, const std::vector<ZVIMetadataRecord>& records) {
    for (const ZVIMetadataRecord& record : records) {
        ASSERT_EQ(db.add(record), 0);
    }
}

// The names in record order, which lets a test check the complete contents of a database in one
// comparison.
std::vector<std::string> tagNames(const ZVIMetadataDatabase& db) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < db.getRecordCount(); ++i) {
        const ZVIMetadataRecord* record = nullptr;
        if (db.getRecordByIndex(i, &record) != 0) {
            // ASSERT cannot be used in a function that returns a value, so the failure is recorded
            // by hand and the loop ends before the null record is used.
            ADD_FAILURE() << "no record at " << i;
            break;
        }
        names.emplace_back(record->getTagName());
    }
    return names;
}

TEST(MetadataImagePropsTest, ColorSpaceAndDataTypeCodes) {
    // The stored codes are a numbering of their own with gaps in it, so both directions are
    // checked for each pair.
    const struct {
        uint32_t code;
        ZVIColorSpace colorSpace;
    } colorSpaces[] = {
        {0, ZVI_COLORSPACE_RGB},         {2, ZVI_COLORSPACE_CMYK},
        {3, ZVI_COLORSPACE_GRAY},        {10, ZVI_COLORSPACE_MULTISPECTRAL},
        {11, ZVI_COLORSPACE_GRAY_ALPHA}, {12, ZVI_COLORSPACE_GRAY_PREMULTIPLIED_ALPHA},
        {13, ZVI_COLORSPACE_RGB_ALPHA},  {14, ZVI_COLORSPACE_RGB_PREMULTIPLIED_ALPHA},
        {15, ZVI_COLORSPACE_CMYK_ALPHA}, {16, ZVI_COLORSPACE_CMYK_PREMULTIPLIED_ALPHA},
    };
    for (const auto& c : colorSpaces) {
        ZVIColorSpace colorSpace = ZVI_COLORSPACE_NONE;
        // 99 is no code in the table, so it cannot be mistaken for a result.
        uint32_t code = 99;
        EXPECT_TRUE(zvColorSpaceFromMetadataCode(c.code, &colorSpace));
        EXPECT_EQ(colorSpace, c.colorSpace);
        EXPECT_TRUE(zvColorSpaceToMetadataCode(c.colorSpace, &code));
        EXPECT_EQ(code, c.code);
    }
    // These numbers lie in the gaps or beyond the end of the table and have no colour space.
    for (uint32_t code : {1u, 4u, 5u, 6u, 7u, 8u, 9u, 17u}) {
        // YIQ has no code of its own, as the loop below shows, so finding it afterwards proves
        // that the output was not touched.
        ZVIColorSpace colorSpace = ZVI_COLORSPACE_YIQ;
        EXPECT_FALSE(zvColorSpaceFromMetadataCode(code, &colorSpace)) << code;
        EXPECT_EQ(colorSpace, ZVI_COLORSPACE_YIQ);
    }
    // The opposite gap: colour spaces that exist for pixels but cannot be expressed as a stored
    // code.
    for (ZVIColorSpace colorSpace : {ZVI_COLORSPACE_PALETTE, ZVI_COLORSPACE_CMY, ZVI_COLORSPACE_YIQ,
                                     ZVI_COLORSPACE_RGBK, ZVI_COLORSPACE_MULTISPECTRAL_ALPHA}) {
        uint32_t code = 99;
        EXPECT_FALSE(zvColorSpaceToMetadataCode(colorSpace, &code)) << colorSpace;
    }

    const struct {
        uint32_t code;
        ZVIDataType dataType;
    } dataTypes[] = {
        {0, ZVI_DATATYPE_UINT8},   {1, ZVI_DATATYPE_FLOAT32},  {2, ZVI_DATATYPE_UINT16},
        {10, ZVI_DATATYPE_SINT8},  {11, ZVI_DATATYPE_SINT16},  {12, ZVI_DATATYPE_SINT32},
        {14, ZVI_DATATYPE_UINT32}, {16, ZVI_DATATYPE_FLOAT64},
    };
    for (const auto& c : dataTypes) {
        ZVIDataType dataType = ZVI_DATATYPE_NONE;
        uint32_t code = 99;
        EXPECT_TRUE(zvDataTypeFromMetadataCode(c.code, &dataType));
        EXPECT_EQ(dataType, c.dataType);
        EXPECT_TRUE(zvDataTypeToMetadataCode(c.dataType, &code));
        EXPECT_EQ(code, c.code);
    }
    ZVIDataType dataType = ZVI_DATATYPE_NONE;
    // 3 and 13 fall between codes that are in use; an unused number must be refused, not rounded
    // to a neighbour.
    EXPECT_FALSE(zvDataTypeFromMetadataCode(3, &dataType));
    EXPECT_FALSE(zvDataTypeFromMetadataCode(13, &dataType));
}

TEST(MetadataImagePropsTest, PixelDataTypesAndValueTypesMapBothWays) {
    const struct {
        ZVIDataType dataType;
        ZVIMetadataValueType valueType;
    } cases[] = {
        {ZVI_DATATYPE_UINT8, ZVI_MD_UINT8},     {ZVI_DATATYPE_SINT8, ZVI_MD_SINT8},
        {ZVI_DATATYPE_UINT16, ZVI_MD_UINT16},   {ZVI_DATATYPE_SINT16, ZVI_MD_SINT16},
        {ZVI_DATATYPE_UINT32, ZVI_MD_UINT32},   {ZVI_DATATYPE_SINT32, ZVI_MD_SINT32},
        {ZVI_DATATYPE_FLOAT32, ZVI_MD_FLOAT32}, {ZVI_DATATYPE_FLOAT64, ZVI_MD_FLOAT64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zvDataTypeToMetadataValueType(c.dataType), c.valueType);
        EXPECT_EQ(zvMetadataValueTypeToDataType(c.valueType), c.dataType);
    }
    EXPECT_EQ(zvDataTypeToMetadataValueType(ZVI_DATATYPE_NONE), ZVI_MD_NO_TYPE);
    // A number that is no data type gets the same answer as NONE, so callers have one value to
    // test for.
    EXPECT_EQ(zvDataTypeToMetadataValueType(static_cast<ZVIDataType>(9)), ZVI_MD_NO_TYPE);
    // Text is a valid value type for metadata but no pixel can hold it, so it maps to no data
    // type.
    EXPECT_EQ(zvMetadataValueTypeToDataType(ZVI_MD_ASCII), ZVI_DATATYPE_NONE);
    EXPECT_EQ(zvMetadataValueTypeToDataType(7), ZVI_DATATYPE_NONE);
}

TEST(MetadataImagePropsTest, BackgroundOfUint8ImagesLivesUnderTheNoDataValueTag) {
    ZVIMetadataDatabase db;
    Writer md(&db);
    ASSERT_EQ(md.setBackgroundPixel(rgb8(10, 20, 30)), 0);
    // The whole database is compared, which also shows that nothing was written under the default
    // data value tag.
    EXPECT_EQ(tagNames(db), std::vector<std::string>{"IMAGE::NO_DATA_VALUE"});
    const uint8_t* stored = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(md.getUint8Array(ZVI_TAG_IMAGE_NO_DATA_VALUE, &stored, &count), 0);
    // Fatal, because stored[2] is read right after it.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(stored[2], 30);

    ZVIPixel background(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    ASSERT_EQ(md.getBackgroundPixel(background), 0);
    EXPECT_EQ(background, rgb8(10, 20, 30));

    // A uint16 image reads only tag 119.
    ZVIPixel wide(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
    // The value stored above is in the database, but under the tag for uint8 images. The data type
    // of the pixel passed in decides which tag is searched.
    EXPECT_EQ(md.getBackgroundPixel(wide), ZVI_STS_Metadata_TagNotFound);
}

// Every data type goes through background, no-data and back unchanged.
TEST(MetadataImagePropsTest, PixelValuesRoundTripForEveryDataType) {
    const struct {
        ZVIDataType dataType;
        // Only uint8 goes to the no-data tag; the seven other types use the default data value
        // tag.
        int32_t backgroundTag;
        // Mostly the limits of the type in the first band and a small value in the second, so a
        // lost sign, a cut width or swapped bands would show. The 32-bit limits are exact in a
        // double.
        double values[2];
    } cases[] = {
        {ZVI_DATATYPE_UINT8, ZVI_TAG_IMAGE_NO_DATA_VALUE, {3, 250}},
        {ZVI_DATATYPE_SINT8, ZVI_TAG_IMAGE_DEFAULT_DATA_VALUE, {-100, 7}},
        {ZVI_DATATYPE_UINT16, ZVI_TAG_IMAGE_DEFAULT_DATA_VALUE, {65535, 2}},
        {ZVI_DATATYPE_SINT16, ZVI_TAG_IMAGE_DEFAULT_DATA_VALUE, {-32768, 5}},
        {ZVI_DATATYPE_UINT32, ZVI_TAG_IMAGE_DEFAULT_DATA_VALUE, {4294967295.0, 1}},
        {ZVI_DATATYPE_SINT32, ZVI_TAG_IMAGE_DEFAULT_DATA_VALUE, {-2147483648.0, 9}},
        {ZVI_DATATYPE_FLOAT32, ZVI_TAG_IMAGE_DEFAULT_DATA_VALUE, {0.25, 0.75}},
        {ZVI_DATATYPE_FLOAT64, ZVI_TAG_IMAGE_DEFAULT_DATA_VALUE, {0.125, 1e-9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataType);
        ZVIPixel value(ZVI_COLORSPACE_MULTISPECTRAL, 2, c.dataType);
        ASSERT_EQ(value.getSample(0).setValueFromDouble(c.values[0]), 0);
        ASSERT_EQ(value.getSample(1).setValueFromDouble(c.values[1]), 0);
        ZVIMetadataDatabase db;
        Writer md(&db);
        ASSERT_EQ(md.setBackgroundPixel(value), 0);
        ASSERT_EQ(md.setNoDataPixel(value), 0);
        const ZVIMetadataRecord* record = nullptr;
        ASSERT_EQ(db.getRecordByTag(c.backgroundTag, &record), 0);
        // The record takes the value type of the samples themselves, so no precision is lost on
        // the way through the database.
        EXPECT_EQ(record->getValueType(), zvDataTypeToMetadataValueType(c.dataType));

        // The pixels to be filled need the same data type as the one stored, since the type
        // selects the tag and has to match the record.
        ZVIPixel background(ZVI_COLORSPACE_MULTISPECTRAL, 2, c.dataType);
        ZVIPixel noData(ZVI_COLORSPACE_MULTISPECTRAL, 2, c.dataType);
        ASSERT_EQ(md.getBackgroundPixel(background), 0);
        ASSERT_EQ(md.getNoDataPixel(noData), 0);
        EXPECT_EQ(background, value);
        EXPECT_EQ(noData, value);
    }
}

TEST(MetadataImagePropsTest, ReadPixelTakesAsManyBandsAsTheRecordHolds) {
    ZVIMetadataDatabase db;
    Writer md(&db);
    // Two values for a pixel of three bands: the first two samples are replaced and the third
    // keeps its 3.
    const uint8_t two[] = {7, 8};
    ASSERT_EQ(md.setUint8Array(ZVI_TAG_IMAGE_TRANSPARENT_DATA_VALUE, two, 2), 0);
    ZVIPixel pixel = rgb8(1, 2, 3);
    ASSERT_EQ(zvMetadataReadPixel(db, ZVI_TAG_IMAGE_TRANSPARENT_DATA_VALUE, pixel), 0);
    EXPECT_EQ(pixel, rgb8(7, 8, 3));

    // A record with a dimension of 0 holds no element: nothing is read.
    ASSERT_EQ(md.setUint8Array(ZVI_TAG_IMAGE_TRANSPARENT_DATA_VALUE, nullptr, 0), 0);
    ASSERT_EQ(zvMetadataReadPixel(db, ZVI_TAG_IMAGE_TRANSPARENT_DATA_VALUE, pixel), 0);
    // Success with nothing read, so the pixel still has the values of the previous read. Status 0
    // alone does not mean that every band was set.
    EXPECT_EQ(pixel, rgb8(7, 8, 3));
}

// The record's bytes bound what is copied: a record from a file of a smaller
// type than the pixel's samples, or of texts, is refused whole.
TEST(MetadataImagePropsTest, ReadPixelRefusesRecordsThatCannotFillTheSamples) {
    const uint8_t bytes[] = {1, 2, 3};
    const uint16_t words[] = {1, 2, 3};
    // One row of three holds the right number of UINT16 values, so only the number of dimensions
    // can be the reason for refusing it.
    const uint32_t oneByThree[] = {1, 3};
    const char* text = "abc";
    const struct {
        const char* label;
        // Built from tag names and raw pointers, since the setters would not produce these
        // combinations, such as value type 7.
        ZVIMetadataRecord record;
        int32_t status;
    } cases[] = {
        {"UINT8 for uint16 samples",
         ZVIMetadataRecord("IMAGE::TRANSPARENT_DATA_VALUE", ZVI_MD_UINT8, bytes, 3u), 50021},
        {"texts", ZVIMetadataRecord("IMAGE::TRANSPARENT_DATA_VALUE", ZVI_MD_ASCII, &text), 50021},
        {"type 7",
         ZVIMetadataRecord("IMAGE::TRANSPARENT_DATA_VALUE", static_cast<ZVIMetadataValueType>(7),
                           bytes, 3u),
         50021},
        {"1 x 3",
         ZVIMetadataRecord("IMAGE::TRANSPARENT_DATA_VALUE", ZVI_MD_UINT16, words, 2, oneByThree),
         50507},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZVIMetadataDatabase db;
        ASSERT_EQ(db.add(c.record), 0);
        ZVIPixel pixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16);
        // Both bytes of each sample are 0x5A and none of the test data has that value, so even a
        // partial copy would change the comparison below.
        pixel.setAllUInt16(0x5A5A);
        const ZVIPixel before = pixel;
        EXPECT_EQ(zvMetadataReadPixel(db, ZVI_TAG_IMAGE_TRANSPARENT_DATA_VALUE, pixel), c.status);
        EXPECT_EQ(pixel, before);
    }
}

// The window is the number of steps from minimum to maximum, both included, and the level is their
// middle. 0 to 255 gives 255 + 1 = 256 and 127.5; 0 to 200 gives 201 and 100.
TEST(MetadataImagePropsTest, DynamicRangeScalarAndPerBand) {
    ZVIPixel zero = rgb8(0, 0, 0);
    const struct {
        const char* label;
        ZVIPixel maximum;
        // One value when all bands share a range, otherwise one for each band. A single differing
        // band is enough to need the full list.
        uint32_t count;
        std::vector<double> windows;
        std::vector<double> levels;
    } cases[] = {
        {"same range in every band", rgb8(255, 255, 255), 1, {256}, {127.5}},
        {"one band differs", rgb8(255, 255, 200), 3, {256, 256, 201}, {127.5, 127.5, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZVIMetadataDatabase db;
        Writer md(&db);
        ASSERT_EQ(md.setDynamicRange(zero, c.maximum), 0);
        const double* windows = nullptr;
        const double* levels = nullptr;
        uint32_t windowCount = 0;
        uint32_t levelCount = 0;
        ASSERT_EQ(md.getFloat64Array(ZVI_TAG_IMAGE_DYNAMIC_RANGE_WINDOW, &windows, &windowCount),
                  0);
        ASSERT_EQ(md.getFloat64Array(ZVI_TAG_IMAGE_DYNAMIC_RANGE_LEVEL, &levels, &levelCount), 0);
        // The counts have to be right before the vectors below are built from the bare pointers.
        ASSERT_EQ(windowCount, c.count);
        ASSERT_EQ(levelCount, c.count);
        EXPECT_EQ(std::vector<double>(windows, windows + windowCount), c.windows);
        EXPECT_EQ(std::vector<double>(levels, levels + levelCount), c.levels);

        // 9 occurs neither in the minimum nor in the maximum expected, so every band has to be
        // written. In the first case the single stored value has to spread over all three bands.
        ZVIPixel minimum = rgb8(9, 9, 9);
        ZVIPixel maximum = rgb8(9, 9, 9);
        ASSERT_EQ(md.getDynamicRange(minimum, maximum), 0);
        EXPECT_EQ(minimum, zero);
        EXPECT_EQ(maximum, c.maximum);
    }
}

// Each case breaks one condition: presence, value type, shape, number of values, or equal band
// counts of the two pixels.
TEST(MetadataImagePropsTest, DynamicRangeFailures) {
    const uint32_t twoByTwo[] = {2, 2};
    const double four[] = {1, 2, 3, 4};
    const double three[] = {256, 256, 256};
    const double levels[] = {127.5, 127.5, 127.5};
    const uint32_t window = 256;
    const double singleLevel = 127.5;
    const struct {
        const char* label;
        std::vector<ZVIMetadataRecord> records;
        uint16_t bands;
        // Differs from bands in the last case alone, where the records would suit the three-band
        // pixel and the call is refused for the mismatch between its two arguments.
        uint16_t maximumBands;
        int32_t status;
    } cases[] = {
        {"window absent",
         {ZVIMetadataRecord(ZVI_TAG_IMAGE_DYNAMIC_RANGE_LEVEL, ZVI_MD_FLOAT64, &singleLevel)},
         3,
         3,
         50503},
        {"window UINT32",
         {ZVIMetadataRecord(ZVI_TAG_IMAGE_DYNAMIC_RANGE_WINDOW, ZVI_MD_UINT32, &window),
          ZVIMetadataRecord(ZVI_TAG_IMAGE_DYNAMIC_RANGE_LEVEL, ZVI_MD_FLOAT64, &singleLevel)},
         3,
         3,
         50021},
        {"window 2 x 2",
         {ZVIMetadataRecord(ZVI_TAG_IMAGE_DYNAMIC_RANGE_WINDOW, ZVI_MD_FLOAT64, four, 2, twoByTwo),
          ZVIMetadataRecord(ZVI_TAG_IMAGE_DYNAMIC_RANGE_LEVEL, ZVI_MD_FLOAT64, &singleLevel)},
         3,
         3,
         50029},
        {"three values for four bands",
         {ZVIMetadataRecord(ZVI_TAG_IMAGE_DYNAMIC_RANGE_WINDOW, ZVI_MD_FLOAT64, three, 3u),
          ZVIMetadataRecord(ZVI_TAG_IMAGE_DYNAMIC_RANGE_LEVEL, ZVI_MD_FLOAT64, levels, 3u)},
         4,
         4,
         50029},
        {"pixels of different band counts",
         {ZVIMetadataRecord(ZVI_TAG_IMAGE_DYNAMIC_RANGE_WINDOW, ZVI_MD_FLOAT64, three, 3u),
          ZVIMetadataRecord(ZVI_TAG_IMAGE_DYNAMIC_RANGE_LEVEL, ZVI_MD_FLOAT64, levels, 3u)},
         3,
         4,
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZVIMetadataDatabase db;
        ASSERT_NO_FATAL_FAILURE(addAll(db, c.records));
        ZVIPixel minimum(ZVI_COLORSPACE_MULTISPECTRAL, c.bands, ZVI_DATATYPE_UINT8);
        ZVIPixel maximum(ZVI_COLORSPACE_MULTISPECTRAL, c.maximumBands, ZVI_DATATYPE_UINT8);
        // 7 can be told from any range the records would give, so the final checks show a pixel
        // that was written too early.
        minimum.setAllUInt8(7);
        maximum.setAllUInt8(7);
        EXPECT_EQ(Reader(&db).getDynamicRange(minimum, maximum), c.status);
        EXPECT_EQ(minimum.getSampleUInt8(0), 7); // nothing changes before the checks pass
        EXPECT_EQ(maximum.getSampleUInt8(0), 7);
    }
}

// A window and level whose ends a band cannot hold: an integer band keeps
// its type's limit there, a float band without finite ends its whole range.
TEST(MetadataImagePropsTest, DynamicRangeAsTheBandsHoldIt) {
    const struct {
        const char* label;
        ZVIDataType type;
        // The ends follow from level -/+ (window - 1) / 2. For window 281 and level 160 that is
        // 160 - 140 = 20 and 160 + 140 = 300; a uint8 band keeps the 20 and stops at 255.
        double window;
        double level;
        double minimum;
        double maximum;
    } cases[] = {
        {"uint8 -100 .. 300", ZVI_DATATYPE_UINT8, 401, 100, 0, 255},
        {"uint8 20 .. 300", ZVI_DATATYPE_UINT8, 281, 160, 20, 255},
        {"float32 -40 .. 256", ZVI_DATATYPE_FLOAT32, 297, 108, -40, 256},
        {"float32 infinite window", ZVI_DATATYPE_FLOAT32, std::numeric_limits<double>::infinity(),
         0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZVIMetadataDatabase db;
        ASSERT_NO_FATAL_FAILURE(addAll(
            db, {ZVIMetadataRecord(ZVI_TAG_IMAGE_DYNAMIC_RANGE_WINDOW, ZVI_MD_FLOAT64, &c.window),
                 ZVIMetadataRecord(ZVI_TAG_IMAGE_DYNAMIC_RANGE_LEVEL, ZVI_MD_FLOAT64, &c.level)}));
        // Minimum and maximum have the type of the case, because it is the type of the receiving
        // band that decides whether an end is held at a limit.
        ZVIPixel minimum(ZVI_COLORSPACE_GRAY, 1, c.type);
        ZVIPixel maximum(ZVI_COLORSPACE_GRAY, 1, c.type);
        ASSERT_EQ(Reader(&db).getDynamicRange(minimum, maximum), 0);
        EXPECT_EQ(minimum.getSample(0).getValueAsDouble(), c.minimum);
        EXPECT_EQ(maximum.getSample(0).getValueAsDouble(), c.maximum);
    }
}

TEST(MetadataImagePropsTest, PrecisionFromWindowAndLevel) {
    // The bits follow the size of the range and not its largest value: -2048 to 2047 spans 4096
    // steps and needs 12, as 0 to 4095 does. One step more than 256 already needs 9, and a range
    // of a single value still counts as 1.
    const struct {
        double minimum;
        double maximum;
        uint16_t bits;
    } cases[] = {
        {0, 255, 8}, {0, 4095, 12}, {-2048, 2047, 12}, {0, 256, 9},           {0, 1, 1},
        {0, 0, 1},   {-1, 1, 1},    {0, 65535, 16},    {0, 4294967295.0, 32},
    };
    for (const auto& c : cases) {
        double window = 0;
        double level = 0;
        // The range passes through the conversion first, so the test covers the conversion and the
        // count as they are used together.
        zvDynamicRangeToWindowLevel(c.minimum, c.maximum, &window, &level);
        EXPECT_EQ(zvPrecisionFromWindowLevel(window, level), c.bits)
            << c.minimum << " .. " << c.maximum;
    }
    // A range from a file may be infinite or NaN: the count still ends.
    EXPECT_GE(zvPrecisionFromWindowLevel(std::numeric_limits<double>::infinity(), 0), 1024);
    // NaN gives the smallest count, 1. The infinite window above goes to at least 1024, the first
    // power of two that a double cannot hold.
    EXPECT_EQ(zvPrecisionFromWindowLevel(std::nan(""), 0), 1);
}

TEST(MetadataImagePropsTest, PixelPropsFromColourSpaceTypeAndPrecisionTags) {
    const struct {
        const char* label;
        // Pairs of tag number and code. 116 holds the colour space code and 133 the data type
        // code, in the numbering checked at the top of these tests.
        std::vector<std::pair<int32_t, uint32_t>> codes; // UINT32 records
        bool bitsPerSample;
        uint16_t bits;
        bool window;
        ZVIColorSpace colorSpace;
        ZVIDataType dataType;
        // Sources in order of rank: the bits per sample record, then the dynamic range, then the
        // full width of the type. For uint16 this gives 10, 12 or 16 depending on which are there.
        // Float64 stays at 64 even with both records present.
        uint32_t precision;
    } cases[] = {
        {"RGB uint16",
         {{116, 0}, {133, 2}},
         false,
         0,
         false,
         ZVI_COLORSPACE_RGB,
         ZVI_DATATYPE_UINT16,
         16},
        {"precision from the dynamic range",
         {{116, 0}, {133, 2}},
         false,
         0,
         true,
         ZVI_COLORSPACE_RGB,
         ZVI_DATATYPE_UINT16,
         12},
        {"bits per sample wins",
         {{116, 0}, {133, 2}},
         true,
         10,
         true,
         ZVI_COLORSPACE_RGB,
         ZVI_DATATYPE_UINT16,
         10},
        {"float64 keeps precision",
         {{133, 16}},
         true,
         10,
         true,
         ZVI_COLORSPACE_MULTISPECTRAL,
         ZVI_DATATYPE_FLOAT64,
         64},
        {"code 1 keeps the colour space",
         {{116, 1}},
         false,
         0,
         false,
         ZVI_COLORSPACE_MULTISPECTRAL,
         ZVI_DATATYPE_UINT8,
         8},
        {"no tags", {}, false, 0, false, ZVI_COLORSPACE_MULTISPECTRAL, ZVI_DATATYPE_UINT8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZVIMetadataDatabase db;
        Writer md(&db);
        for (const auto& [tag, code] : c.codes) {
            ASSERT_EQ(md.setUint32(tag, code), 0);
        }
        if (c.bitsPerSample) {
            ASSERT_EQ(md.setUint16(ZVI_TAG_IMAGE_BITS_PER_SAMPLE, c.bits), 0);
        }
        if (c.window) {
            // With the level of 2047.5 this is the range 0 to 4095, which needs 12 bits.
            ASSERT_EQ(md.setFloat64(ZVI_TAG_IMAGE_DYNAMIC_RANGE_WINDOW, 4096), 0);
            ASSERT_EQ(md.setFloat64(ZVI_TAG_IMAGE_DYNAMIC_RANGE_LEVEL, 2047.5), 0);
        }
        // The colour space, type and precision of this pixel are what the result keeps where a tag
        // is missing or its code has no meaning.
        ZVIPixel pixel(ZVI_COLORSPACE_MULTISPECTRAL, 3, ZVI_DATATYPE_UINT8);
        // A value other than 0, so that the reset checked at the end is visible.
        pixel.setAllUInt8(200);
        ASSERT_EQ(md.getPixelProps(pixel), 0);
        EXPECT_EQ(pixel.getColorSpace(), c.colorSpace);
        EXPECT_EQ(pixel.getDataType(), c.dataType);
        // Fatal, since the loop below indexes three samples. No tag changes the number of bands:
        // it is the caller's.
        ASSERT_EQ(pixel.getNumBands(), 3);
        for (uint16_t b = 0; b < 3; ++b) {
            EXPECT_EQ(pixel.getSample(b).getPrecision(), c.precision);
            EXPECT_EQ(pixel.getSample(b).getValueAsDouble(), 0.0); // values are not kept
        }
    }
}

// A missing tag is accepted and leaves a default, but a tag that is there with another value type
// is an error.
TEST(MetadataImagePropsTest, PixelPropsRefusesMalformedTags) {
    const struct {
        const char* label;
        int32_t tag;
        ZVIMetadataValueType type;
        int32_t status;
    } cases[] = {
        {"colour scheme UINT16", ZVI_TAG_IMAGE_COLOR_SCHEME, ZVI_MD_UINT16, 50021},
        {"data type FLOAT64", ZVI_TAG_IMAGE_DATA_TYPE, ZVI_MD_FLOAT64, 50021},
        {"bits per sample UINT32", ZVI_TAG_IMAGE_BITS_PER_SAMPLE, ZVI_MD_UINT32, 50021},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZVIMetadataDatabase db;
        // Eight zero bytes are enough for one element of each type used here, the largest being
        // FLOAT64.
        const uint64_t zero = 0;
        ASSERT_EQ(db.add(ZVIMetadataRecord(static_cast<ZVIMetadataTag>(c.tag), c.type, &zero)), 0);
        ZVIPixel pixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16);
        EXPECT_EQ(Reader(&db).getPixelProps(pixel), c.status);
    }
}

TEST(MetadataImagePropsTest, PixelPropsWrittenAndReadBack) {
    const struct {
        const char* label;
        ZVIColorSpace colorSpace;
        uint16_t bands;
        ZVIDataType dataType;
        uint32_t precision;
        bool force;
        // The bits record is expected when the precision is less than the width of the type, such
        // as 12 of 16, or when it is forced.
        bool expectBits;
    } cases[] = {
        {"RGBA uint16 full precision", ZVI_COLORSPACE_RGB_ALPHA, 4, ZVI_DATATYPE_UINT16, 16, false,
         false},
        {"grey uint16 of 12 bits", ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16, 12, false, true},
        {"forced", ZVI_COLORSPACE_CMYK, 4, ZVI_DATATYPE_UINT8, 8, true, true},
        {"sint32", ZVI_COLORSPACE_MULTISPECTRAL, 5, ZVI_DATATYPE_SINT32, 20, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZVIPixel pixel(c.colorSpace, c.bands, c.dataType);
        for (uint16_t b = 0; b < c.bands; ++b) {
            // Every band gets the same precision, as there is one bits per sample value to store
            // for all of them.
            pixel.getSample(b).setPrecision(c.precision);
        }
        ZVIMetadataDatabase db;
        Writer md(&db);
        ASSERT_EQ(md.setPixelProps(pixel, c.force), 0);
        EXPECT_EQ(db.hasRecordByTag(ZVI_TAG_IMAGE_BITS_PER_SAMPLE), c.expectBits);
        // Colour space and type differ from most of the pixels written, so they have to come from
        // the records. The band count is given, because the reader takes it from the pixel.
        ZVIPixel readBack(ZVI_COLORSPACE_GRAY, c.bands, ZVI_DATATYPE_UINT8);
        ASSERT_EQ(md.getPixelProps(readBack), 0);
        EXPECT_EQ(readBack, pixel);
    }
}

TEST(MetadataImagePropsTest, BitsPerSampleOnlyWhenItTellsSomething) {
    ZVIMetadataDatabase db;
    Writer md(&db);
    ZVIPixel pixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT16);
    // 16 bits for a uint16 pixel say no more than its data type does, so the record is left out
    // although the call succeeds.
    ASSERT_EQ(md.setBitsPerSample(pixel, false), 0);
    EXPECT_FALSE(db.hasRecordByTag(ZVI_TAG_IMAGE_BITS_PER_SAMPLE));
    ASSERT_EQ(md.setBitsPerSample(pixel, true), 0);
    uint16_t bits = 0;
    ASSERT_EQ(md.getUint16(ZVI_TAG_IMAGE_BITS_PER_SAMPLE, &bits), 0);
    EXPECT_EQ(bits, 16);
    pixel.getSample(0).setPrecision(12);
    // 12 of 16 bits is information, so it is stored without force and replaces the 16 written
    // before.
    ASSERT_EQ(md.setBitsPerSample(pixel, false), 0);
    ASSERT_EQ(md.getUint16(ZVI_TAG_IMAGE_BITS_PER_SAMPLE, &bits), 0);
    EXPECT_EQ(bits, 12);

    // A palette pixel has no colour-space code: an existing one stays.
    ASSERT_EQ(md.setUint32(ZVI_TAG_IMAGE_COLOR_SCHEME, 3), 0);
    // The call returns 0 even though the colour space could not be stored, and the code 3 set
    // above remains to be read back.
    ASSERT_EQ(md.setPixelProps(ZVIPixel(ZVI_COLORSPACE_PALETTE, 1, ZVI_DATATYPE_UINT8), false), 0);
    uint32_t code = 0;
    ASSERT_EQ(md.getUint32(ZVI_TAG_IMAGE_COLOR_SCHEME, &code), 0);
    EXPECT_EQ(code, 3u);
}

TEST(MetadataImagePropsTest, LookupTableFromTheRecord) {
    // 768 = 3 x 256, one byte for each band and entry of the largest table used below.
    std::vector<uint8_t> rgbData(768);
    for (std::size_t i = 0; i < rgbData.size(); ++i) {
        rgbData[i] = static_cast<uint8_t>(i * 7);
    }
    const std::vector<uint16_t> wideData(768, 9);
    const uint32_t threeBy256[] = {3, 256};
    const uint32_t oneBy256[] = {1, 256};
    // 3 x 16 x 16 is also 768 elements, so it is the third dimension and not the size that is
    // refused.
    const uint32_t threeD[] = {3, 16, 16};
    // Passed for every case, including the single-band record, whose table still comes out grey:
    // the first dimension of the record decides, not this pixel.
    const ZVIPixel rgbProps(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
    const struct {
        const char* label;
        ZVIMetadataRecord record;
        int32_t status;
        ZVIColorSpace colorSpace;
        uint16_t bands;
    } cases[] = {
        {"3 x 256 UINT8",
         ZVIMetadataRecord(ZVI_TAG_IMAGE_INPUT_LUT, ZVI_MD_UINT8, rgbData.data(), 2, threeBy256), 0,
         ZVI_COLORSPACE_RGB, 3},
        {"1 x 256 UINT8",
         ZVIMetadataRecord(ZVI_TAG_IMAGE_INPUT_LUT, ZVI_MD_UINT8, rgbData.data(), 2, oneBy256), 0,
         ZVI_COLORSPACE_GRAY, 1},
        {"UINT16 values",
         ZVIMetadataRecord(ZVI_TAG_IMAGE_INPUT_LUT, ZVI_MD_UINT16, wideData.data(), 2, threeBy256),
         50028, ZVI_COLORSPACE_NONE, 0},
        {"three dimensions",
         ZVIMetadataRecord(ZVI_TAG_IMAGE_INPUT_LUT, ZVI_MD_UINT8, rgbData.data(), 3, threeD), 50028,
         ZVI_COLORSPACE_NONE, 0},
        {"a vector", ZVIMetadataRecord(ZVI_TAG_IMAGE_INPUT_LUT, ZVI_MD_UINT8, rgbData.data(), 768u),
         50028, ZVI_COLORSPACE_NONE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZVIMetadataDatabase db;
        ASSERT_EQ(db.add(c.record), 0);
        std::unique_ptr<ZVIPixelLookupTable> table;
        ASSERT_EQ(Reader(&db).getPixelLookupTable(rgbProps, &table), c.status);
        if (c.status != 0) {
            // A failed read must leave the pointer empty, so no half-built table reaches the
            // caller.
            EXPECT_EQ(table, nullptr);
            continue;
        }
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->getColorSpace(), c.colorSpace);
        EXPECT_EQ(table->getNumBands(), c.bands);
        EXPECT_EQ(table->getNumEntries(), 256u);
        // The data size is in bytes, equal here to bands times entries because the samples are one
        // byte each.
        ASSERT_EQ(table->getTableSize(), c.bands * 256u);
        EXPECT_EQ(std::memcmp(table->getTableData(), rgbData.data(), c.bands * 256u), 0);
    }
    ZVIMetadataDatabase empty;
    std::unique_ptr<ZVIPixelLookupTable> table;
    // No lookup table record is a normal state: the status is 0 and the pointer stays null.
    // Callers have to test the pointer and not just the status.
    EXPECT_EQ(Reader(&empty).getPixelLookupTable(rgbProps, &table), 0);
    EXPECT_EQ(table, nullptr);
}

TEST(MetadataImagePropsTest, LookupTableRoundTripAndRefusals) {
    ZVIPixelLookupTable table(ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8), 4);
    for (uint32_t i = 0; i < 4; ++i) {
        // Each band follows its own rule, so entry 2 is 2, 20, 102. Swapped bands or entries would
        // change the bytes compared below.
        ASSERT_EQ(table.setEntry(i, rgb8(uint8_t(i), uint8_t(10 * i), uint8_t(100 + i))), 0);
    }
    ZVIMetadataDatabase db;
    Writer md(&db);
    ASSERT_EQ(md.setPixelLookupTable(table), 0);
    std::unique_ptr<ZVIPixelLookupTable> readBack;
    ASSERT_EQ(
        md.getPixelLookupTable(ZVIPixel(ZVI_COLORSPACE_PALETTE, 1, ZVI_DATATYPE_UINT8), &readBack),
        0);
    // A palette pixel was passed for the read, yet the table comes back as RGB, since its colour
    // space is found from the three bands of the record.
    ASSERT_NE(readBack, nullptr);
    EXPECT_EQ(readBack->getColorSpace(), ZVI_COLORSPACE_RGB);
    ASSERT_EQ(readBack->getNumEntries(), 4u);
    // 12 bytes are 3 bands x 4 entries. Comparing the raw memory also checks that the arrangement
    // of the bands is the same after the round trip.
    EXPECT_EQ(std::memcmp(readBack->getTableData(), table.getTableData(), 12), 0);

    const ZVIPixelLookupTable wide(ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT16), 4);
    // A single-band table can be read from a record, as the test above shows, but it is not
    // accepted for writing.
    const ZVIPixelLookupTable grey(ZVIPixel(ZVI_COLORSPACE_GRAY, 1, ZVI_DATATYPE_UINT8), 4);
    EXPECT_EQ(md.setPixelLookupTable(wide), ZVI_STS_Core_InvalidArgument);
    EXPECT_EQ(md.setPixelLookupTable(grey), ZVI_STS_Core_InvalidArgument);
    // The one record is the table stored at the start; neither refused call added another.
    EXPECT_EQ(db.getRecordCount(), 1u);
}

TEST(MetadataImagePropsTest, GeoCoordReadWithTheSignRule) {
    // The y resolution is stored with its sign reversed: a stored 2 reads as -2, the usual
    // north-up image, and a stored -2 reads as 2. A resolution of 0 is replaced, by 1 for x and by
    // -1 for y.
    const struct {
        const char* label;
        double xRes;
        double storedYRes;
        bool withXRotationOnly;
        double expectXRes;
        double expectYRes;
    } cases[] = {
        {"north-up", 2.0, 2.0, false, 2.0, -2.0},
        {"south-up keeps its positive resolution", 2.0, -2.0, false, 2.0, 2.0},
        {"zero y resolution", 2.0, 0.0, false, 2.0, -1.0},
        {"zero x resolution", 0.0, 3.0, false, 1.0, -3.0},
        {"only the x rotation", 1.0, 1.0, true, 1.0, -1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZVIMetadataDatabase db;
        Writer md(&db);
        const double origin[] = {1000, 2000};
        ASSERT_EQ(md.setFloat64Array(ZVI_TAG_IMAGE_XY_ORIGIN, origin, 2), 0);
        ASSERT_EQ(md.setFloat64(ZVI_TAG_IMAGE_X_RESOLUTION, c.xRes), 0);
        ASSERT_EQ(md.setFloat64(ZVI_TAG_IMAGE_Y_RESOLUTION, c.storedYRes), 0);
        // Rotations count only as a pair. With just one of them present both are read as 0 and the
        // 0.3 is dropped.
        if (c.withXRotationOnly) {
            ASSERT_EQ(md.setFloat64(ZVI_TAG_IMAGE_X_ROTATION, 0.3), 0);
        }
        // Every field starts with a value that no case expects, so those the reader sets can be
        // told from the WKT it leaves. The rotations turn from 5 to 0 although most cases have no
        // rotation record.
        ZVIGeoCoord geo(5, 5, 5, 5, 5, 5, "old");
        ASSERT_EQ(md.getGeoCoord(geo), 0);
        EXPECT_EQ(geo.getX(), 1000);
        EXPECT_EQ(geo.getY(), 2000);
        EXPECT_EQ(geo.getXRes(), c.expectXRes);
        EXPECT_EQ(geo.getYRes(), c.expectYRes);
        EXPECT_EQ(geo.getXRot(), 0);
        EXPECT_EQ(geo.getYRot(), 0);
        EXPECT_STREQ(geo.getWKT(), "old"); // no WKT tag: the WKT is left alone
    }
}

TEST(MetadataImagePropsTest, GeoCoordWriteAndRoundTrip) {
    ZVIMetadataDatabase db;
    Writer md(&db);
    // Zero rotations and a null WKT produce no records, so three are all that a plain north-up
    // image needs.
    ASSERT_EQ(md.setGeoCoord(ZVIGeoCoord(1000, 2000, 0.5, -0.5, 0, 0, nullptr)), 0);
    EXPECT_EQ(tagNames(db), (std::vector<std::string>{"IMAGE::XY_ORIGIN", "IMAGE::X_RESOLUTION",
                                                      "IMAGE::Y_RESOLUTION"}));
    double stored = 0;
    ASSERT_EQ(md.getFloat64(ZVI_TAG_IMAGE_Y_RESOLUTION, &stored), 0);
    // Written as -0.5 and stored as 0.5, the reverse of the sign rule used on reading.
    EXPECT_EQ(stored, 0.5);

    // The three differ in what has to survive: no WKT and no rotation, a positive y resolution
    // that is stored as negative, and a pair of rotations.
    const ZVIGeoCoord cases[] = {
        ZVIGeoCoord(1000, 2000, 0.5, -0.5, 0, 0, nullptr),
        ZVIGeoCoord(-75.5, 45.25, 0.001, 0.001, 0, 0, "GEOGCS[\"WGS 84\"]"), // south-up
        ZVIGeoCoord(10, 20, 2, -2, 0.1, -0.2, "PROJCS[\"x\"]"),
    };
    for (const ZVIGeoCoord& geo : cases) {
        // A new database for each case; a shared one could still hold the WKT or the rotations of
        // the case before.
        ZVIMetadataDatabase roundTrip;
        ASSERT_EQ(zvGeoCoordWriteMetadata(roundTrip, geo), 0);
        ZVIGeoCoord readBack;
        bool found = false;
        ASSERT_EQ(zvGeoCoordReadMetadata(roundTrip, readBack, &found), 0);
        EXPECT_TRUE(found);
        EXPECT_EQ(readBack, geo);
    }

    ZVIMetadataDatabase none;
    ZVIGeoCoord untouched;
    // Starts as true so that the false below must have been written by the call.
    bool found = true;
    EXPECT_EQ(zvGeoCoordReadMetadata(none, untouched, &found), 0);
    EXPECT_FALSE(found);
}

TEST(MetadataImagePropsTest, GeoCoordFailures) {
    const double three[] = {1, 2, 3};
    const double two[] = {1, 2};
    const float single = 1;
    const struct {
        const char* label;
        std::vector<ZVIMetadataRecord> records;
        int32_t status;
    } cases[] = {
        {"origin absent", {}, 50503},
        {"origin of three",
         {ZVIMetadataRecord(ZVI_TAG_IMAGE_XY_ORIGIN, ZVI_MD_FLOAT64, three, 3u)},
         50028},
        {"x resolution absent",
         {ZVIMetadataRecord(ZVI_TAG_IMAGE_XY_ORIGIN, ZVI_MD_FLOAT64, two, 2u)},
         50503},
        {"x resolution FLOAT32",
         {ZVIMetadataRecord(ZVI_TAG_IMAGE_XY_ORIGIN, ZVI_MD_FLOAT64, two, 2u),
          ZVIMetadataRecord(ZVI_TAG_IMAGE_X_RESOLUTION, ZVI_MD_FLOAT32, &single)},
         50021},
        {"y resolution a vector",
         {ZVIMetadataRecord(ZVI_TAG_IMAGE_XY_ORIGIN, ZVI_MD_FLOAT64, two, 2u),
          ZVIMetadataRecord(ZVI_TAG_IMAGE_X_RESOLUTION, ZVI_MD_FLOAT64, two),
          ZVIMetadataRecord(ZVI_TAG_IMAGE_Y_RESOLUTION, ZVI_MD_FLOAT64, two, 2u)},
         50029},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZVIMetadataDatabase db;
        ASSERT_NO_FATAL_FAILURE(addAll(db, c.records));
        ZVIGeoCoord geo;
        EXPECT_EQ(Reader(&db).getGeoCoord(geo), c.status);
        bool found = true;
        const int32_t readStatus = zvGeoCoordReadMetadata(db, geo, &found);
        // The free function treats a required record that is absent as no georeference, with
        // status 0, while getGeoCoord reports it. Malformed records give both the same status.
        EXPECT_EQ(readStatus, c.status == 50503 ? 0 : c.status);
        // An origin without an x resolution also counts as not found: the required records have to
        // be there together.
        EXPECT_EQ(found, c.status != 50503);
    }
}

// The result is 0 for equal and 1 for different, so it must not be used as a yes or no answer to
// the name of the function.
TEST(MetadataImagePropsTest, GeoEqualComparesThirteenTags) {
    ZVIMetadataDatabase a;
    Writer md(&a);
    // All thirteen tags are set, because a tag that is missing on both sides makes the databases
    // unequal, as the end of this test shows.
    ASSERT_EQ(md.setFloat64(ZVI_TAG_IMAGE_X_RESOLUTION, 1), 0);
    ASSERT_EQ(md.setFloat64(ZVI_TAG_IMAGE_Y_RESOLUTION, 1), 0);
    ASSERT_EQ(md.setFloat64(ZVI_TAG_IMAGE_Z_RESOLUTION, 0), 0);
    ASSERT_EQ(md.setUint16(ZVI_TAG_IMAGE_HORIZONTAL_UNITS, 9001), 0);
    ASSERT_EQ(md.setUint16(ZVI_TAG_IMAGE_VERTICAL_UNITS, 9001), 0);
    ASSERT_EQ(md.setUint16(ZVI_TAG_IMAGE_Z_UNITS, 9001), 0);
    ASSERT_EQ(md.setUint32(ZVI_TAG_IMAGE_DATA_TYPE, 0), 0);
    ASSERT_EQ(md.setUint16(ZVI_TAG_IMAGE_BITS_PER_SAMPLE, 8), 0);
    ASSERT_EQ(md.setUint16(ZVI_TAG_GEO_HORIZONTAL_DATUM, 6326), 0);
    ASSERT_EQ(md.setUint16(ZVI_TAG_GEO_HORIZONTAL_COORDSYSTEMZONE, 33), 0);
    ASSERT_EQ(md.setUint16(ZVI_TAG_GEO_ModelTypeGeoKey, 1), 0);
    ASSERT_EQ(md.setUint16(ZVI_TAG_GEO_ProjectedCSTypeGeoKey, 32633), 0);
    ASSERT_EQ(md.setString(ZVI_TAG_GEO_PCSCitationGeoKey, "UTM 33N"), 0);

    // Copies are independent: the changes made to the later copies do not reach a, which stays the
    // reference for each comparison.
    const ZVIMetadataDatabase copy(a);
    EXPECT_EQ(zvMetadataGeoEqual(a, copy), 0);

    ZVIMetadataDatabase otherText(a);
    ASSERT_EQ(Writer(&otherText).setString(ZVI_TAG_GEO_PCSCitationGeoKey, "UTM 32N"), 0);
    EXPECT_EQ(zvMetadataGeoEqual(a, otherText), 1);

    ZVIMetadataDatabase otherType(a);
    // The same number, 6326, under the same tag but as UINT32 in place of UINT16: the value type
    // is part of the comparison.
    ASSERT_EQ(Writer(&otherType).setUint32(ZVI_TAG_GEO_HORIZONTAL_DATUM, 6326), 0);
    EXPECT_EQ(zvMetadataGeoEqual(a, otherType), 1);

    ZVIMetadataDatabase bothLack(a);
    ZVIMetadataDatabase bothLackToo(a);
    ASSERT_EQ(bothLack.removeRecordByTag(ZVI_TAG_GEO_PCSCitationGeoKey), 0);
    ASSERT_EQ(bothLackToo.removeRecordByTag(ZVI_TAG_GEO_PCSCitationGeoKey), 0);
    // These two databases have the same contents and still count as different, because neither has
    // the citation. Equality needs each tag to be present in both.
    EXPECT_EQ(zvMetadataGeoEqual(bothLack, bothLackToo), 1);
}

TEST(MetadataImagePropsTest, RemovingPropertiesLeavesOtherRecords) {
    ZVIMetadataDatabase db;
    Writer md(&db);
    // A record that is no image property; it has to survive every removal below.
    ASSERT_EQ(md.setStringNamed("USER::CREDIT", "kept"), 0);
    ASSERT_EQ(md.setDimensions(640, 480), 0);
    ASSERT_EQ(md.setPixelProps(rgb8(0, 0, 0), true), 0);
    ASSERT_EQ(md.setDynamicRange(rgb8(0, 0, 0), rgb8(200, 200, 200)), 0);
    ASSERT_EQ(md.setBackgroundPixel(rgb8(1, 2, 3)), 0);
    // A uint8 background goes under the no-data tag, so this record is added by hand to give the
    // removals something under the default tag. Having no elements, it still counts as a record.
    ASSERT_EQ(md.setUint16Array(ZVI_TAG_IMAGE_DEFAULT_DATA_VALUE, nullptr, 0), 0);
    ASSERT_EQ(md.setNoDataPixel(rgb8(1, 2, 3)), 0);
    ASSERT_EQ(md.setGeoCoord(ZVIGeoCoord(1, 2, 3, -4, 5, 6, "WKT")), 0);
    ZVIPixelLookupTable table(ZVIPixel(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8), 2);
    ASSERT_EQ(md.setPixelLookupTable(table), 0);
    // A fixed total guards the checks that follow: if a setter stored less than before, the
    // removals would have less to prove.
    ASSERT_EQ(db.getRecordCount(), 18u);

    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_EQ(md.getDimensions(&width, &height), 0);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);

    // A copy is emptied one property at a time while db is kept whole for the single call at the
    // end. Both ways have to finish with the same contents.
    ZVIMetadataDatabase partial(db);
    ASSERT_EQ(Writer(&partial).removeGeoCoord(), 0);
    // Six records go: origin, the two resolutions, the two rotations and the WKT. The geographic
    // call above set all of them.
    EXPECT_EQ(partial.getRecordCount(), 12u);
    ASSERT_EQ(Writer(&partial).removeDimensions(), 0);
    ASSERT_EQ(Writer(&partial).removePixelProps(), 0);
    ASSERT_EQ(Writer(&partial).removeDynamicRange(), 0);
    ASSERT_EQ(Writer(&partial).removeBackgroundPixel(), 0);
    ASSERT_EQ(Writer(&partial).removeNoDataPixel(), 0);
    ASSERT_EQ(Writer(&partial).removePixelLookupTable(), 0);
    // What remains after the separate removals also shows that no two of them leave a record
    // between them.
    EXPECT_EQ(tagNames(partial), std::vector<std::string>{"USER::CREDIT"});

    ASSERT_EQ(md.removeImageProperties(), 0);
    EXPECT_EQ(tagNames(db), std::vector<std::string>{"USER::CREDIT"});
    ASSERT_EQ(md.removeImageProperties(), 0); // nothing left to remove is no error
}

} // namespace
} // namespace Zenvarlabs
