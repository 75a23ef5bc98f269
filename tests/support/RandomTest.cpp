#include "support/ZVRandom.h"

#include <gtest/gtest.h>

namespace Zenvarlabs {
namespace {

// 16807^2: the state after the two warm-up steps from 1.
constexpr int32_t kStateAfterSeedOne = 282475249;

TEST(RandomTest, TenThousandthValueFromSeedOneIsTheMinimalStandardCheck) {
    ZVRandom generator;
    zvRandomSetRange(generator, 0);
    zvRandomSeed(generator, 1);
    // Seeding already takes the sequence's first two steps, so the 9998th
    // call returns its 10,000th value.
    int32_t value = 0;
    for (int i = 0; i < 9998; ++i) {
        value = zvRandomNext(generator);
    }
    EXPECT_EQ(value, 1043618065);
    EXPECT_EQ(generator.state(), 1043618065);
}

TEST(RandomTest, SeedsOutsideTheStateRangeStartFromOne) {
    struct Case {
        int32_t seed;
        int32_t state;
    };
    const Case cases[] = {
        {1, kStateAfterSeedOne},
        {0, kStateAfterSeedOne},
        {-7, kStateAfterSeedOne},
        {INT32_MIN, kStateAfterSeedOne},
        {2147483647, kStateAfterSeedOne},
        {2, 564950498},
        {2147483646, 2147483647 - kStateAfterSeedOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        ZVRandom generator;
        zvRandomSeed(generator, c.seed);
        EXPECT_EQ(generator.state(), c.state);
    }
}

TEST(RandomTest, ValuesAreTheStateModuloTheRange) {
    ZVRandom generator;
    EXPECT_EQ(zvRandomSetRange(generator, 0), 2147483647);
    EXPECT_EQ(zvRandomSetRange(generator, -5), 2147483647);
    EXPECT_EQ(zvRandomSetRange(generator, 10), 10);
    zvRandomSeed(generator, 12345);
    bool seen[10] = {};
    for (int i = 0; i < 1000; ++i) {
        const int32_t value = zvRandomNext(generator);
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 10);
        EXPECT_EQ(value, generator.state() % 10);
        seen[value] = true;
    }
    for (bool s : seen) {
        EXPECT_TRUE(s);
    }
}

TEST(RandomTest, InitSetsTheRangeAndAValidState) {
    ZVRandom generator;
    zvRandomInit(generator, 0);
    EXPECT_EQ(generator.range(), 2147483647);
    EXPECT_GE(generator.state(), 1);
    EXPECT_LE(generator.state(), 2147483646);
    zvRandomInit(generator, 6);
    EXPECT_EQ(generator.range(), 6);
    zvRandomDestroy(generator);
}

TEST(RandomTest, FillRandomBytesTakesOneValuePerByte) {
    // Seed 1, range 255: the sequence's third to eighth values modulo 255.
    ZVRandom generator;
    zvRandomSetRange(generator, 255);
    zvRandomSeed(generator, 1);
    uint8_t bytes[8] = {0xEE, 0, 0, 0, 0, 0, 0, 0xEE};
    zvFillRandomBytes(bytes + 1, bytes + 7, generator);
    const uint8_t expected[8] = {0xEE, 158, 38, 175, 197, 114, 68, 0xEE};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(bytes[i], expected[i]) << i;
    }
    EXPECT_EQ(generator.state(), 1457850878);

    // An empty range leaves the generator where it was.
    zvFillRandomBytes(bytes, bytes, generator);
    EXPECT_EQ(generator.state(), 1457850878);

    // A range above 256 gives each value's low byte: the eighth value of
    // seed 1 is 1457850878 = 0x56E509FE.
    zvRandomSetRange(generator, 0);
    zvRandomSeed(generator, 1);
    uint8_t filled[6] = {};
    zvFillRandomBytes(filled, filled + 6, generator);
    EXPECT_EQ(filled[5], 0xFE);
}

} // namespace
} // namespace Zenvarlabs
