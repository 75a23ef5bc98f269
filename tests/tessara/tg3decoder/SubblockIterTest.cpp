/*
 * Checks that an iterator over an image's subblocks visits them in the right order, by comparing
 * its walk with a list built independently. For kind 5 that list comes from the subband table, for
 * kind 1 from the ordering pipe's own position lookup. An iterator is created by kind, must be
 * initialised with an image info whose subband table is built, and is then reset, read and
 * advanced until it reports done. The descriptor it exposes is mutable and also carries band and
 * plane, which the subblock steps must leave alone.
 */
#include "TG3DecoderTestImages.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/common/TG3SubblockIter.h"
#include "tessara/common/TG3SubblockOrder.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace Zenvarlabs;

namespace {

using Visit = std::pair<int, uint32_t>; // subband, subblock index

// The iterator must already be initialised. Resetting first lets a test walk the same iterator
// again with another step, whatever state the last walk left.
std::vector<Visit> walk(TG3SubblockIter& iter, uint32_t step) {
    std::vector<Visit> visits;
    iter.reset();
    while (!iter.isDone()) {
        visits.emplace_back(iter.getDesc().subband, iter.getDesc().subblock);
        iter.advance(step);
    }
    return visits;
}

} // namespace

TEST(SubblockIterTest, CreateByKind) {
    for (int kind : {0, 2, 3, 4, 6, 255, -1}) {
        EXPECT_EQ(TG3SubblockIter::create(kind), nullptr) << kind;
    }
    std::unique_ptr<TG3SubblockIter> pipe(TG3SubblockIter::create(1));
    std::unique_ptr<TG3SubblockIter> sbcp(TG3SubblockIter::create(5));
    EXPECT_NE(dynamic_cast<PipeSubblockIter*>(pipe.get()), nullptr);
    EXPECT_NE(dynamic_cast<SBCPSubblockIter*>(sbcp.get()), nullptr);
}

// Subband by subband, each in index order; the high-pass bands of levels one
// pixel wide have no subblocks and are passed over.
TEST(SubblockIterTest, SubbandOrderVisitsEverySubblockOnce) {
    const TG3ImageInfo geometries[] = {zvTestImageInfo(100, 60, 32, 2), zvTestImageInfo(1, 9, 2, 3),
                                       zvTestImageInfo(9, 1, 4, 2), zvTestImageInfo(5, 5, 8, 0)};
    for (const TG3ImageInfo& info : geometries) {
        std::unique_ptr<TG3SubblockIter> iter(TG3SubblockIter::create(5));
        ASSERT_TRUE(iter->init(info));
        std::vector<Visit> expected;
        for (int s = 0; s < info.getSubbandCount(); ++s) {
            const TG3Subband& band = info.getSubband(s);
            // A band without rows or columns gives a product of zero and so adds nothing to the
            // expected list.
            for (uint32_t i = 0; i < uint32_t{band.subblockRows} * band.subblockColumns; ++i) {
                expected.emplace_back(s, i);
            }
        }
        EXPECT_EQ(walk(*iter, 1), expected) << info.width << "x" << info.height;
        // Larger steps land where single steps would.
        std::vector<Visit> everyThird;
        for (std::size_t i = 0; i < expected.size(); i += 3) {
            everyThird.push_back(expected[i]);
        }
        EXPECT_EQ(walk(*iter, 3), everyThird);
        iter->reset();
        // Advancing by the full count from the first subblock goes one past the last, which must
        // turn the descriptor into the end marker.
        iter->advance(static_cast<uint32_t>(expected.size()));
        EXPECT_TRUE(iter->isDone());
        EXPECT_EQ(iter->getDesc(), TG3PlaneDesc::end());
    }
}

TEST(SubblockIterTest, PipeOrderFollowsTheOrdering) {
    const TG3ImageInfo geometries[] = {zvTestImageInfo(100, 60, 16, 3),
                                       zvTestImageInfo(1, 17, 2, 4), zvTestImageInfo(33, 2, 4, 1),
                                       zvTestImageInfo(7, 7, 8, 0)};
    for (const TG3ImageInfo& info : geometries) {
        std::unique_ptr<OrderingPipe> pipe(
            OrderingPipe::create(info.subblockSize, info.numLevels, info.height, info.width));
        ASSERT_NE(pipe, nullptr);
        std::vector<Visit> expected;
        for (uint32_t p = 0; p < pipe->getTotal(); ++p) {
            int s = 0;
            uint32_t r = 0, c = 0;
            pipe->locate(p, &s, &r, &c);
            // Turns row and column into a row-major index within the subband: in the 100 x 60
            // image, subband 9 is 50 x 30 with four subblock columns, so row 1, column 2 is index
            // 6.
            expected.emplace_back(s, r * info.getSubband(s).subblockColumns + c);
        }
        ASSERT_EQ(int64_t(expected.size()), info.getTotalSubblockCount());

        std::unique_ptr<TG3SubblockIter> iter(TG3SubblockIter::create(1));
        ASSERT_TRUE(iter->init(info));
        EXPECT_EQ(walk(*iter, 1), expected);
        std::vector<Visit> everyFifth;
        for (std::size_t i = 0; i < expected.size(); i += 5) {
            everyFifth.push_back(expected[i]);
        }
        EXPECT_EQ(walk(*iter, 5), everyFifth);
    }
}

// Band and plane belong to the plane walker: moving the subblock keeps them.
TEST(SubblockIterTest, AdvanceKeepsBandAndPlane) {
    const TG3ImageInfo info = zvTestImageInfo(64, 64, 16, 2);
    for (int kind : {1, 5}) {
        std::unique_ptr<TG3SubblockIter> iter(TG3SubblockIter::create(kind));
        ASSERT_TRUE(iter->init(info));
        iter->reset();
        iter->getDesc().band = 2;
        iter->getDesc().plane = 17;
        // Both orders hold 21 subblocks here, so four steps stay inside the walk: kind 1 reaches
        // subband 7, kind 5 subband 4.
        iter->advance(4);
        EXPECT_EQ(iter->getDesc().band, 2);
        EXPECT_EQ(iter->getDesc().plane, 17);
        iter->reset();
        // Unlike an advance, a reset clears band and plane too. With two levels the pipe order
        // starts in the finest level, at subband 5, while subband order starts at 0.
        EXPECT_EQ(iter->getDesc(),
                  (TG3PlaneDesc{0, 0, static_cast<uint8_t>(kind == 1 ? 5 : 0), 0}));
    }
}

TEST(SubblockIterTest, InitNeedsABuiltSubbandTable) {
    TG3ImageInfo unbuilt;
    for (int kind : {1, 5}) {
        std::unique_ptr<TG3SubblockIter> iter(TG3SubblockIter::create(kind));
        EXPECT_FALSE(iter->init(unbuilt)) << kind;
    }
}
