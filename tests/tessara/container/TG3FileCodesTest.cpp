/*
 * Checks the conversions between the numeric codes stored in a TG3 file and the values used in
 * memory, for color spaces and data types, and the test for whether a quantized range fits. The
 * first two tests walk a literal table and run the lookups in both directions, so a code that is
 * read correctly but written back differently fails. Unknown codes have to come back as 0. The
 * tests share no state and can run in any order.
 */
#include "tessara/common/TG3FileCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Zenvarlabs;

namespace {

TEST(TG3FileCodes, ColorSpaceTable) {
    struct Row {
        int32_t code;
        int32_t colorSpace;
        int32_t bands;
    };
    // From 64 up the codes repeat the plain ones with an alpha band added: 65 = 64 + 1 gives
    // 0x0101 + 0x10000 with 2 bands, and 129 = 128 + 1 gives 0x0101 + 0x30000, also with 2 bands.
    const Row rows[] = {
        {1, 0x0101, 1},    {5, 0xFF01, 1},    {8, 0x0303, 3},    {9, 0x0403, 4},
        {10, 0x0301, 3},   {11, 0x0402, 4},   {12, 0x0401, 4},   {65, 0x10101, 2},
        {69, 0x1FF01, 2},  {72, 0x10303, 4},  {73, 0x10403, 5},  {74, 0x10301, 4},
        {75, 0x10402, 5},  {76, 0x10401, 5},  {129, 0x30101, 2}, {133, 0x3FF01, 2},
        {136, 0x30303, 4}, {137, 0x30403, 5}, {138, 0x30301, 4}, {139, 0x30402, 5},
        {140, 0x30401, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(zvTG3ColorSpaceFromCode(row.code), row.colorSpace);
        EXPECT_EQ(zvTG3ColorSpaceToCode(row.colorSpace), row.code);
        EXPECT_EQ(zvTG3ColorSpaceBandCount(row.code), row.bands);
        EXPECT_EQ(zvTG3ColorSpaceHasAlpha(row.code), row.code >= 64);
    }
    // The old spelling of YIQ with alpha is read, never written.
    EXPECT_EQ(zvTG3ColorSpaceFromCode(4), 0x10303);
    EXPECT_EQ(zvTG3ColorSpaceBandCount(4), 4);
    for (int32_t code : {0, 2, 3, 6, 7, 13, 64, 77, 128, 141, 255}) {
        EXPECT_EQ(zvTG3ColorSpaceFromCode(code), 0) << code;
        EXPECT_EQ(zvTG3ColorSpaceBandCount(code), 0) << code;
    }
    EXPECT_EQ(zvTG3ColorSpaceToCode(0x0102), 0);
}

TEST(TG3FileCodes, DataTypeTable) {
    struct Row {
        int32_t code;
        int32_t dataType;
        int32_t bits;
        int32_t bytes;
        int32_t legacy;
        bool isSigned;
    };
    // A 0 in the dataType or legacy column means there is no counterpart, not that the code is
    // invalid. Codes 1 to 4 have a size but neither counterpart, while 11, 12 and 14 have a legacy
    // value but no data type. Only rows 0 and 15 are unknown codes, with size 0.
    const Row rows[] = {
        {1, 0, 8, 1, 0, false},   {2, 0, 16, 2, 0, false},   {3, 0, 24, 3, 0, false},
        {4, 0, 32, 4, 0, false},  {5, 1, 8, 1, 8, false},    {6, 2, 8, 1, 7, true},
        {7, 3, 16, 2, 16, false}, {8, 4, 16, 2, 15, true},   {9, 5, 32, 4, 32, false},
        {10, 6, 32, 4, 31, true}, {11, 0, 64, 8, 64, false}, {12, 0, 64, 8, 63, true},
        {13, 7, 32, 4, 24, true}, {14, 0, 64, 8, 48, true},  {0, 0, 0, 0, 0, false},
        {15, 0, 0, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(zvTG3DataTypeFromCode(row.code), row.dataType);
        EXPECT_EQ(zvTG3DataTypeBits(row.code), row.bits);
        EXPECT_EQ(zvTG3DataTypeBytes(row.code), row.bytes);
        EXPECT_EQ(zvTG3DataTypeToLegacy(row.code), row.legacy);
        EXPECT_EQ(zvTG3DataTypeIsSigned(row.code), row.isSigned);
        if (row.legacy != 0) {
            EXPECT_EQ(zvTG3DataTypeFromLegacy(row.legacy), row.code);
            // Only the low byte of a legacy value counts.
            EXPECT_EQ(zvTG3DataTypeFromLegacy(row.legacy | 0x100), row.code);
        }
    }
    // Indexed by data type minus 1, so type 7 has to give code 13, the reverse of the table above.
    const int32_t codes[] = {5, 6, 7, 8, 9, 10, 13};
    for (int32_t type = 1; type <= 7; ++type) {
        EXPECT_EQ(zvTG3DataTypeToCode(type), codes[type - 1]);
    }
    EXPECT_EQ(zvTG3DataTypeToCode(8), 0) << "float64 has no code";
    EXPECT_EQ(zvTG3DataTypeFromLegacy(0), 0);
    EXPECT_EQ(zvTG3DataTypeFromLegacy(9), 0);
}

TEST(TG3FileCodes, QuantizationFits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float step;
        float minimum;
        float maximum;
        bool flag;
        bool fits;
    };
    // The bits for the step count plus the head room may reach 32 but not pass it: 3.0e8 steps
    // need 29 bits, and 29 + 4 = 33 is refused. The NaN rows matter because every ordered
    // comparison with NaN is false, so a plain "maximum < minimum" check would let them through.
    const Case cases[] = {
        {0.001f, 0.0f, 1000.0f, false, true}, // 10^6 steps: 20 bits + 4
        {0.001f, 0.0f, 1.0e9f, false, false}, // 10^12 steps: 40 bits
        {1.0f, 0.0f, 1.0e8f, false, true},    // 27 bits + 4
        {1.0f, 0.0f, 1.0e8f, true, false},    // 27 bits + 6 of head room
        {1.0f, 0.0f, 2.0e8f, false, true},    // 28 bits + 4: exactly 32
        {1.0f, 0.0f, 3.0e8f, false, false},   // 29 bits
        {0.5f, 3.0f, 3.0f, false, true},      // one value: no bits, never the int32 minimum
        {0.5f, 3.0f, 3.0f, true, true},
        {1.0f, 2.0f, 1.0f, false, false}, // maximum below minimum
        {1.0f, nan, 1.0f, false, false},
        {1.0f, 0.0f, nan, false, false},
        {0.0f, 0.0f, 1.0f, false, false}, // no step
        {-1.0f, 0.0f, 1.0f, false, false},
        {nan, 0.0f, 1.0f, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zvTG3QuantizationFits(c.step, c.minimum, c.maximum, c.flag), c.fits)
            << c.step << " " << c.minimum << " " << c.maximum << " " << c.flag;
    }
}

} // namespace
