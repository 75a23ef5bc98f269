/*
 * Checks how a byte-limited cache holds decoded blocks by group and index. Each test hands blocks
 * to keep with a stated size, then reads back what survived through find, peek and contains, and
 * the totals through getBytes and getCount. Sizes are whatever the caller states, so small numbers
 * stand for whole blocks. A block carries a value to tell it apart and can count its own
 * destruction, which shows when the cache lets go of it.
 */
#include "core/ZVIDecodedBlockCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Zenvarlabs {
namespace {

struct Block : ZVIDecodedBlock {
    explicit Block(int v, int* freed = nullptr) : value(v), freedCount(freed) {}
    ~Block() override {
        // The counter is optional. Where a test passes one, it is declared before the cache, so it
        // still exists when the cache's destructor frees the remaining blocks.
        if (freedCount != nullptr) {
            ++*freedCount;
        }
    }
    int value;
    int* freedCount;
};

// A miss becomes -1, a value no test stores, so a lost block fails the comparison instead of
// dereferencing null. The cast holds because these tests keep only Block objects.
int valueOf(ZVIDecodedBlock* block) {
    return block == nullptr ? -1 : static_cast<Block*>(block)->value;
}

TEST(DecodedBlockCacheTest, FindsWhatItKeptByGroupAndIndex) {
    ZVIDecodedBlockCache cache(1000);
    EXPECT_TRUE(cache.keep({0, 7}, std::make_unique<Block>(1), 10));
    EXPECT_TRUE(cache.keep({1, 7}, std::make_unique<Block>(2), 10));
    EXPECT_EQ(valueOf(cache.find({0, 7})), 1);
    EXPECT_EQ(valueOf(cache.find({1, 7})), 2);
    EXPECT_EQ(cache.find({0, 8}), nullptr);
    EXPECT_EQ(cache.getBytes(), 20u);
    EXPECT_EQ(cache.getCount(), 2u);

    // A block kept again under a key replaces the one there.
    EXPECT_TRUE(cache.keep({0, 7}, std::make_unique<Block>(3), 30));
    EXPECT_EQ(valueOf(cache.find({0, 7})), 3);
    // The replaced block's 10 bytes are taken off before the new 30 count: 20 - 10 + 30 = 40.
    EXPECT_EQ(cache.getBytes(), 40u);
    EXPECT_EQ(cache.getCount(), 2u);
}

TEST(DecodedBlockCacheTest, GivesUpTheLeastRecentlyUsedFirst) {
    int freed = 0;
    ZVIDecodedBlockCache cache(30);
    ASSERT_TRUE(cache.keep({0, 1}, std::make_unique<Block>(1, &freed), 10));
    ASSERT_TRUE(cache.keep({0, 2}, std::make_unique<Block>(2, &freed), 10));
    ASSERT_TRUE(cache.keep({0, 3}, std::make_unique<Block>(3, &freed), 10));
    // Block 1 is used again, so block 2 is now the least recently used.
    EXPECT_EQ(valueOf(cache.find({0, 1})), 1);
    ASSERT_TRUE(cache.keep({0, 4}, std::make_unique<Block>(4, &freed), 10));
    EXPECT_FALSE(cache.contains({0, 2}));
    EXPECT_TRUE(cache.contains({0, 1}));
    EXPECT_TRUE(cache.contains({0, 3}));
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(cache.getBytes(), 30u);

    // The reserve counts against the limit beside the kept blocks.
    ASSERT_TRUE(cache.keep({0, 5}, std::make_unique<Block>(5, &freed), 10, 10));
    // With 10 of the 30 bytes reserved, 20 remain: the new block and one older one. Blocks 3 and 1
    // go and 4 stays, so the contains calls above did not count as uses.
    EXPECT_EQ(cache.getBytes(), 20u);
    EXPECT_TRUE(cache.contains({0, 5}));
    EXPECT_TRUE(cache.contains({0, 4}));
}

// A look at a block leaves its use alone (it is still the first given up)
// and lets a predicate judge blocks by what they hold.
TEST(DecodedBlockCacheTest, PeekLeavesTheUseAsItWas) {
    ZVIDecodedBlockCache cache(20);
    ASSERT_TRUE(cache.keep({0, 1}, std::make_unique<Block>(1), 10));
    ASSERT_TRUE(cache.keep({0, 2}, std::make_unique<Block>(2), 10));
    EXPECT_EQ(valueOf(cache.peek({0, 1})), 1);
    EXPECT_EQ(cache.peek({0, 3}), nullptr);
    ASSERT_TRUE(cache.keep({0, 3}, std::make_unique<Block>(3), 10));
    EXPECT_FALSE(cache.contains({0, 1}));

    const ZVIDecodedBlockCache& seen = cache;
    // The predicate looks at blocks while the cache is walking its entries, so it uses peek
    // through a const reference, which leaves the order of use alone.
    cache.dropIf([&seen](const ZVIDecodedBlockKey& key) {
        return static_cast<const Block*>(seen.peek(key))->value == 3;
    });
    EXPECT_EQ(cache.getCount(), 1u);
    EXPECT_TRUE(cache.contains({0, 2}));
}

TEST(DecodedBlockCacheTest, ABlockThatCannotFitIsFreedAndNothingElseIsLost) {
    int freed = 0;
    ZVIDecodedBlockCache cache(100);
    ASSERT_TRUE(cache.keep({0, 1}, std::make_unique<Block>(1, &freed), 40));
    struct Case {
        uint64_t bytes;
        uint64_t reserve;
    };
    // The first three cases exceed the limit plainly, such as 60 + 41 = 101 against 100. In the
    // last, 1 + UINT64_MAX wraps to 0, so a plain sum would wrongly accept the block.
    for (const Case& c :
         std::vector<Case>{{101, 0}, {60, 41}, {1, 200}, {UINT64_MAX, 0}, {1, UINT64_MAX}}) {
        EXPECT_FALSE(cache.keep({0, 2}, std::make_unique<Block>(2, &freed), c.bytes, c.reserve))
            << c.bytes << " " << c.reserve;
    }
    EXPECT_EQ(freed, 5);
    EXPECT_TRUE(cache.contains({0, 1}));
    EXPECT_EQ(cache.getBytes(), 40u);
    EXPECT_FALSE(cache.keep({0, 3}, nullptr, 1));
}

TEST(DecodedBlockCacheTest, DropsWhatTheReaderNamesAndWhatALowerLimitLeavesNoRoomFor) {
    int freed = 0;
    ZVIDecodedBlockCache cache(1000);
    for (uint64_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(cache.keep({i % 2, i}, std::make_unique<Block>(int(i), &freed), 10));
    }
    // Even indexes are in group 0 and odd ones in group 1. The five odd blocks go, then 0 and 2,
    // which makes seven freed before the single drop of 6.
    cache.dropIf([](const ZVIDecodedBlockKey& key) { return key.group == 1 || key.index < 4; });
    EXPECT_EQ(cache.getCount(), 3u); // 4, 6 and 8
    EXPECT_EQ(cache.getBytes(), 30u);
    cache.drop({0, 6});
    // Dropping a key that is already gone does nothing; the freed count stays at 8.
    cache.drop({0, 6});
    EXPECT_EQ(cache.getCount(), 2u);
    EXPECT_EQ(freed, 8);

    cache.setLimit(15);
    EXPECT_EQ(cache.getCount(), 1u);
    EXPECT_TRUE(cache.contains({0, 8}));
    // Room for 10 more bytes under a limit of 15 leaves 5, too little for the 10-byte block still
    // kept.
    cache.makeRoom(10);
    EXPECT_EQ(cache.getCount(), 0u);
    EXPECT_EQ(cache.getBytes(), 0u);

    ASSERT_TRUE(cache.keep({0, 1}, std::make_unique<Block>(1, &freed), 10));
    cache.clear();
    EXPECT_EQ(cache.find({0, 1}), nullptr);
    EXPECT_EQ(cache.getBytes(), 0u);
}

} // namespace
} // namespace Zenvarlabs
