#include "formats/tiff/ZVTIFFKeptBlocks.h"

#include "formats/tiff/ZVTIFFBlockLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace Zenvarlabs {
namespace {

using Area = ZVTIFFKeptBlocks::Area;

// 37 x 23 pixels of one byte in 16 x 16 tiles: three tiles across (the last
// 5 columns wide), two down (the lower 7 rows high).
constexpr uint32_t kWidth = 37;
constexpr uint32_t kHeight = 23;

ZVTIFFBlockLayout tiles() {
    ZVTIFFBlockTags tags;
    tags.width = kWidth;
    tags.height = kHeight;
    tags.tiled = true;
    tags.tileWidth = 16;
    tags.tileLength = 16;
    tags.bitsPerSample = 8;
    tags.blockCount = 6;
    ZVTIFFBlockLayout layout;
    EXPECT_EQ(tiffComputeBlockLayout(tags, &layout), 0);
    return layout;
}

// A decoded block whose first byte tells it apart.
std::unique_ptr<uint8_t[]> block(uint8_t mark) {
    auto data = std::make_unique<uint8_t[]>(16 * 16);
    data[0] = mark;
    return data;
}

constexpr Area kWholeImage{0, 0, kWidth - 1, kHeight - 1};

// A strip of a read of the whole image.
ZVTIFFKeptBlocks::Read stripOfImage(const Area& window) {
    return {window, kWholeImage};
}
// A read of its own.
ZVTIFFKeptBlocks::Read ownRead(const Area& window) {
    return {window, window};
}

// The part of the block's area that a read covers.
Area partOf(const Area& area, const Area& read) {
    return Area{std::max(read.firstCol, area.firstCol), std::max(read.firstRow, area.firstRow),
                std::min(read.lastCol, area.lastCol), std::min(read.lastRow, area.lastRow)};
}

class TIFFKeptBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { kept_.setLayout(tiles(), kWidth, kHeight); }

    ZVTIFFKeptBlocks kept_;
};

TEST_F(TIFFKeptBlocksTest, BlockAreasStopAtTheImageEdge) {
    EXPECT_EQ(kept_.blockArea(0), (Area{0, 0, 15, 15}));
    EXPECT_EQ(kept_.blockArea(2), (Area{32, 0, 36, 15}));
    EXPECT_EQ(kept_.blockArea(5), (Area{32, 16, 36, 22}));
}

// Strips of one read: a block stays found until they have delivered every
// pixel of it inside the image, in whatever pieces, overlapping or not; then
// it goes at once. A strip that delivers all of it keeps nothing.
TEST_F(TIFFKeptBlocksTest, ABlockInsideTheSceneGoesOnceAllItsPixelsAreDelivered) {
    struct Case {
        const char* what;
        uint32_t index;
        std::vector<Area> parts;
    };
    const Case cases[] = {
        {"rows in order", 0, {{0, 0, 15, 3}, {0, 4, 15, 9}, {0, 10, 15, 15}}},
        {"overlapping, last rows first", 0, {{0, 12, 15, 15}, {0, 0, 15, 7}, {0, 5, 15, 12}}},
        {"columns of the edge tile", 5, {{34, 16, 36, 22}, {32, 16, 33, 22}}},
        {"quarters, one twice",
         4,
         {{16, 16, 23, 19},
          {24, 16, 31, 19},
          {16, 16, 23, 19},
          {16, 20, 23, 22},
          {24, 20, 31, 22}}},
        {"bits across a word of a wide block row", 1, {{16, 0, 31, 0}, {16, 1, 31, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kept_.keep(c.index, block(7), c.parts[0], stripOfImage(c.parts[0]), 0);
        for (std::size_t i = 1; i < c.parts.size(); ++i) {
            ASSERT_TRUE(kept_.contains(c.index)) << "before part " << i;
            const uint8_t* data = kept_.find(c.index);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data[0], 7);
            kept_.deliver(c.index, c.parts[i], stripOfImage(c.parts[i]));
        }
        EXPECT_FALSE(kept_.contains(c.index));
        EXPECT_EQ(kept_.getBytes(), 0u);
    }
    kept_.keep(3, block(1), kept_.blockArea(3), stripOfImage(kWholeImage), 0);
    EXPECT_EQ(kept_.getCount(), 0u);
}

// Reads of their own: the next read may overlap the last, so a block they
// have delivered all of stays, counted as done, and is theirs again when
// found.
TEST_F(TIFFKeptBlocksTest, ABlockAtTheEdgeOfAReadStaysDone) {
    const Area top{0, 0, 20, 9};
    const Area bottom{0, 10, 20, 15};
    kept_.keep(0, block(0), partOf(kept_.blockArea(0), top), ownRead(top), 0);
    EXPECT_EQ(kept_.getDoneBytes(), 0u);
    ASSERT_NE(kept_.find(0), nullptr);
    kept_.deliver(0, partOf(kept_.blockArea(0), bottom), ownRead(bottom));
    EXPECT_TRUE(kept_.contains(0));
    EXPECT_EQ(kept_.getDoneBytes(), kept_.getBytes());
    ASSERT_NE(kept_.find(0), nullptr);
    EXPECT_EQ(kept_.getDoneBytes(), 0u);
    // Delivered whole by one read, it stays done.
    kept_.keep(4, block(4), kept_.blockArea(4), ownRead({10, 16, 36, 22}), 0);
    EXPECT_TRUE(kept_.contains(4));
    EXPECT_GT(kept_.getDoneBytes(), 0u);
}

TEST_F(TIFFKeptBlocksTest, TheLeastRecentlyUsedBlockMakesRoom) {
    const ZVTIFFKeptBlocks::Read firstRow = stripOfImage({0, 0, kWidth - 1, 0});
    kept_.keep(0, block(0), {0, 0, 15, 0}, firstRow, 0);
    const uint64_t perBlock = kept_.getBytes();
    EXPECT_GE(perBlock, 16u * 16u);
    kept_.setLimit(2 * perBlock + 10);
    kept_.keep(1, block(1), {16, 0, 31, 0}, firstRow, 0);
    // Block 0 is used again, so block 1 is the one given up.
    ASSERT_NE(kept_.find(0), nullptr);
    kept_.keep(2, block(2), {32, 0, 36, 0}, firstRow, 0);
    EXPECT_TRUE(kept_.contains(0));
    EXPECT_FALSE(kept_.contains(1));
    EXPECT_TRUE(kept_.contains(2));

    // What the user holds beside the blocks counts too.
    kept_.keep(3, block(3), {0, 16, 15, 16}, firstRow, perBlock);
    EXPECT_EQ(kept_.getCount(), 1u);
    EXPECT_TRUE(kept_.contains(3));

    // A limit below one block keeps nothing.
    EXPECT_TRUE(kept_.fits(10));
    kept_.setLimit(16 * 16 - 1);
    EXPECT_EQ(kept_.getCount(), 0u);
    EXPECT_FALSE(kept_.fits(0));
    kept_.keep(0, block(0), {0, 0, 15, 0}, firstRow, 0);
    EXPECT_EQ(kept_.getCount(), 0u);
}

// A read in order passes the blocks wholly behind it in its columns, but
// only those that reads of its columns alone have used: a block that reads
// of other columns used may still be wanted by them.
TEST_F(TIFFKeptBlocksTest, AReadInOrderPassesOnlyWhatItLeftInItsColumns) {
    struct Case {
        const char* what;
        uint32_t index;
        // Reads of their own before the passing one, each delivering its
        // part of the block; the last is the one the passing read follows.
        std::vector<Area> reads;
        Area passing;
        bool upward;
        bool passed;
    };
    const Case cases[] = {
        {"strips downwards past it",
         1,
         {{3, 0, 30, 0}, {3, 1, 30, 5}},
         {3, 16, 30, 16},
         false,
         true},
        {"strips upwards past it",
         4,
         {{3, 22, 30, 22}, {3, 17, 30, 21}},
         {3, 15, 30, 15},
         true,
         true},
        {"upwards, the block above", 1, {{3, 15, 30, 15}}, {3, 14, 30, 14}, true, false},
        {"a strip that still reaches into it", 1, {{3, 0, 30, 0}}, {3, 15, 30, 16}, false, false},
        {"other columns", 1, {{3, 0, 30, 0}}, {3, 16, 20, 16}, false, false},
        {"used by reads of other columns too",
         1,
         {{3, 0, 30, 0}, {16, 1, 20, 3}},
         {3, 16, 30, 16},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kept_.clear();
        const Area area = kept_.blockArea(c.index);
        kept_.keep(c.index, block(1), partOf(area, c.reads[0]), ownRead(c.reads[0]), 0);
        for (std::size_t i = 1; i < c.reads.size(); ++i) {
            ASSERT_NE(kept_.find(c.index), nullptr);
            kept_.deliver(c.index, partOf(area, c.reads[i]), ownRead(c.reads[i]));
        }
        kept_.pass(c.reads.back(), c.passing, c.upward);
        // One passed block is within the allowance of a row of blocks.
        ASSERT_TRUE(kept_.contains(c.index));
        EXPECT_EQ(kept_.getDoneBytes() != 0, c.passed);
    }
}

// Done blocks, passed or delivered whole, stay while they take no more than
// a row of blocks across the image, the first done given up first.
TEST_F(TIFFKeptBlocksTest, DoneBlocksStayWithinARowOfBlocks) {
    // Tile 0 passed by strips of columns 3-30 below it.
    const Area strip{3, 15, 30, 15};
    kept_.keep(0, block(0), partOf(kept_.blockArea(0), strip), ownRead(strip), 0);
    kept_.pass(strip, {3, 16, 30, 16}, false);
    // Tiles 3, 4 and 5 each delivered whole by a read of its own.
    for (uint32_t index : {3u, 4u, 5u}) {
        const Area area = kept_.blockArea(index);
        kept_.keep(index, block(uint8_t(index)), area, ownRead(area), 0);
    }
    // Four done, room for three: the first done went.
    EXPECT_FALSE(kept_.contains(0));
    EXPECT_TRUE(kept_.contains(3));
    EXPECT_TRUE(kept_.contains(4));
    EXPECT_TRUE(kept_.contains(5));
    EXPECT_EQ(kept_.getDoneBytes(), kept_.getBytes());
    // Found again, a block is no longer done and stays beside them.
    ASSERT_NE(kept_.find(3), nullptr);
    for (uint32_t index : {1u, 2u}) {
        const Area area = kept_.blockArea(index);
        kept_.keep(index, block(uint8_t(index)), area, ownRead(area), 0);
    }
    EXPECT_TRUE(kept_.contains(3));
    EXPECT_FALSE(kept_.contains(4));
    EXPECT_TRUE(kept_.contains(5));
    EXPECT_EQ(kept_.getCount(), 4u);
    kept_.clear();
    EXPECT_EQ(kept_.getDoneBytes(), 0u);
}

TEST_F(TIFFKeptBlocksTest, AnotherLayoutForgetsTheBlocks) {
    kept_.keep(0, block(0), {0, 0, 15, 0}, stripOfImage({0, 0, 20, 0}), 0);
    kept_.setLayout(tiles(), kWidth, kHeight);
    EXPECT_TRUE(kept_.contains(0));
    ZVTIFFBlockLayout other = tiles();
    other.bitsPerSample = 16;
    kept_.setLayout(other, kWidth, kHeight);
    EXPECT_FALSE(kept_.contains(0));
}

} // namespace
} // namespace Zenvarlabs
