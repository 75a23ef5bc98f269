#include "TG3DecoderTestImages.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3SubblockOrder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <tuple>
#include <vector>

using namespace Zenvarlabs;

namespace {

struct Geometry {
    int32_t width;
    int32_t height;
    uint16_t subblockSize;
    uint8_t levels;
};

using Subblock = std::tuple<int, uint32_t, uint32_t>; // subband, row, column

std::vector<Subblock> storedOrder(OrderingPipe& pipe) {
    std::vector<Subblock> order;
    for (uint32_t p = 0; p < pipe.getTotal(); ++p) {
        int s = 0;
        uint32_t r = 0, c = 0;
        pipe.locate(p, &s, &r, &c);
        order.emplace_back(s, r, c);
    }
    return order;
}

// Checks that every subblock of the image info's subband table has its own
// position below the total and that locate gives it back.
void expectPermutation(const Geometry& g) {
    SCOPED_TRACE(testing::Message() << g.width << "x" << g.height << " S " << g.subblockSize
                                    << " L " << int(g.levels));
    const TG3ImageInfo info = zvTestImageInfo(g.width, g.height, g.subblockSize, g.levels);
    std::unique_ptr<OrderingPipe> pipe(
        OrderingPipe::create(g.subblockSize, g.levels, g.height, g.width));
    ASSERT_NE(pipe, nullptr);
    ASSERT_EQ(int64_t{pipe->getTotal()}, info.getTotalSubblockCount());
    ASSERT_EQ(pipe->getSubbandCount(), info.getSubbandCount());

    std::vector<bool> seen(pipe->getTotal(), false);
    for (int s = 0; s < info.getSubbandCount(); ++s) {
        const TG3Subband& band = info.getSubband(s);
        ASSERT_EQ(pipe->getSubblockRows(s), band.subblockRows) << s;
        ASSERT_EQ(pipe->getSubblockColumns(s), band.subblockColumns) << s;
        for (uint32_t r = 0; r < band.subblockRows; ++r) {
            for (uint32_t c = 0; c < band.subblockColumns; ++c) {
                const uint32_t p = pipe->position(s, r, c);
                ASSERT_LT(p, pipe->getTotal()) << s << " " << r << " " << c;
                ASSERT_FALSE(seen[p]) << "position " << p << " twice";
                seen[p] = true;
                int ls = 0;
                uint32_t lr = 0, lc = 0;
                pipe->locate(p, &ls, &lr, &lc);
                ASSERT_EQ(Subblock(ls, lr, lc), Subblock(s, r, c)) << "position " << p;
            }
        }
    }
    int s = 0;
    uint32_t r = 0, c = 0;
    pipe->locate(pipe->getTotal(), &s, &r, &c);
    EXPECT_EQ(s, 255);
}

} // namespace

// Two levels on an 8 x 8 image with 2 x 2 subblocks: the rows of the finest
// level come first, each row's bands in order, and the coarse level follows
// once the finer rows that need it are stored.
TEST(SubblockOrderTest, TwoLevelOrderWorkedByHand) {
    std::unique_ptr<OrderingPipe> pipe(OrderingPipe::create(2, 2, 8, 8));
    ASSERT_NE(pipe, nullptr);
    const std::vector<Subblock> expected = {
        {5, 0, 0}, {5, 0, 1}, {6, 0, 0}, {6, 0, 1}, {7, 0, 0}, {7, 0, 1}, {8, 0, 0},
        {8, 0, 1}, {5, 1, 0}, {5, 1, 1}, {6, 1, 0}, {6, 1, 1}, {7, 1, 0}, {7, 1, 1},
        {8, 1, 0}, {8, 1, 1}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    EXPECT_EQ(storedOrder(*pipe), expected);
}

// A 5 x 5 image, one level, 2 x 2 subblocks: full rows first, then the
// partial last rows of subbands 0, 1 and 2 in subband order.
TEST(SubblockOrderTest, PartialRowsFollowTheFullRows) {
    std::unique_ptr<OrderingPipe> pipe(OrderingPipe::create(2, 1, 5, 5));
    ASSERT_NE(pipe, nullptr);
    const std::vector<Subblock> expected = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {2, 0, 0},
                                            {3, 0, 0}, {3, 0, 1}, {4, 0, 0}, {0, 1, 0}, {0, 1, 1},
                                            {1, 1, 0}, {1, 1, 1}, {2, 1, 0}};
    EXPECT_EQ(storedOrder(*pipe), expected);
}

// Including levels one pixel wide or high, where the high-pass subbands have
// no columns (or rows) at all.
TEST(SubblockOrderTest, PositionIsAPermutationAndLocateItsInverse) {
    const Geometry table[] = {
        {8, 8, 2, 2},     {5, 5, 2, 1},       {1, 1, 1, 0},       {1, 1, 4, 3},
        {1, 17, 2, 4},    {17, 1, 2, 4},      {2, 9, 1, 3},       {3, 3, 1, 2},
        {100, 60, 64, 2}, {640, 480, 64, 5},  {1000, 999, 32, 6}, {257, 129, 16, 8},
        {64, 64, 64, 0},  {65, 63, 8, 3},     {31, 33, 4, 5},     {4096, 17, 64, 6},
        {7, 300, 3, 7},   {128, 128, 128, 1}, {129, 5, 128, 2},   {2, 2, 1, 1},
    };
    for (const Geometry& g : table) {
        expectPermutation(g);
    }
    std::mt19937 random(17);
    for (int trial = 0; trial < 150; ++trial) {
        const Geometry g{
            1 + static_cast<int32_t>(random() % 300), 1 + static_cast<int32_t>(random() % 300),
            static_cast<uint16_t>(1 + random() % 40), static_cast<uint8_t>(random() % 9)};
        expectPermutation(g);
    }
}

TEST(SubblockOrderTest, RefusesBadGeometry) {
    EXPECT_EQ(OrderingPipe::create(0, 1, 8, 8), nullptr);
    EXPECT_EQ(OrderingPipe::create(4, 1, 0, 8), nullptr);
    EXPECT_EQ(OrderingPipe::create(4, 63, 8, 8), nullptr);
    // More subblocks than 32-bit positions can number.
    EXPECT_EQ(OrderingPipe::create(1, 0, 70000, 70000), nullptr);
}
