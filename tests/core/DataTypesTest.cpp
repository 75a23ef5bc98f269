/*
 * Pins down the helper functions for sample types, color spaces, window and level, and
 * power-of-two magnifications. Most tests walk a table of inputs and expected results, with a
 * trace naming the row so that a failure can be found. The magnification tests share one
 * convention: level n stands for magnification 2^-n, so positive levels shrink and negative ones
 * enlarge. Expected values are mostly compared exactly, which works because the chosen doubles are
 * powers of two or other values the arithmetic keeps exact.
 */
#include "core/ZVIDataTypes.h"

#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Zenvarlabs;

namespace {

// The type is a plain integer so that the table can also hold codes with no data type behind them,
// such as 9 and -1.
struct DataTypeRow {
    int32_t type;
    uint8_t size;
    double minimum;
    double maximum;
    bool isSigned;
    bool isInteger;
    bool isFloat;
};

TEST(DataTypesTest, DataTypeTable) {
    // Integer types report their full limits, while both float types report 0 to 1 and still count
    // as signed. Codes without a type give size 0, an empty range and false for every question.
    const DataTypeRow rows[] = {
        {0, 0, 0.0, 0.0, false, false, false},
        {1, 1, 0.0, 255.0, false, true, false},
        {2, 1, -128.0, 127.0, true, true, false},
        {3, 2, 0.0, 65535.0, false, true, false},
        {4, 2, -32768.0, 32767.0, true, true, false},
        {5, 4, 0.0, 4294967295.0, false, true, false},
        {6, 4, -2147483648.0, 2147483647.0, true, true, false},
        {7, 4, 0.0, 1.0, true, false, true},
        {8, 8, 0.0, 1.0, true, false, true},
        {9, 0, 0.0, 0.0, false, false, false},
        {-1, 0, 0.0, 0.0, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        const auto type = static_cast<ZVIDataType>(row.type);
        EXPECT_EQ(zvDataTypeSize(type), row.size);
        EXPECT_EQ(zvDataTypeMinValue(type), row.minimum);
        EXPECT_EQ(zvDataTypeMaxValue(type), row.maximum);
        EXPECT_EQ(zvDataTypeIsSigned(type), row.isSigned);
        EXPECT_EQ(zvDataTypeIsInteger(type), row.isInteger);
        EXPECT_EQ(zvDataTypeIsFloat(type), row.isFloat);
    }
}

// What a type holds, apart from its natural range: a float any value whose
// nearest float is finite, the infinities and NaN; an integer type its
// limits, NaN never.
TEST(DataTypesTest, WhatEachTypeHolds) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double floatMax = std::numeric_limits<float>::max();
    struct Row {
        ZVIDataType type;
        double lowest;
        double highest;
        std::vector<double> held;
        std::vector<double> notHeld;
    };
    // Holding is a matter of range, not of whole numbers, so UINT8 holds 7.5. For FLOAT32 the
    // value is judged after rounding: -3.40282347e+38 lies slightly beyond -floatMax as a double
    // but rounds to it, while 1e39 rounds to infinity and is refused. NONE holds nothing, not even
    // the 0 it reports as both lowest and highest.
    const Row rows[] = {
        {ZVI_DATATYPE_UINT8, 0, 255, {0, 255, 7.5}, {-1, 256, nan, inf, -9999}},
        {ZVI_DATATYPE_SINT16, -32768, 32767, {-9999, -32768, 32767}, {-32769, 32768, nan}},
        {ZVI_DATATYPE_UINT32, 0, 4294967295.0, {4294967295.0}, {-1, 4294967296.0}},
        {ZVI_DATATYPE_FLOAT32,
         -floatMax,
         floatMax,
         // -3.40282347e+38 is how many files print the largest negative float.
         {-9999, 2895, -floatMax, -3.40282347e+38, 1e-45, inf, -inf, nan},
         {1e39, -1e39, std::numeric_limits<double>::max()}},
        {ZVI_DATATYPE_FLOAT64,
         std::numeric_limits<double>::lowest(),
         std::numeric_limits<double>::max(),
         {-9999, 1e300, -inf, nan},
         {}},
        {ZVI_DATATYPE_NONE, 0, 0, {}, {0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(zvDataTypeLowestValue(row.type), row.lowest);
        EXPECT_EQ(zvDataTypeHighestValue(row.type), row.highest);
        for (double value : row.held) {
            EXPECT_TRUE(zvDataTypeHolds(row.type, value)) << value;
        }
        for (double value : row.notHeld) {
            EXPECT_FALSE(zvDataTypeHolds(row.type, value)) << value;
        }
    }
    // The natural range stays as it was.
    EXPECT_EQ(zvDataTypeMinValue(ZVI_DATATYPE_FLOAT32), 0.0);
    EXPECT_EQ(zvDataTypeMaxValue(ZVI_DATATYPE_FLOAT32), 1.0);
}

// The expected values assume a little-endian host; on a big-endian one the rows with an explicit
// order would turn round for multi-byte types.
TEST(DataTypesTest, ByteSwapNeedOnThisHost) {
    struct Row {
        ZVIDataType type;
        int32_t order;
        bool expected;
    };
    // One-byte types never need a swap, even with the meaningless order 99. For a four-byte type,
    // order 0 counts as different from the host's and asks for one.
    const Row rows[] = {
        {ZVI_DATATYPE_UINT16, ZVI_BYTEORDER_BIG_ENDIAN, true},
        {ZVI_DATATYPE_UINT8, ZVI_BYTEORDER_BIG_ENDIAN, false},
        {ZVI_DATATYPE_SINT8, 99, false},
        {ZVI_DATATYPE_FLOAT32, ZVI_BYTEORDER_HOST, false},
        {ZVI_DATATYPE_FLOAT64, ZVI_BYTEORDER_LITTLE_ENDIAN, false},
        {ZVI_DATATYPE_SINT32, ZVI_BYTEORDER_BIG_ENDIAN, true},
        {ZVI_DATATYPE_UINT32, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << "/" << row.order);
        EXPECT_EQ(zvNeedsByteSwap(row.type, static_cast<ZVIByteOrder>(row.order)), row.expected);
    }
}

// In these rows bits 8 to 15 give the number of color bands, with FF counting as 1, and anything
// set above the low 16 bits adds one alpha band. So 0x30402 has 4 + 1 = 5 bands, and taking the
// alpha away leaves 0x00402.
TEST(DataTypesTest, ColorSpaceBandCountsAndAlpha) {
    struct Row {
        int32_t colorSpace;
        uint8_t bands;
        bool alpha;
        int32_t withoutAlpha;
    };
    const Row rows[] = {
        {0x00101, 1, false, 0x00101}, {0x00102, 1, false, 0x00102},
        {0x00301, 3, false, 0x00301}, {0x10301, 4, true, 0x00301},
        {0x30402, 5, true, 0x00402},  {0x0FF01, 1, false, 0x0FF01},
        {0x1FF01, 2, true, 0x0FF01},  {0x00403, 4, false, 0x00403},
        {0x30101, 2, true, 0x00101},  {0, 0, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.colorSpace);
        const auto cs = static_cast<ZVIColorSpace>(row.colorSpace);
        EXPECT_EQ(zvColorSpaceBandCount(cs), row.bands);
        EXPECT_EQ(zvColorSpaceHasAlpha(cs), row.alpha);
        EXPECT_EQ(zvColorSpaceWithoutAlpha(cs), row.withoutAlpha);
    }
}

// Only 1, 3 and 4 bands have a color space of their own here; other counts return the caller's
// fallback.
TEST(DataTypesTest, ColorSpaceOfBandCount) {
    struct Row {
        uint32_t bands;
        ZVIColorSpace expected;
    };
    const Row rows[] = {
        {1, ZVI_COLORSPACE_GRAY},
        {3, ZVI_COLORSPACE_RGB},
        {4, ZVI_COLORSPACE_CMYK},
        {0, ZVI_COLORSPACE_MULTISPECTRAL},
        {2, ZVI_COLORSPACE_MULTISPECTRAL},
        {5, ZVI_COLORSPACE_MULTISPECTRAL},
        {UINT32_MAX, ZVI_COLORSPACE_MULTISPECTRAL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bands);
        EXPECT_EQ(zvColorSpaceOfBandCount(row.bands, ZVI_COLORSPACE_MULTISPECTRAL), row.expected);
    }
    // A different fallback shows that the second argument is passed through for 2 bands and
    // ignored for 3.
    EXPECT_EQ(zvColorSpaceOfBandCount(2, ZVI_COLORSPACE_NONE), ZVI_COLORSPACE_NONE);
    EXPECT_EQ(zvColorSpaceOfBandCount(3, ZVI_COLORSPACE_NONE), ZVI_COLORSPACE_RGB);
}

// The window counts both ends of the range, so it is maximum - minimum + 1, and the level is the
// midpoint: 0 to 255 gives 256 and 127.5. Going back, the minimum is 127.5 - (256 - 1) / 2 = 0.
// The range -1000 to 3000 passes through window 4001 and level 1000.
TEST(DataTypesTest, WindowLevelRoundTrip) {
    double minimum = -1;
    double maximum = -1;
    zvWindowLevelToDynamicRange(256, 127.5, &minimum, &maximum);
    EXPECT_EQ(minimum, 0.0);
    EXPECT_EQ(maximum, 255.0);
    double window = 0;
    double level = 0;
    zvDynamicRangeToWindowLevel(0, 255, &window, &level);
    EXPECT_EQ(window, 256.0);
    EXPECT_EQ(level, 127.5);
    zvDynamicRangeToWindowLevel(-1000, 3000, &window, &level);
    zvWindowLevelToDynamicRange(window, level, &minimum, &maximum);
    EXPECT_EQ(minimum, -1000.0);
    EXPECT_EQ(maximum, 3000.0);
}

TEST(DataTypesTest, DimensionsAtMagnification) {
    struct Row {
        uint32_t width;
        uint32_t height;
        double magnification;
        int32_t status;
        int32_t outWidth;
        int32_t outHeight;
    };
    // Sizes round up: 1001 x 0.25 = 250.25 becomes 251. A side that would pass 2147483647 gives
    // 50115, as 600000000 x 4 does, and a negative or NaN magnification gives 50003.
    const Row rows[] = {
        {1000, 600, 0.5, 0, 500, 300},           {1001, 601, 0.25, 0, 251, 151},
        {1000, 600, 1.0, 0, 1000, 600},          {3, 3, 2.0, 0, 6, 6},
        {600000000, 10, 4.0, 50115, -7, -7},     {10, 600000000, 4.0, 50115, -7, -7},
        {2147483647, 1, 1.0, 0, 2147483647, 1},  {4294967295u, 1, 1.0, 50115, -7, -7},
        {100, 100, std::nan(""), 50003, -7, -7}, {100, 100, -0.5, 50003, -7, -7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.width << "x" << row.height << "@" << row.magnification);
        // The outputs start at -7 so that the failing rows prove they are left untouched.
        int32_t w = -7;
        int32_t h = -7;
        EXPECT_EQ(zvDimsAtMag(row.width, row.height, row.magnification, &w, &h), row.status);
        EXPECT_EQ(w, row.outWidth);
        EXPECT_EQ(h, row.outHeight);
    }
    int32_t code = 0;
    int32_t w = 0;
    int32_t h = 0;
    // The table ends on rows that fail with 50003, so an overflowing call is made again right
    // before the status data is read.
    EXPECT_EQ(zvDimsAtMag(600000000, 10, 4.0, &w, &h), 50115);
    ASSERT_EQ(zvStatusDataGetCode(&code), 0);
    EXPECT_EQ(code, 50115);
}

// A level is one halving, rounded up, and halving stops once the smaller side is within the limit.
// For 1000 x 600 and limit 128 the smaller side goes 600, 300, 150, 75, which makes 3 levels and a
// minimum magnification of 2^-3 = 0.125. With limit 600 none is needed, although the longer side
// is still 1000.
TEST(DataTypesTest, LevelCountsAndMagnificationBounds) {
    struct Row {
        uint32_t width;
        uint32_t height;
        uint32_t limit;
        uint8_t levels;
        double minMagnification;
    };
    const Row rows[] = {
        {1000, 600, 128, 3, 0.125},
        {1000, 600, 600, 0, 1.0},
        {1000, 600, 599, 1, 0.5},
        {64, 64, 64, 0, 1.0},
        {65, 1000, 64, 1, 0.5},
        // A limit of 0 counts as 1: halving stops at one pixel.
        {1000, 600, 0, 10, 1.0 / 1024},
        {1, 1, 0, 0, 1.0},
        {0, 5, 0, 0, 1.0},
        // The full range halves 32 times without wrapping.
        {4294967295u, 4294967295u, 1, 32, std::ldexp(1.0, -32)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.width << "x" << row.height << " limit " << row.limit);
        EXPECT_EQ(zvCountLevels(row.width, row.height, row.limit), row.levels);
        EXPECT_EQ(zvMinMagnificationForSize(row.width, row.height, row.limit),
                  row.minMagnification);
    }
}

// The result is the largest power of two that keeps the smaller side within 2147483647; the longer
// side may go beyond it.
TEST(DataTypesTest, MaxMagnificationKeepsTheSmallerSideInRange) {
    struct Row {
        uint32_t width;
        uint32_t height;
        double expected;
    };
    const Row rows[] = {
        {1, 5, 1073741824.0},   // 2^30: 2^31 would reach 2147483648
        {1000, 600, 2097152.0}, // 600 x 2^21 fits, 600 x 2^22 does not
        {2147483647u, 4294967295u, 1.0},
        {4294967295u, 4294967295u, 0.25}, // x 0.5 is 2147483647.5
        {0, 10, 1073741824.0},            // an empty side counts as one pixel
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height);
        const double m = zvMaxMagnificationForSize(row.width, row.height);
        EXPECT_EQ(m, row.expected);
        // An empty side is raised to 1 as the function does, otherwise the lower bound below could
        // not hold for it.
        const double smaller = std::max<uint32_t>(std::min(row.width, row.height), 1);
        EXPECT_LE(smaller * m, 2147483647.0);
        // Doubling once more must pass the limit, which proves that no larger power of two would
        // fit.
        EXPECT_GT(smaller * m * 2, 2147483647.0);
    }
}

// The tolerance is relative: 0.2524 is about 1% above 0.25 and passes, 0.245 is 2% below and does
// not. Zero, negative and NaN magnifications are refused.
TEST(DataTypesTest, TolerantPowerOfTwoMagnification) {
    struct Row {
        double magnification;
        bool expected;
    };
    const Row rows[] = {
        {1.0, true},   {0.5, true},    {0.249, true},         {0.2524, true},
        {4.0, true},   {0.3, false},   {0.75, false},         {0.0, false},
        {-0.5, false}, {0.245, false}, {std::nan(""), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.magnification);
        EXPECT_EQ(zvIsPowerOfTwoMagnification(row.magnification), row.expected);
    }
}

// A magnification between two powers of two is rounded to a whole level: 0.3 lies at -log2(0.3) =
// 1.74 and gives level 2.
TEST(DataTypesTest, LevelsAndMagnificationsAreInverse) {
    struct Row {
        double magnification;
        int32_t level;
    };
    for (const Row row : {Row{0.5, 1}, Row{0.3, 2}, Row{1.0, 0}, Row{2.0, -1}, Row{0.125, 3}}) {
        // 99 is outside the levels tested, so a result that was not written is noticed.
        int32_t level = 99;
        ASSERT_EQ(zvMagnificationToLevel(row.magnification, &level), 0);
        EXPECT_EQ(level, row.level) << row.magnification;
    }
    for (int32_t level = -4; level <= 12; ++level) {
        int32_t back = 99;
        ASSERT_EQ(zvMagnificationToLevel(zvLevelToMagnification(level), &back), 0);
        EXPECT_EQ(back, level);
    }
}

// Supplies just the two getters that snapping to a stage uses; it needs no base class, as the
// stage argument is accepted by its members.
struct FakeStage {
    double minimum;
    double maximum;
    double getMinMagnification() const { return minimum; }
    double getMaxMagnification() const { return maximum; }
};

// The expected values follow floor(-log2(magnification) + bias) as the level. A bias of 0 thus
// goes to the next larger power of two, 0.5 to the nearest on a logarithmic scale, and 1 to the
// next smaller. For 0.3, 1.74 + 0 gives level 1, or 0.5, and 1.74 + 0.5 gives level 2, or 0.25. An
// exact power with bias 1 moves down a full level, so 0.5 becomes 0.25.
TEST(DataTypesTest, SnappingMagnifications) {
    struct Row {
        double magnification;
        double bias;
        double expected;
    };
    const Row rows[] = {
        {0.3, 0.0, 0.5},
        {0.3, 0.5, 0.25},
        {0.3, 1.0, 0.25},
        {0.5, 1.0, 0.25},
        {0.5, 0.0, 0.5},
        {0.5, 0.5, 0.5},
        {0.4, 0.5, 0.5},
        {3.0, 0.0, 4.0},
        {3.0, 1.0, 2.0},
        {0.6, 0.4150374992788438, 0.5}, // the level of 0.5 serves (1/3, 2/3]
        {0.7, 0.4150374992788438, 1.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.magnification << " bias " << row.bias);
        EXPECT_EQ(zvSnapMagnification(row.magnification, row.bias), row.expected);
    }
    FakeStage stage{0.25, 1.0};
    // Snapping alone would give 0.125 here and 4 on the next line; the stage's bounds hold them to
    // 0.25 and 1. The third value snaps to 0.5 within the bounds and stays.
    EXPECT_EQ(zvSnapMagnificationToStage(0.1, &stage, 0.5), 0.25);
    EXPECT_EQ(zvSnapMagnificationToStage(3.0, &stage, 0.0), 1.0);
    EXPECT_EQ(zvSnapMagnificationToStage(0.3, &stage, 0.0), 0.5);
}

// The version text repeats the five separate parts joined by dots, so a version change has to
// update both sets of expectations together.
TEST(DataTypesTest, SdkVersion) {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t micro = 0;
    int32_t build = 0;
    const char* branch = nullptr;
    zvGetSdkVersion(&major, &minor, &micro, &build, &branch);
    EXPECT_EQ(major, 9);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(micro, 4);
    EXPECT_EQ(build, 5047);
    EXPECT_STREQ(branch, "Yur_5011_br");
    EXPECT_STREQ(zvGetSdkVersionText(), "SDK Version 9.5.4.5047.Yur_5011_br");
}

} // namespace
