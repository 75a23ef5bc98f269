/*
 * Checks the size and capacity rules of a byte buffer through growth, shrinking, filling and a
 * failed allocation. Capacity changes when a size exceeds it, and then to exactly that size. The
 * result of resize() and wasReallocated() are checked after the steps because they describe the
 * latest call.
 */
#include "support/ZVByteBuffer.h"

#include "common/ZVTestSanitizers.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace Zenvarlabs {
namespace {

TEST(ByteBufferTest, EmptyBufferHasNoData) {
    ZVByteBuffer buffer;
    EXPECT_EQ(buffer.getData(), nullptr);
    EXPECT_EQ(buffer.getSize(), 0u);
    // False here because the buffer has no memory at all. The later test resizes to 0 with 16
    // bytes still allocated and gets true.
    EXPECT_FALSE(buffer.resize(0));
    EXPECT_FALSE(buffer.wasReallocated());
    buffer.fill(0x55); // nothing to fill, must not touch memory
}

TEST(ByteBufferTest, GrowsToExactlyTheSizeAndShrinksInPlace) {
    ZVByteBuffer buffer(16);
    ASSERT_NE(buffer.getData(), nullptr);
    EXPECT_EQ(buffer.getSize(), 16u);
    EXPECT_EQ(buffer.getCapacity(), 16u);
    EXPECT_TRUE(buffer.wasReallocated());
    buffer.fill(0xA5);

    struct Step {
        uint64_t size;
        uint64_t capacity;
        bool reallocated;
    };
    // Shrinking to 8 or even 0 keeps the 16 bytes allocated. 40 needs a new block, 39 fits into
    // it, and 41 is one byte too many and gives a capacity of exactly 41.
    const Step steps[] = {{8, 16, false}, {16, 16, false}, {0, 16, false},
                          {40, 40, true}, {39, 40, false}, {41, 41, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.size);
        EXPECT_TRUE(buffer.resize(step.size));
        EXPECT_EQ(buffer.getSize(), step.size);
        EXPECT_EQ(buffer.getCapacity(), step.capacity);
        EXPECT_EQ(buffer.wasReallocated(), step.reallocated);
    }
    // Growing keeps the bytes that were there.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(buffer.getData()[i], 0xA5) << i;
    }
}

TEST(ByteBufferTest, FillSetsEveryByteOfTheSize) {
    ZVByteBuffer buffer(32);
    buffer.fill(0x00);
    // Shrinking limits the next fill to 10 bytes. Growing back stays within the capacity of 32, so
    // bytes 10 to 31 must still hold the earlier zeros.
    ASSERT_TRUE(buffer.resize(10));
    buffer.fill(0x7E);
    ASSERT_TRUE(buffer.resize(32));
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(buffer.getData()[i], i < 10 ? 0x7E : 0x00) << i;
    }
}

TEST(ByteBufferTest, FailedGrowthFreesTheDataAndEmptiesTheBuffer) {
#if defined(ZV_TEST_ASAN)
    GTEST_SKIP() << "AddressSanitizer ends the process on an impossible allocation";
#else
    ZVByteBuffer buffer(64);
    ASSERT_NE(buffer.getData(), nullptr);
    EXPECT_FALSE(buffer.resize(UINT64_MAX / 2));
    EXPECT_TRUE(buffer.wasReallocated());
    EXPECT_EQ(buffer.getData(), nullptr);
    EXPECT_EQ(buffer.getSize(), 0u);
    EXPECT_EQ(buffer.getCapacity(), 0u);
    // A failed growth is not final: the emptied buffer can allocate again.
    EXPECT_TRUE(buffer.resize(8));
#endif
}

} // namespace
} // namespace Zenvarlabs
