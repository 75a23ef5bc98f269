/*
 * Checks the typed getters and setters that sit on top of a metadata database. A typed suite runs
 * the same body for eight element types, using a table of member pointers to reach the functions
 * of the current type, and plain tests cover the order of checks, replacement and string
 * ownership. The accessors work on the database they are given by address, so a value set by
 * number can be read by name and also seen directly in the database. The statuses expected
 * throughout are 50021 for a wrong type, 50029 for a wrong shape and 50503 for an absent record.
 */
#include "core/ZVIMetadataAccessor.h"
#include "metadata/ZVIMetadataStatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

using Reader = ZVIMetadataAccessor;
using Writer = ZVIMetadataWriteAccessor;

// The named members of one element type, so each can be shown to check
// exactly its own value type.
template <typename T>
struct Family;

// Token pasting builds the member names: with uint8_t and Uint8, get becomes &Reader::getUint8 and
// setArrayNamed becomes &Writer::setUint8ArrayNamed. A type paired with the wrong name would test
// another type's functions. The body ends without a semicolon, which each use supplies.
#define ZV_FAMILY(Type, Name)                                                                      \
    template <>                                                                                    \
    struct Family<Type> {                                                                          \
        static constexpr auto get = &Reader::get##Name;                                            \
        static constexpr auto getNamed = &Reader::get##Name##Named;                                \
        static constexpr auto getArray = &Reader::get##Name##Array;                                \
        static constexpr auto getArrayNamed = &Reader::get##Name##ArrayNamed;                      \
        static constexpr auto set = &Writer::set##Name;                                            \
        static constexpr auto setNamed = &Writer::set##Name##Named;                                \
        static constexpr auto setArray = &Writer::set##Name##Array;                                \
        static constexpr auto setArrayNamed = &Writer::set##Name##ArrayNamed;                      \
    }
ZV_FAMILY(uint8_t, Uint8);
ZV_FAMILY(int8_t, Sint8);
ZV_FAMILY(uint16_t, Uint16);
ZV_FAMILY(int16_t, Sint16);
ZV_FAMILY(uint32_t, Uint32);
ZV_FAMILY(int32_t, Sint32);
ZV_FAMILY(float, Float32);
ZV_FAMILY(double, Float64);
#undef ZV_FAMILY

template <typename T>
class MetadataTypedFamilyTest : public testing::Test {};
using ElementTypes =
    testing::Types<uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, float, double>;
// The test body is instantiated once per listed type, so a type added here also needs its own
// Family specialization.
TYPED_TEST_SUITE(MetadataTypedFamilyTest, ElementTypes);

TYPED_TEST(MetadataTypedFamilyTest, EachMemberStoresAndChecksItsOwnType) {
    using T = TypeParam;
    using F = Family<T>;
    ZVIMetadataDatabase db;
    Writer writer(&db);
    // The values stay within the range of int8_t, the narrowest type, so they survive conversion
    // to each element type unchanged.
    const T values[] = {T(1), T(100), T(7)};

    // Scalars by number and by name.
    ASSERT_EQ((writer.*F::set)(ZVI_TAG_TEST_TestScalar, T(42)), 0);
    // The parentheses around writer.*F::setNamed are required, because a call binds more tightly
    // than the member pointer operator.
    ASSERT_EQ((writer.*F::setNamed)("USER::Scalar", T(43)), 0);
    T value{};
    // The value was set by number and is read by name here, which shows that both routes lead to
    // one record.
    ASSERT_EQ((writer.*F::getNamed)("TEST::TestScalar", &value), 0);
    EXPECT_EQ(value, T(42));
    ASSERT_EQ((writer.*F::get)(ZVI_TAG_TEST_TestScalar, &value), 0);
    EXPECT_EQ(value, T(42));
    ASSERT_EQ((writer.*F::getNamed)("USER::Scalar", &value), 0);
    EXPECT_EQ(value, T(43));

    // Vectors by number and by name, read back from the database's copy.
    ASSERT_EQ((writer.*F::setArray)(ZVI_TAG_TEST_TestVector, values, 3), 0);
    ASSERT_EQ((writer.*F::setArrayNamed)("USER::Vector", values, 2), 0);
    const T* out = nullptr;
    uint32_t count = 0;
    ASSERT_EQ((writer.*F::getArrayNamed)("TEST::TestVector", &out, &count), 0);
    ASSERT_EQ(count, 3u);
    // A different address with equal bytes shows that the setter copied the array and that the
    // getter points at stored data, not at the caller's.
    EXPECT_NE(out, values);
    EXPECT_EQ(std::memcmp(out, values, sizeof(values)), 0);
    ASSERT_EQ((writer.*F::getArray)(ZVI_TAG_TEST_TestVector, &out, &count), 0);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ((writer.*F::getArray)(0 + ZVI_TAG_TEST_TestScalar, &out, &count), 0);
    EXPECT_EQ(count, 1u); // a scalar is a vector of one

    const ZVIMetadataRecord* record = nullptr;
    ASSERT_EQ(db.getRecord("USER::Vector", &record), 0);
    EXPECT_EQ(record->getValueType(), ZVIMetadataValueTraits<T>::kValueType);
    // The named setter was given 2 of the 3 values, so the record must keep the count it was
    // passed and not the size of the source array.
    EXPECT_EQ(record->getElementCount(), 2u);

    // A record of any other type is a mismatch for every member.
    for (ZVIMetadataValueType other :
         {ZVI_MD_UINT8, ZVI_MD_SINT8, ZVI_MD_UINT16, ZVI_MD_SINT16, ZVI_MD_UINT32, ZVI_MD_SINT32,
          ZVI_MD_FLOAT32, ZVI_MD_FLOAT64}) {
        if (other == ZVIMetadataValueTraits<T>::kValueType) {
            continue;
        }
        // Eight zero bytes are enough for one element of any type in the list, including FLOAT64.
        const uint64_t zeros = 0;
        // Absent on the first round; the add below fails if it stayed.
        (void)db.removeRecord("TEST::TestArray");
        ASSERT_EQ(db.add(ZVIMetadataRecord("TEST::TestArray", other, &zeros)), 0);
        // The outputs are set to known values before the failing calls. The checks after them show
        // that a mismatch leaves all three untouched.
        value = T(5);
        out = nullptr;
        count = 77;
        EXPECT_EQ((writer.*F::get)(ZVI_TAG_TEST_TestArray, &value), 50021);
        EXPECT_EQ((writer.*F::getNamed)("TEST::TestArray", &value), 50021);
        EXPECT_EQ((writer.*F::getArray)(ZVI_TAG_TEST_TestArray, &out, &count), 50021);
        EXPECT_EQ((writer.*F::getArrayNamed)("TEST::TestArray", &out, &count), 50021);
        EXPECT_EQ(value, T(5));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(count, 77u);
    }
}

// The six records cover the shapes the tests need: a record given no count is a scalar, one given
// a count is a vector, and one given a number of dimensions with their sizes is an array.
// IMAGE::WIDTH is added first, which the replacement test depends on when it looks for that record
// at the end.
ZVIMetadataDatabase makeShapesDatabase() {
    ZVIMetadataDatabase db;
    const uint32_t u32 = 640;
    const double twoDoubles[] = {1.0, 2.0};
    const double fourDoubles[] = {1, 2, 3, 4};
    const uint32_t twoByTwo[] = {2, 2};
    const uint8_t twoBytes[] = {3, 4};
    // 768 is 3 x 256, so the data matches the two dimensions below.
    const std::vector<double> lut(768, 0.5);
    const uint32_t lutDims[] = {3, 256};
    const double one = 1.0;
    EXPECT_EQ(db.add(ZVIMetadataRecord("IMAGE::WIDTH", ZVI_MD_UINT32, &u32)), 0);
    EXPECT_EQ(db.add(ZVIMetadataRecord("V2", ZVI_MD_FLOAT64, twoDoubles, 2u)), 0);
    EXPECT_EQ(db.add(ZVIMetadataRecord("A22", ZVI_MD_FLOAT64, fourDoubles, 2, twoByTwo)), 0);
    EXPECT_EQ(db.add(ZVIMetadataRecord("B2", ZVI_MD_UINT8, twoBytes, 2u)), 0);
    EXPECT_EQ(db.add(ZVIMetadataRecord("A3x256", ZVI_MD_FLOAT64, lut.data(), 2, lutDims)), 0);
    EXPECT_EQ(db.add(ZVIMetadataRecord("S1", ZVI_MD_FLOAT64, &one)), 0);
    return db;
}

TEST(MetadataAccessorTest, StatusOrderOfTypeShapeAndPresence) {
    const ZVIMetadataDatabase db = makeShapesDatabase();
    // Both the database and the reader are const, so the getters have to work without write
    // access.
    const Reader reader(&db);
    uint16_t u16 = 9;
    uint32_t u32 = 9;
    double f64 = 9;
    float f32 = 9;
    int32_t i32 = 9;
    const double* doubles = nullptr;
    uint32_t count = 0;
    const char* text = nullptr;
    // Each call is wrapped in a lambda, so building the table runs nothing. The lambdas capture by
    // reference, and their results land in the variables above once the loop calls them.
    const struct {
        const char* label;
        std::function<int32_t()> call;
        int32_t status;
    } cases[] = {
        {"UINT16 of a UINT32", [&] { return reader.getUint16(ZVI_TAG_IMAGE_WIDTH, &u16); }, 50021},
        {"UINT32 of a UINT32", [&] { return reader.getUint32(ZVI_TAG_IMAGE_WIDTH, &u32); }, 0},
        {"scalar of a vector", [&] { return reader.getFloat64Named("V2", &f64); }, 50029},
        {"vector of a vector", [&] { return reader.getFloat64ArrayNamed("V2", &doubles, &count); },
         0},
        {"vector of a scalar", [&] { return reader.getFloat64ArrayNamed("S1", &doubles, &count); },
         0},
        {"vector of 3 x 256",
         [&] { return reader.getFloat64ArrayNamed("A3x256", &doubles, &count); }, 50029},
        // Type before shape for the typed getters ...
        {"FLOAT32 of a 2 x 2 FLOAT64", [&] { return reader.getFloat32Named("A22", &f32); }, 50021},
        // ... shape before type for the integer getter.
        {"int of two UINT8", [&] { return reader.getIntNamed("B2", &i32); }, 50029},
        {"int of a UINT32", [&] { return reader.getInt(ZVI_TAG_IMAGE_WIDTH, &i32); }, 0},
        {"int of a FLOAT64 scalar", [&] { return reader.getIntNamed("S1", &i32); }, 50021},
        {"absent by number", [&] { return reader.getUint32(ZVI_TAG_IMAGE_HEIGHT, &u32); }, 50503},
        {"absent by name", [&] { return reader.getUint32Named("IMAGE::HEIGHT", &u32); }, 50503},
        {"int absent", [&] { return reader.getIntNamed("nothing", &i32); }, 50503},
        {"number without a row", [&] { return reader.getString(136, &text); }, 50503},
        {"string of a UINT32", [&] { return reader.getString(ZVI_TAG_IMAGE_WIDTH, &text); }, 50021},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.status) << c.label;
    }
    // These three outputs are passed only to calls that fail. The others are left out here because
    // a successful case writes to them or because they are not checked.
    EXPECT_EQ(u16, 9); // failed getters leave their outputs alone
    EXPECT_EQ(f32, 9.0f);
    EXPECT_EQ(text, nullptr);
}

TEST(MetadataAccessorTest, SetterReplacesTypeShapeAndPosition) {
    ZVIMetadataDatabase db = makeShapesDatabase();
    Writer writer(&db);
    // The record was a UINT32 and becomes a UINT16. A typed setter replaces the type along with
    // the value instead of reporting a mismatch.
    ASSERT_EQ(writer.setUint16(ZVI_TAG_IMAGE_WIDTH, 640), 0);
    ASSERT_EQ(db.getRecordCount(), 6u);
    const ZVIMetadataRecord* last = nullptr;
    // The record was first of six and is now last, while the count is unchanged: the old one is
    // removed and the new one appended. An index kept from before a set may therefore point at
    // another record.
    ASSERT_EQ(db.getRecordByIndex(5, &last), 0);
    EXPECT_STREQ(last->getTagName(), "IMAGE::WIDTH");
    EXPECT_EQ(last->getValueType(), ZVI_MD_UINT16);
    uint16_t width = 0;
    EXPECT_EQ(writer.getUint16Named("IMAGE::WIDTH", &width), 0);
    EXPECT_EQ(width, 640);

    // A named and a numbered setter address the same record.
    ASSERT_EQ(writer.setFloat64Named("IMAGE::WIDTH", 2.5), 0);
    double asDouble = 0;
    EXPECT_EQ(writer.getFloat64(ZVI_TAG_IMAGE_WIDTH, &asDouble), 0);
    EXPECT_EQ(asDouble, 2.5);
    EXPECT_EQ(db.getRecordCount(), 6u);

    // 136 has no tag row, so the setter has no name to store under. It reports this and adds
    // nothing.
    EXPECT_EQ(writer.setUint8(136, 1), ZVI_STS_Metadata_TagNotFound);
    EXPECT_EQ(db.getRecordCount(), 6u);
}

TEST(MetadataAccessorTest, StringsAreCopiesOwnedByTheDatabase) {
    ZVIMetadataDatabase db;
    Writer writer(&db);
    std::string keywords = "river, delta";
    ASSERT_EQ(writer.setStringNamed("USER::KEYWORDS", keywords.c_str()), 0);
    // Changing the caller's buffer after the set must not alter what the database holds.
    keywords[0] = 'X';
    const char* stored = nullptr;
    ASSERT_EQ(writer.getStringNamed("USER::KEYWORDS", &stored), 0);
    EXPECT_STREQ(stored, "river, delta");
    EXPECT_NE(stored, keywords.c_str());
    const char* byNumber = nullptr;
    ASSERT_EQ(writer.getString(ZVI_TAG_USER_KEYWORDS, &byNumber), 0);
    // Both getters return the same address, so reading hands out the stored string itself and not
    // a fresh copy.
    EXPECT_EQ(byNumber, stored);

    // A null string is accepted and stored as an empty one, so the getter succeeds and returns ""
    // instead of a null pointer.
    ASSERT_EQ(writer.setString(ZVI_TAG_USER_COMMENTS, nullptr), 0);
    ASSERT_EQ(writer.getString(ZVI_TAG_USER_COMMENTS, &stored), 0);
    EXPECT_STREQ(stored, "");
}

} // namespace
} // namespace Zenvarlabs
