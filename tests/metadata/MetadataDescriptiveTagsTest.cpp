/*
 * Exercises the named setters and getters for single descriptive tags, for print density and for
 * per-band statistics, all over an in-memory metadata database. A test builds a database on its
 * stack, hands its address to a write accessor, stores through that accessor and then looks at the
 * result twice: through the matching getter and directly in the database's records. The direct
 * look matters because a setter and getter that shared the same wrong tag or type would still
 * agree with each other. Generic setters such as setFloat32 are used where a test needs a record
 * that the named setter would not write.
 */
#include "core/ZVIMetadataAccessor.h"
#include "core/ZVIPixel.h"
#include "metadata/ZVIMetadataStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace Zenvarlabs {
namespace {

using Reader = ZVIMetadataAccessor;
using Writer = ZVIMetadataWriteAccessor;

// Each named setter stores its value under its tag and type, and its getter
// reads it back.
TEST(MetadataDescriptiveTagsTest, NamedAccessorsUseTheirTagAndType) {
    ZVIMetadataDatabase db;
    // The accessor works on db through this pointer, so records written by md can be inspected on
    // db without going through the code under test.
    Writer md(&db);
    const int32_t version[] = {3, 1, 0};
    const float scales[] = {0.5f, 0.25f};
    // The callables capture md, version and scales by reference, so the table has to stay in the
    // scope of those locals.
    const struct {
        const char* label;
        std::function<int32_t()> set;
        int32_t tag;
        ZVIMetadataValueType type;
        // Runs after set on the same database. Three text entries (application, encoding comment,
        // format) have no getter call here and return true, so for them the tag and value type
        // checks in the loop are the whole test.
        std::function<bool()> readsBack;
    } cases[] = {
        {"input format", [&] { return md.setInputFormat("TIFF"); }, 100, ZVI_MD_ASCII,
         [&] {
             // The status is compared before the text is used: && stops at a failed read, so
             // std::string is not built from the null pointer.
             const char* t = nullptr;
             return md.getInputFormat(&t) == 0 && std::string(t) == "TIFF";
         }},
        {"creation date", [&] { return md.setCreationDate("2024-01-02"); }, 101, ZVI_MD_ASCII,
         [&] {
             const char* t = nullptr;
             return md.getCreationDate(&t) == 0 && std::string(t) == "2024-01-02";
         }},
        {"input name", [&] { return md.setInputName("a.tif"); }, 102, ZVI_MD_ASCII,
         [&] {
             const char* t = nullptr;
             return md.getInputName(&t) == 0 && std::string(t) == "a.tif";
         }},
        {"no dither", [&] { return md.setNoDither(); }, 105, ZVI_MD_UINT8,
         [&] {
             // Starts at 9 because the expected value is 0; with a start of 0 a getter that wrote
             // nothing would pass as well.
             uint8_t v = 9;
             return md.getNoDither(&v) == 0 && v == 0;
         }},
        {"file size", [&] { return md.setInputFileSize(6e9); }, 106, ZVI_MD_FLOAT64,
         [&] {
             // 6e9 is larger than an unsigned 32-bit integer can hold (4294967295) but exact in a
             // double, so a size narrowed on its way would fail the comparison.
             double v = 0;
             return md.getInputFileSize(&v) == 0 && v == 6e9;
         }},
        {"ratio", [&] { return md.setTargetCompressionRatio(20.0f); }, 109, ZVI_MD_FLOAT32,
         [&] {
             float v = 0;
             return md.getTargetCompressionRatio(&v) == 0 && v == 20.0f;
         }},
        {"weight", [&] { return md.setCompressionWeight(1.5f); }, 110, ZVI_MD_FLOAT32,
         [&] {
             // 1.5, like 20, 2.5 and 0.75 in the neighbouring cases, is exact in binary floating
             // point, so == is a sound comparison.
             float v = 0;
             return md.getCompressionWeight(&v) == 0 && v == 1.5f;
         }},
        {"k-weight", [&] { return md.setCompressionKWeight(2.5f); }, 111, ZVI_MD_FLOAT32,
         [&] {
             float v = 0;
             return md.getCompressionKWeight(&v) == 0 && v == 2.5f;
         }},
        {"gamma", [&] { return md.setCompressionGamma(0.75f); }, 112, ZVI_MD_FLOAT32,
         [&] {
             float v = 0;
             return md.getCompressionGamma(&v) == 0 && v == 0.75f;
         }},
        {"block size", [&] { return md.setCompressionBlockSize(64); }, 115, ZVI_MD_UINT32,
         [&] {
             uint32_t v = 0;
             return md.getCompressionBlockSize(&v) == 0 && v == 64;
         }},
        {"levels", [&] { return md.setCompressionLevels(6); }, 117, ZVI_MD_UINT32,
         [&] {
             uint32_t v = 0;
             return md.getCompressionLevels(&v) == 0 && v == 6;
         }},
        {"version", [&] { return md.setCompressionVersion(version); }, 118, ZVI_MD_SINT32,
         [&] {
             // The getter hands out a pointer and no count, so the three elements may be indexed
             // only after it reported success.
             const int32_t* v = nullptr;
             return md.getCompressionVersion(&v) == 0 && v[0] == 3 && v[1] == 1 && v[2] == 0;
         }},
        {"z resolution", [&] { return md.setZResolution(0.1); }, 128, ZVI_MD_FLOAT64,
         [&] {
             // 0.1 is not exact in binary, yet both sides are the same double. Equality holds as
             // long as the value does not pass through a float on the way.
             double v = 0;
             return md.getZResolution(&v) == 0 && v == 0.1;
         }},
        {"units", [&] { return md.setHorizontalUnits(9001); }, 131, ZVI_MD_UINT16,
         [&] {
             uint16_t v = 0;
             return md.getHorizontalUnits(&v) == 0 && v == 9001;
         }},
        {"datum", [&] { return md.setHorizontalDatum(6326); }, 201, ZVI_MD_UINT16,
         [&] {
             uint16_t v = 0;
             return md.getHorizontalDatum(&v) == 0 && v == 6326;
         }},
        {"projected CS", [&] { return md.setProjectedCSType(32633); }, 203, ZVI_MD_UINT16,
         [&] {
             uint16_t v = 0;
             return md.getProjectedCSType(&v) == 0 && v == 32633;
         }},
        {"comment", [&] { return md.setAsciiComment("hello"); }, 700, ZVI_MD_ASCII,
         [&] {
             const char* t = nullptr;
             return md.getAsciiComment(&t) == 0 && std::string(t) == "hello";
         }},
        {"application", [&] { return md.setEncodingApplication("enc"); }, 138, ZVI_MD_ASCII,
         [] { return true; }},
        {"encoding comment", [&] { return md.setEncodingComment("c"); }, 141, ZVI_MD_ASCII,
         [] { return true; }},
        {"format", [&] { return md.setFormat("TG4"); }, 142, ZVI_MD_ASCII, [] { return true; }},
        {"quantization", [&] { return md.setQuantizationScale(scales, 2); }, 143, ZVI_MD_FLOAT32,
         [&] {
             // Read with the generic array getter by tag number. The count is checked before v[1],
             // which keeps the index inside the record.
             const float* v = nullptr;
             uint32_t count = 0;
             return md.getFloat32Array(143, &v, &count) == 0 && count == 2 && v[1] == 0.25f;
         }},
    };
    // All cases write into the one database. Their tags are distinct, so no case can succeed on a
    // record left by an earlier one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(c.set(), 0);
        const ZVIMetadataRecord* record = nullptr;
        // Fatal on failure, because record would still be null and is dereferenced on the next
        // line.
        ASSERT_EQ(db.getRecordByTag(c.tag, &record), 0);
        EXPECT_EQ(record->getValueType(), c.type);
        EXPECT_TRUE(c.readsBack());
    }
}

// A record of the wrong type, a record with the wrong number of values and an absent record give
// three different statuses, and the pointer outputs stay null in the first two cases.
TEST(MetadataDescriptiveTagsTest, GettersCheckTypeAndCount) {
    ZVIMetadataDatabase db;
    Writer md(&db);
    // Puts a number under a tag whose named getter expects text. The generic setter takes the
    // value type from the method called, not from the tag.
    ASSERT_EQ(md.setUint8(ZVI_TAG_IMAGE_INPUT_NAME, 1), 0);
    const char* name = nullptr;
    EXPECT_EQ(md.getInputName(&name), ZVI_STS_Core_DataTypeMismatch);
    EXPECT_EQ(name, nullptr);

    // Callers read three version numbers: a shorter record is refused.
    const int32_t two[] = {3, 1};
    // The generic setter is needed here: it takes a count, while setCompressionVersion is given
    // just the array.
    ASSERT_EQ(md.setSint32Array(ZVI_TAG_IMAGE_COMPRESSION_VERSION, two, 2), 0);
    const int32_t* version = nullptr;
    EXPECT_EQ(md.getCompressionVersion(&version), ZVI_STS_Metadata_UnexpectedValueCount);
    EXPECT_EQ(version, nullptr);

    float gamma = 0;
    // Nothing has stored a gamma in this database, so this is the plain case of an absent tag.
    EXPECT_EQ(md.getCompressionGamma(&gamma), ZVI_STS_Metadata_TagNotFound);

    // The tag still holds the UINT8 record from the start of the test. The text takes its place,
    // and after a single removal nothing is left under the tag.
    ASSERT_EQ(md.setInputName("x"), 0);
    ASSERT_EQ(md.removeInputName(), 0);
    EXPECT_FALSE(db.hasRecordByTag(ZVI_TAG_IMAGE_INPUT_NAME));
    // Removing what is already gone reports success, so callers need not test for the record
    // first.
    EXPECT_EQ(md.removeInputName(), 0);
}

TEST(MetadataDescriptiveTagsTest, PrintDensity) {
    // Unit texts map to numbers without regard to case: "CM" gives 3, "in" 2, "None" 1, and "dpi"
    // gives 0. A missing unit record is a failure, unlike a text such as "dpi", which succeeds
    // with 0.
    const struct {
        const char* label;
        bool xPresent;
        const char* unitText; // null: no unit record
        int32_t status;
        // The expected x shows how far a failing read got. Without a unit the call fails but x has
        // already become 300; without an x density x keeps its starting -1.
        float x;
        int32_t unit;
    } cases[] = {
        {"no unit", true, nullptr, 50503, 300, -7},
        {"cm in capitals", true, "CM", 0, 300, 3},
        {"inch", true, "in", 0, 300, 2},
        {"none", true, "None", 0, 300, 1},
        {"dpi", true, "dpi", 0, 300, 0},
        {"no x density", false, "cm", 50503, -1, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ZVIMetadataDatabase db;
        Writer md(&db);
        if (c.xPresent) {
            ASSERT_EQ(md.setFloat32(ZVI_TAG_IMAGE_PRINT_X_DENSITY, 300), 0);
        }
        ASSERT_EQ(md.setFloat32(ZVI_TAG_IMAGE_PRINT_Y_DENSITY, 300), 0);
        if (c.unitText != nullptr) {
            ASSERT_EQ(md.setString(ZVI_TAG_IMAGE_PRINT_DENSITY_UNIT, c.unitText), 0);
        }
        float x = -1;
        float y = -1;
        // -7 is not among the units the getter yields in the table, so finding it afterwards means
        // that the output was not written.
        int32_t unit = -7;
        EXPECT_EQ(md.getPrintDensity(&x, &y, &unit), c.status);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(unit, c.unit);
    }
}

TEST(MetadataDescriptiveTagsTest, PrintDensityWrittenAndRemoved) {
    ZVIMetadataDatabase db;
    Writer md(&db);
    // The passes reuse one database, so the second and third also show that a new density replaces
    // the earlier records. Unit 3 comes last, which the check after the loop relies on.
    for (int32_t unit : {1, 2, 3}) {
        ASSERT_EQ(md.setPrintDensity(72, 96, unit), 0);
        float x = 0;
        float y = 0;
        int32_t readUnit = 0;
        ASSERT_EQ(md.getPrintDensity(&x, &y, &readUnit), 0);
        EXPECT_EQ(x, 72);
        EXPECT_EQ(y, 96);
        EXPECT_EQ(readUnit, unit);
    }
    // An unknown unit leaves the unit record as it was.
    ASSERT_EQ(md.setPrintDensity(10, 20, 0), 0);
    // The last pass stored unit 3, whose text is "cm". The call with unit 0 reported success and
    // left that text in place.
    const char* unitText = nullptr;
    ASSERT_EQ(md.getString(ZVI_TAG_IMAGE_PRINT_DENSITY_UNIT, &unitText), 0);
    EXPECT_STREQ(unitText, "cm");
    ASSERT_EQ(md.removePrintDensity(), 0);
    // Counting records rather than asking for tags shows that both densities and the unit text are
    // gone together.
    EXPECT_EQ(db.getRecordCount(), 0u);
}

// A density that is no resolution (NaN, an infinity, 0, negative, beyond a
// float) is no print density: the setter stores nothing and keeps the density
// there was, and the getter takes records holding one (written around the
// setter, as a file's own metadata block may) for no density.
TEST(MetadataDescriptiveTagsTest, NoResolutionIsNoPrintDensity) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        // Goes through the setter, which takes doubles; the float below is written straight into a
        // record to test the getter.
        double value;
        // The same as a float record; NaN where a float cannot hold it.
        float record;
    } cases[] = {
        {std::nan(""), std::nanf("")},
        {inf, std::numeric_limits<float>::infinity()},
        {0.0, 0.0F},
        {-72.0, -72.0F},
        {1e300, std::nanf("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ZVIMetadataDatabase db;
        Writer md(&db);
        // One unusable axis is enough to drop the whole density, so each axis is tried with a good
        // value of 72 on the other. The setter still returns 0, which means that success does not
        // prove that anything was stored.
        ASSERT_EQ(md.setPrintDensity(c.value, 72, 2), 0);
        ASSERT_EQ(md.setPrintDensity(72, c.value, 2), 0);
        EXPECT_EQ(db.getRecordCount(), 0u);
        ASSERT_EQ(md.setPrintDensity(300, 150, 3), 0);
        // The refused call passes unit 2 while the stored unit is 3, so the checks below also
        // catch a setter that updates the unit before it looks at the values.
        ASSERT_EQ(md.setPrintDensity(c.value, c.value, 2), 0);
        float x = 0;
        float y = 0;
        int32_t unit = 0;
        ASSERT_EQ(md.getPrintDensity(&x, &y, &unit), 0);
        EXPECT_EQ(x, 300);
        EXPECT_EQ(y, 150);
        EXPECT_EQ(unit, 3);
        // Overwrites just the y record behind the setter's back; the x record of 300 and the unit
        // are still good.
        ASSERT_EQ(md.setFloat32(ZVI_TAG_IMAGE_PRINT_Y_DENSITY, c.record), 0);
        EXPECT_EQ(md.getPrintDensity(&x, &y, &unit), ZVI_STS_Metadata_TagNotFound);
        // Puts a good y back first, so that the following failure can come from x alone.
        ASSERT_EQ(md.setFloat32(ZVI_TAG_IMAGE_PRINT_Y_DENSITY, 150), 0);
        ASSERT_EQ(md.setFloat32(ZVI_TAG_IMAGE_PRINT_X_DENSITY, c.record), 0);
        EXPECT_EQ(md.getPrintDensity(&x, &y, &unit), ZVI_STS_Metadata_TagNotFound);
    }
}

TEST(MetadataDescriptiveTagsTest, StatisticsInThePropertiesDataType) {
    // Mean and deviation are read back as FLOAT64 for every pixel type in the table, whereas
    // minimum and maximum take the type of the bands.
    const double means[] = {100.5, 50};
    const double deviations[] = {3.25, 1};
    const struct {
        const char* label;
        ZVIDataType dataType;
        double minimum;
        double maximum;
        ZVIMetadataValueType rangeType;
        // What the record holds after conversion: 12.7 becomes 12, -5.9 becomes -5, and 300 in a
        // uint8 band is held at 255. For float32 the expectation is double(0.1f), since 0.1
        // rounded to a float is a slightly different number.
        double storedMinimum;
        double storedMaximum;
    } cases[] = {
        {"uint8 truncates", ZVI_DATATYPE_UINT8, 12.7, 250.2, ZVI_MD_UINT8, 12, 250},
        {"sint16 toward zero", ZVI_DATATYPE_SINT16, -5.9, 7.9, ZVI_MD_SINT16, -5, 7},
        {"uint8 out of range held", ZVI_DATATYPE_UINT8, -3, 300, ZVI_MD_UINT8, 0, 255},
        {"uint32", ZVI_DATATYPE_UINT32, 0.5, 4e9, ZVI_MD_UINT32, 0, 4e9},
        {"float32", ZVI_DATATYPE_FLOAT32, 0.1, 0.9, ZVI_MD_FLOAT32, double(0.1f), double(0.9f)},
        {"float64", ZVI_DATATYPE_FLOAT64, 0.1, 0.9, ZVI_MD_FLOAT64, 0.1, 0.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ZVIPixel properties(ZVI_COLORSPACE_MULTISPECTRAL, 2, c.dataType);
        // Both bands get the same value, so the second one can be checked against a single
        // expected number.
        const double minima[] = {c.minimum, c.minimum};
        const double maxima[] = {c.maximum, c.maximum};
        ZVIMetadataDatabase db;
        Writer md(&db);
        ASSERT_EQ(md.setStatistics(properties, means, deviations, minima, maxima), 0);
        const double* stored = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(md.getFloat64Array(ZVI_TAG_IMAGE_STATISTICS_MEAN, &stored, &count), 0);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(stored[0], 100.5);
        ASSERT_EQ(md.getFloat64Array(ZVI_TAG_IMAGE_STATISTICS_STANDARD_DEVIATION, &stored, &count),
                  0);
        EXPECT_EQ(stored[0], 3.25);
        for (auto [tag, expected] :
             {std::pair<int32_t, double>{ZVI_TAG_IMAGE_STATISTICS_MIN, c.storedMinimum},
              {ZVI_TAG_IMAGE_STATISTICS_MAX, c.storedMaximum}}) {
            const ZVIMetadataRecord* record = nullptr;
            ASSERT_EQ(db.getRecordByTag(tag, &record), 0);
            EXPECT_EQ(record->getValueType(), c.rangeType);
            ASSERT_EQ(record->getElementCount(), 2u);
            // Serves as a converter from raw bytes to a number. The record holds two equally sized
            // elements, so half its data size is the offset of the second: for SINT16 that is 4 /
            // 2 = 2 bytes.
            ZVIPixel asPixel(ZVI_COLORSPACE_MULTISPECTRAL, 2, c.dataType);
            asPixel.setSampleValue(
                1, static_cast<const uint8_t*>(record->getArrayData(nullptr, nullptr)) +
                       record->getDataSize() / 2);
            EXPECT_EQ(asPixel.getSample(1).getValueAsDouble(), expected);
        }
    }

    // Bands of different types have no single value type.
    ZVISample samples[] = {ZVISample(0, ZVI_SAMPLECOLOR_UNDEFINED, ZVI_DATATYPE_UINT8),
                           ZVISample(1, ZVI_SAMPLECOLOR_UNDEFINED, ZVI_DATATYPE_UINT16)};
    const ZVIPixel mixed(samples, 2, ZVI_COLORSPACE_MULTISPECTRAL);
    ZVIMetadataDatabase db;
    Writer md(&db);
    const double values[] = {1, 2};
    EXPECT_EQ(md.setStatistics(mixed, values, values, values, values),
              ZVI_STS_Core_UnsupportedDataType);
    // The call failed, yet the mean is stored while the minimum is not. A failing setStatistics
    // does not undo what it has already written.
    EXPECT_TRUE(db.hasRecordByTag(ZVI_TAG_IMAGE_STATISTICS_MEAN));
    EXPECT_FALSE(db.hasRecordByTag(ZVI_TAG_IMAGE_STATISTICS_MIN));
}

} // namespace
} // namespace Zenvarlabs
