// Zeroed blocks and faulting pages in ahead of use.
#include "support/ZVMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

using namespace Zenvarlabs;

TEST(ZVMemory, ZeroedBlocksReadAsZero) {
    // Small blocks come from the heap, large ones from fresh pages.
    for (std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{3} << 20}) {
        ZVZeroedInt32Block block = zvAllocateZeroedInt32(count);
        ASSERT_TRUE(block) << count;
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(block[i], 0) << count << " at " << i;
        }
    }
}

TEST(ZVMemory, ASizeBeyondSizeTIsRefused) {
    EXPECT_FALSE(zvAllocateZeroedInt32(SIZE_MAX / 2));
}

// Faulting in leaves the contents as they are, on page-aligned and unaligned
// ranges, partly written blocks and ranges shorter than a page.
TEST(ZVMemory, PrefaultKeepsTheContents) {
    const std::size_t count = std::size_t{1} << 20; // 4 MB
    ZVZeroedInt32Block block = zvAllocateZeroedInt32(count);
    ASSERT_TRUE(block);
    for (std::size_t i = 0; i < count; i += 3000) {
        block[i] = static_cast<int32_t>(i);
    }
    const struct {
        std::size_t first, values;
    } ranges[] = {{0, count}, {1, 10}, {777, 5000}, {count / 2, count / 2}, {count - 1, 1}};
    for (const auto& range : ranges) {
        zvPrefaultForWriting(block.get() + range.first, range.values * sizeof(int32_t));
    }
    zvPrefaultForWriting(nullptr, 4096);
    zvPrefaultForWriting(block.get(), 0);
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(block[i], i % 3000 == 0 ? static_cast<int32_t>(i) : 0) << i;
    }
}
