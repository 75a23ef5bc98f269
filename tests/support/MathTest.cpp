/*
 * Pins down the numeric helpers with tables of inputs and exact results: conversion between
 * pyramid levels and magnifications, rounding shifts and their overflow test, power-of-two checks,
 * tolerant comparison and range overlap. The tables lean on the borders, such as INT32_MIN, NaN,
 * negative zero and shift amounts past 31. The tests share no state, and each loop names its
 * failing case through a trace or message.
 */
#include "support/ZVMath.h"

#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace Zenvarlabs {
namespace {

TEST(MathTest, LevelsAndMagnificationsConvertBothWays) {
    struct Case {
        int32_t level;
        double magnification;
    };
    // A level L stands for the magnification 2^-L: level 3 gives 0.125 and level -10 gives 1024.
    // Powers of two are exact in a double, so plain equality is enough.
    const Case cases[] = {{0, 1.0}, {1, 0.5}, {-1, 2.0}, {2, 0.25}, {3, 0.125}, {-10, 1024.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(zvLevelToMagnification(c.level), c.magnification);
        EXPECT_EQ(zvLevelToMagnificationReal(c.level), c.magnification);
        // No case expects 99, so a call that reports success without writing the level is noticed.
        int32_t level = 99;
        ASSERT_EQ(zvMagnificationToLevel(c.magnification, &level), ZVI_STS_Success);
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(zvMagnificationToLevelReal(c.magnification), c.level);
    }
    for (int32_t level = -60; level <= 60; ++level) {
        int32_t back = 0;
        ASSERT_EQ(zvMagnificationToLevel(zvLevelToMagnification(level), &back), ZVI_STS_Success);
        EXPECT_EQ(back, level);
    }
    // Extreme levels stay defined (0 and infinity) instead of overflowing.
    EXPECT_EQ(zvLevelToMagnification(INT32_MAX), 0.0);
    // The exponent here would be 2147483648, one more than an int32_t can hold, so the level
    // cannot simply be negated in 32 bits.
    EXPECT_EQ(zvLevelToMagnification(INT32_MIN), std::numeric_limits<double>::infinity());
}

TEST(MathTest, MagnificationToLevelRoundsHalfUp) {
    struct Case {
        double magnification;
        int32_t level;
    };
    // Rounding happens on the logarithm, not on the magnification. The border between levels 0 and
    // 1 is 2^-0.5, about 0.707, so 0.7 gives 1 and 0.75 gives 0. For 3.0, -log2 is about -1.58,
    // which goes to -2; for 1e-300 it is about 996.58, which goes to 997.
    const Case cases[] = {{0.7, 1}, {0.75, 0}, {3.0, -2}, {1e-300, 997}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magnification);
        int32_t level = 99;
        ASSERT_EQ(zvMagnificationToLevel(c.magnification, &level), ZVI_STS_Success);
        EXPECT_EQ(level, c.level);
    }
}

TEST(MathTest, MagnificationToLevelRefusesValuesWithoutALevel) {
    // NaN fails every ordered comparison, so a test for "zero or less" alone would let it through.
    const double bad[] = {0.0, -0.0, -0.5, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
    for (double magnification : bad) {
        SCOPED_TRACE(magnification);
        int32_t level = 42;
        EXPECT_EQ(zvMagnificationToLevel(magnification, &level), ZVI_STS_BadParameter);
        // A refused call must leave the caller's level as it was.
        EXPECT_EQ(level, 42);
    }
    EXPECT_EQ(zvMagnificationToLevel(1.0, nullptr), ZVI_STS_BadParameter);
}

TEST(MathTest, ShiftsRoundAndTakeTheAmountModulo32) {
    struct Case {
        int32_t value;
        int32_t shift;
        int32_t up;
        int32_t down;
    };
    // A positive shift divides by 2^shift and a negative one multiplies. Rounding up goes away
    // from zero and rounding down goes towards minus infinity, so the two differ only for positive
    // values with a remainder: 5 by 1 is 2.5 and gives 3 and 2, while -5 by 1 gives -3 both times.
    const Case cases[] = {
        {5, 1, 3, 2},
        {4, 1, 2, 2},
        {-5, 1, -3, -3},
        {-4, 1, -2, -2},
        {0, 3, 0, 0},
        {1, 31, 1, 0},
        {-1, 31, -1, -1},
        {INT32_MIN, 1, -1073741824, -1073741824},
        {INT32_MAX, 30, 2, 1},
        {5, -2, 20, 20},
        {-3, -1, -6, -6},
        {7, 0, 7, 7},
        // Amounts beyond 31 wrap instead of being undefined.
        {5, 33, 3, 2},
        {5, 32, 5, 5},
        {5, -34, 20, 20},
        {5, INT32_MIN, 5, 5},
        // A product that does not fit wraps modulo 2^32.
        {1 << 30, -1, INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " by " << c.shift);
        EXPECT_EQ(zvShiftRoundUp(c.value, c.shift), c.up);
        EXPECT_EQ(zvShiftRoundDown(c.value, c.shift), c.down);
    }
}

TEST(MathTest, ShiftOverflowsWhenTheProductReaches2To31) {
    struct Case {
        int32_t value;
        int32_t shift;
        bool overflows;
    };
    // The magnitude counts, so -(2^30) doubled is reported although -2^31 would fit an int32_t.
    // Just below the border, 32767 * 65536 = 2147418112 passes. A shift of -32 wraps to 0, which
    // leaves INT32_MIN with its own magnitude of 2^31 and INT32_MAX below it.
    const Case cases[] = {
        {(1 << 30) - 1, -1, false},
        {1 << 30, -1, true},
        {-(1 << 30), -1, true},
        {1, -31, true},
        {0, -31, false},
        {32767, -16, false},
        {32768, -16, true},
        {INT32_MAX, 0, false},
        {INT32_MAX, 5, false},
        {INT32_MIN, -32, true},
        {INT32_MAX, -32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " by " << c.shift);
        EXPECT_EQ(zvShiftOverflows(c.value, c.shift), c.overflows);
    }
}

TEST(MathTest, PowersOfTwo) {
    const uint32_t unsignedPowers[] = {1u, 2u, 4u, 1024u, 2147483648u};
    // Zero has no bit set, and the usual v & (v - 1) test alone would accept it.
    const uint32_t unsignedOthers[] = {0u, 3u, 6u, 1023u, 0xFFFFFFFFu};
    for (uint32_t v : unsignedPowers) {
        EXPECT_TRUE(zvIsPowerOfTwoUInt(v)) << v;
    }
    for (uint32_t v : unsignedOthers) {
        EXPECT_FALSE(zvIsPowerOfTwoUInt(v)) << v;
    }
    // The last two are the smallest subnormal and the largest finite power of two. A subnormal
    // keeps its single bit in the fraction field, unlike the normal powers.
    const double powers[] = {1.0, 2.0, 0.25, 1024.0, std::ldexp(1.0, -1074), std::ldexp(1.0, 1023)};
    const double others[] = {0.0,
                             3.0,
                             -2.0,
                             -0.5,
                             0.3,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (double v : powers) {
        EXPECT_TRUE(zvIsPowerOfTwo(v)) << v;
    }
    for (double v : others) {
        EXPECT_FALSE(zvIsPowerOfTwo(v)) << v;
    }
}

TEST(MathTest, TolerantComparisonsAndRanges) {
    // The tolerance itself is still within bounds; 1.0, 1.25 and 0.25 are exact in binary, so this
    // hits the border precisely.
    EXPECT_TRUE(zvNearlyEqual(1.0, 1.25, 0.25));
    EXPECT_FALSE(zvNearlyEqual(1.0, 1.26, 0.25));
    EXPECT_TRUE(zvNearlyEqual(-3.0, -3.0, 0.0));
    EXPECT_TRUE(zvNearlyEqualRelative(1000.0, 1001.0, 1e-3));
    EXPECT_FALSE(zvNearlyEqualRelative(1.0, 2.0, 1e-3));
    // Dividing the difference by the magnitude would give 0/0 here, yet two zeros must compare
    // equal.
    EXPECT_TRUE(zvNearlyEqualRelative(0.0, 0.0, 0.0));

    struct Case {
        int min1, max1, min2, max2;
        bool overlap;
    };
    // Both ends belong to a range: 0..10 and 10..20 share the 10, while 0..10 and 11..20 share
    // nothing.
    const Case cases[] = {
        {0, 10, 5, 15, true}, {0, 10, 10, 20, true},  {0, 10, 11, 20, false},
        {5, 6, 0, 10, true},  {11, 20, 0, 10, false}, {3, 3, 3, 3, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zvRangesOverlap(c.min1, c.max1, c.min2, c.max2), c.overlap)
            << c.min1 << ".." << c.max1 << " / " << c.min2 << ".." << c.max2;
        EXPECT_EQ(zvRangesOverlap<double>(c.min1, c.max1, c.min2, c.max2), c.overlap);
    }
}

} // namespace
} // namespace Zenvarlabs
