/*
 * Builds single metadata records and checks what they report about shape, size, tag and value. The
 * constructor arguments (tag, value type, data pointer, dimensions) decide everything that
 * follows: the shape queries say which getters hand out data, and the element count times the
 * element size gives the data size. Further tests cover construction that must throw, copies that
 * must outlive their source, and the conversion to a 32-bit integer. No database is involved, so a
 * failure here points at the record or at the tag lookups it uses.
 */
#include "metadata/ZVIMetadataRecord.h"
#include "metadata/ZVIMetadataStatus.h"
#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace Zenvarlabs {
namespace {

// The shape queries overlap: a scalar is also a vector of one element, and each shape listed here
// is also an array. A 3 x 256 table is neither scalar nor vector, so only getArrayData hands out
// its values.
TEST(MetadataRecordTest, ShapesAndTheirQueries) {
    const uint32_t value = 7;
    const std::vector<uint32_t> table(768, 3);
    const uint32_t tableDims[] = {3, 256};
    const uint32_t emptyDims[] = {0};
    const uint32_t emptyMatrixDims[] = {4, 0};

    // elementCount is the product of the dimensions and dataSize is that times the element size: 3
    // x 256 UINT32 values are 768 elements and 768 * 4 = 3072 bytes.
    struct Case {
        const char* label;
        ZVIMetadataRecord record;
        bool scalar;
        bool vector;
        uint32_t elementCount;
        uint32_t dataSize;
    };
    const Case cases[] = {
        {"scalar", ZVIMetadataRecord("TEST::TestScalar", ZVI_MD_UINT32, &value), true, true, 1, 4},
        {"vector of 1", ZVIMetadataRecord("TEST::TestVector", ZVI_MD_UINT32, &value, 1u), true,
         true, 1, 4},
        {"3 x 256", ZVIMetadataRecord("TEST::TestArray", ZVI_MD_UINT32, table.data(), 2, tableDims),
         false, false, 768, 3072},
        {"no dimensions",
         ZVIMetadataRecord("TEST::TestArray", ZVI_MD_UINT32, table.data(), 0, nullptr), true, true,
         1, 4},
        // A dimension of 0 holds nothing and counts no element.
        {"dimension 0", ZVIMetadataRecord("TEST::TestArray", ZVI_MD_UINT32, nullptr, 1, emptyDims),
         false, true, 0, 0},
        {"4 x 0", ZVIMetadataRecord("TEST::TestArray", ZVI_MD_FLOAT64, nullptr, 2, emptyMatrixDims),
         false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ZVIMetadataRecord& r = c.record;
        EXPECT_EQ(r.isScalar(), c.scalar);
        EXPECT_EQ(r.isVector(), c.vector);
        EXPECT_TRUE(r.isArray());
        EXPECT_EQ(r.getElementCount(), c.elementCount);
        EXPECT_EQ(r.getDataSize(), c.dataSize);
        EXPECT_EQ(r.getScalarData() != nullptr, c.scalar);
        // The odd start value shows whether getVectorData wrote to count. For a shape that is no
        // vector it must return null and leave count as it was.
        uint32_t count = 12345;
        const void* vectorData = r.getVectorData(&count);
        if (c.vector) {
            EXPECT_EQ(count, r.getDims()[0]);
            // A vector of dimension 0 is still a vector: count becomes 0 and the pointer is null,
            // so a null result alone does not mean the shape was refused.
            EXPECT_EQ(vectorData != nullptr, c.elementCount > 0);
        } else {
            EXPECT_EQ(vectorData, nullptr);
            EXPECT_EQ(count, 12345u);
        }
        uint32_t numDims = 0;
        const uint32_t* dims = nullptr;
        const void* data = r.getArrayData(&numDims, &dims);
        EXPECT_EQ(numDims, r.getNumDims());
        // This compares pointers, not contents: the caller must get the record's own dimension
        // list and not a copy of it.
        EXPECT_EQ(dims, r.getDims());
        EXPECT_EQ(data != nullptr, c.dataSize > 0);
    }
}

TEST(MetadataRecordTest, ArrayKeepsShapeAndValues) {
    std::vector<uint32_t> values(768);
    for (uint32_t i = 0; i < values.size(); ++i) {
        // Distinct values make a shifted or repeated element show up in the byte comparison below.
        values[i] = i * 7;
    }
    const uint32_t dims[] = {3, 256};
    const ZVIMetadataRecord record("TEST::TestArray", ZVI_MD_UINT32, values.data(), 2, dims);
    uint32_t numDims = 0;
    const uint32_t* outDims = nullptr;
    const auto* data = static_cast<const uint32_t*>(record.getArrayData(&numDims, &outDims));
    ASSERT_EQ(numDims, 2u);
    EXPECT_EQ(outDims[0], 3u);
    EXPECT_EQ(outDims[1], 256u);
    EXPECT_EQ(std::memcmp(data, values.data(), 768 * 4), 0);
}

// With no dimensions the record is a scalar, so of the five doubles passed in just the first is
// taken: 8 bytes holding 1.5.
TEST(MetadataRecordTest, ZeroDimensionsKeepOnlyTheFirstValue) {
    const double values[] = {1.5, 2.5, 3.5, 4.5, 5.5};
    const ZVIMetadataRecord record("TEST::TestScalar", ZVI_MD_FLOAT64, values, 0, nullptr);
    ASSERT_TRUE(record.isScalar());
    EXPECT_EQ(record.getDataSize(), 8u);
    EXPECT_EQ(*static_cast<const double*>(record.getScalarData()), 1.5);
}

TEST(MetadataRecordTest, TypesWithoutElementsHoldNoData) {
    const uint8_t bytes[16] = {1, 2, 3};
    // None of these numbers is a value type with an element size; 7 and 8 lie in the gap between
    // the integer and the floating point types. The dimension is kept all the same, so the element
    // count stays 4 while the data size is 0.
    for (int32_t type : {7, 8, 0, 99}) {
        SCOPED_TRACE(type);
        const ZVIMetadataRecord record("TEST::TestVector", static_cast<ZVIMetadataValueType>(type),
                                       bytes, 4u);
        EXPECT_EQ(record.getDataSize(), 0u);
        EXPECT_EQ(record.getArrayData(nullptr, nullptr), nullptr);
        EXPECT_EQ(record.getElementCount(), 4u);
        // Elements count nothing: 4 for the dimension, the name and 9.
        EXPECT_EQ(record.getSerializedSize(), 4u + 16u + 9u);
    }
}

// The size is the data bytes, 4 for each dimension, the name without its terminator, and 9. An
// ASCII element counts its characters plus a terminator, not its pointer. The ASCII scalar gives 4
// for "abc", 4 for its one dimension, 14 for the name and 9, which makes 31.
TEST(MetadataRecordTest, SerializedSize) {
    const char* keywords = "abc";
    const char* texts[] = {"a", "", "hello"};
    const int16_t shorts[] = {1, 2, 3};
    const uint32_t dims[] = {1, 3};
    const struct {
        const char* label;
        ZVIMetadataRecord record;
        uint32_t size;
    } cases[] = {
        {"ASCII scalar", ZVIMetadataRecord("USER::KEYWORDS", ZVI_MD_ASCII, &keywords), 31},
        {"ASCII vector", ZVIMetadataRecord("USER::KEYWORDS", ZVI_MD_ASCII, texts, 3u),
         2 + 1 + 6 + 4 + 14 + 9},
        {"SINT16 1 x 3", ZVIMetadataRecord("X", ZVI_MD_SINT16, shorts, 2, dims), 6 + 8 + 1 + 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.record.getSerializedSize(), c.size) << c.label;
    }
}

// A name without a number of its own yields 1, as the empty name does, so 1 does not identify a
// tag. IMG:: and IMAGE:: names that end alike are separate tags with separate numbers.
TEST(MetadataRecordTest, TagNumbersAndNamesFromTheTable) {
    const uint8_t v = 1;
    const struct {
        const char* name;
        int32_t number;
    } cases[] = {
        {"IMAGE::WIDTH", 113},
        {"IMAGE::INPUT_COMPRESSION_FORMAT", 1},
        {"(invalid)", 0},
        {"", 1},
        {"IMG::STATISTICS:MEAN", 412},
        {"IMAGE::STATISTICS:MEAN", 902},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZVIMetadataRecord(c.name, ZVI_MD_UINT8, &v).getTagNumber(), c.number) << c.name;
    }
    const ZVIMetadataRecord byNumber(ZVI_TAG_IMAGE_HEIGHT, ZVI_MD_UINT8, &v);
    EXPECT_STREQ(byNumber.getTagName(), "IMAGE::HEIGHT");
    EXPECT_EQ(byNumber.getTagNumber(), 114);
}

TEST(MetadataRecordTest, NumberWithoutRowIsRefused) {
    const uint8_t v = 1;
    try {
        ZVIMetadataRecord record(static_cast<ZVIMetadataTag>(136), ZVI_MD_UINT8, &v);
        // Reached only if the constructor returns. Without this line the test would pass when
        // nothing is thrown.
        FAIL() << "built a record for a number without a name";
    } catch (const ZVUtilException& e) {
        EXPECT_EQ(e.getCode(), ZVI_STS_Metadata_TagNotFound);
    }
}

TEST(MetadataRecordTest, ShapesTooLargeForMemoryAreRefusedBeforeAllocating) {
    const uint8_t v = 1;
    // Both shapes come to exactly 2^32 bytes: 65536 * 65536 * 1, and 0x20000000 * 8. In 32-bit
    // arithmetic either product wraps to 0, so the size check has to be done in a wider type.
    const uint32_t dims[] = {65536, 65536};
    const uint32_t doubles[] = {0x20000000};
    const struct {
        ZVIMetadataValueType type;
        uint32_t numDims;
        const uint32_t* dims;
    } cases[] = {{ZVI_MD_UINT8, 2, dims}, {ZVI_MD_FLOAT64, 1, doubles}};
    for (const auto& c : cases) {
        try {
            // Just one byte lies behind the data pointer, so the refusal must come before any
            // value is read.
            ZVIMetadataRecord record("TEST::TestArray", c.type, &v, c.numDims, c.dims);
            FAIL() << "built a record of more than 4 GiB";
        } catch (const ZVUtilException& e) {
            EXPECT_EQ(e.getCode(), 8);
        }
    }
}

TEST(MetadataRecordTest, CopiesShareNothing) {
    const char* texts[] = {"first", "second"};
    const float floats[] = {1.0f, 2.0f, 3.0f};
    auto text = std::make_unique<ZVIMetadataRecord>("USER::KEYWORDS", ZVI_MD_ASCII, texts, 2u);
    auto numbers =
        std::make_unique<ZVIMetadataRecord>("TEST::TestVector", ZVI_MD_FLOAT32, floats, 3u);
    const ZVIMetadataRecord textCopy(*text);
    // The target starts with another name, type and shape, so the assignment has to replace all of
    // them and not just the values.
    ZVIMetadataRecord numberCopy("X", ZVI_MD_UINT8, floats);
    numberCopy = *numbers;
    // The sources are destroyed before the copies are read. A copy that still pointed into them
    // would read freed memory, and for ASCII that includes each text as well as the list of
    // pointers.
    text.reset();
    numbers.reset();

    uint32_t count = 0;
    const auto* copiedTexts = static_cast<const char* const*>(textCopy.getVectorData(&count));
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(copiedTexts[0], "first");
    EXPECT_STREQ(copiedTexts[1], "second");
    EXPECT_STREQ(textCopy.getTagName(), "USER::KEYWORDS");

    const auto* copiedFloats = static_cast<const float*>(numberCopy.getVectorData(&count));
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(numberCopy.getValueType(), ZVI_MD_FLOAT32);
    EXPECT_STREQ(numberCopy.getTagName(), "TEST::TestVector");
    EXPECT_EQ(copiedFloats[2], 3.0f);
}

TEST(MetadataRecordTest, TextsAreCopiedNotReferenced) {
    char buffer[] = "original";
    const char* texts[] = {buffer, nullptr};
    const ZVIMetadataRecord record("USER::COMMENTS", ZVI_MD_ASCII, texts, 2u);
    buffer[0] = 'X';
    const auto* stored = static_cast<const char* const*>(record.getVectorData(nullptr));
    EXPECT_STREQ(stored[0], "original");
    EXPECT_STREQ(stored[1], ""); // a missing text is stored empty
    EXPECT_NE(stored[0], buffer);
}

// Integers keep their bits in the signed 32-bit result, so the UINT32 maximum 4294967295 comes out
// as -1. Floats and texts are refused with 50021, even a text such as "12", and more than one
// element gives 50029.
TEST(MetadataRecordTest, IntValueWidensEveryIntegerTypeAndChecksShapeFirst) {
    const uint32_t big = 4294967295u;
    const int8_t negative = -5;
    const uint8_t twoBytes[] = {1, 2};
    const uint16_t u16 = 65535;
    const int16_t s16 = -32768;
    const float f = 1.0f;
    const double twoDoubles[] = {1.0, 2.0};
    const char* text = "12";
    const struct {
        const char* label;
        ZVIMetadataRecord record;
        int32_t status;
        int32_t value;
    } cases[] = {
        {"UINT32 max", ZVIMetadataRecord("A", ZVI_MD_UINT32, &big), 0, -1},
        {"SINT8", ZVIMetadataRecord("A", ZVI_MD_SINT8, &negative), 0, -5},
        {"UINT8", ZVIMetadataRecord("A", ZVI_MD_UINT8, twoBytes), 0, 1},
        {"UINT16", ZVIMetadataRecord("A", ZVI_MD_UINT16, &u16), 0, 65535},
        {"SINT16", ZVIMetadataRecord("A", ZVI_MD_SINT16, &s16), 0, -32768},
        {"FLOAT32", ZVIMetadataRecord("A", ZVI_MD_FLOAT32, &f), 50021, 99},
        {"ASCII", ZVIMetadataRecord("A", ZVI_MD_ASCII, &text), 50021, 99},
        {"UINT8 of two", ZVIMetadataRecord("A", ZVI_MD_UINT8, twoBytes, 2u), 50029, 99},
        // Shape before type: a float vector reports the shape.
        {"FLOAT64 of two", ZVIMetadataRecord("A", ZVI_MD_FLOAT64, twoDoubles, 2u), 50029, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // 99 must survive a refused conversion: getIntValue writes its output only on success.
        int32_t value = 99;
        EXPECT_EQ(c.record.getIntValue(&value), c.status);
        EXPECT_EQ(value, c.value);
        // A refusal also leaves its status in the status data, where zvStatusDataGetCode must find
        // the same code that was returned.
        if (c.status != 0) {
            int32_t code = 0;
            ASSERT_EQ(zvStatusDataGetCode(&code), 0);
            EXPECT_EQ(code, c.status);
        }
    }
}

} // namespace
} // namespace Zenvarlabs
