#include "tessara/tg2decoder/TG2BufferPool.h"
#include "tessara/tg2decoder/TG2Subband.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Zenvarlabs;

// A buffer given back is handed out again for a request it fits without
// wasting half of it, cleared when asked; small and far smaller requests get
// buffers of their own.
TEST(TG2BufferPoolTest, ReusesFittingBuffersAndClearsOnRequest) {
    TG2BufferPool<float> pool;
    constexpr std::size_t kCount = 3 * TG2BufferPool<float>::kMinPooled;
    float* first = nullptr;
    {
        TG2Buffer<float> buffer = TG2BufferPool<float>::take(&pool, kCount, true);
        ASSERT_NE(buffer, nullptr);
        EXPECT_TRUE(
            std::all_of(buffer.get(), buffer.get() + kCount, [](float v) { return v == 0; }));
        std::fill(buffer.get(), buffer.get() + kCount, 7.0f);
        first = buffer.get();
    }
    EXPECT_EQ(pool.freeSamples(), kCount);

    struct Case {
        std::size_t count;
        bool zero;
        bool reused;
    };
    const Case cases[] = {
        {kCount, true, true},
        {kCount - 100, false, true},
        {kCount / 2 + 1, true, true},
        {kCount / 2 - 1, true, false}, // would waste more than half
        {kCount + 1, true, false},     // does not fit
        {16, true, false},             // below the pooled size
    };
    for (const Case& c : cases) {
        TG2Buffer<float> buffer = TG2BufferPool<float>::take(&pool, c.count, c.zero);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer.get() == first, c.reused) << c.count;
        if (c.zero) {
            EXPECT_TRUE(std::all_of(buffer.get(), buffer.get() + c.count, [](float v) {
                return v == 0;
            })) << c.count;
        }
        std::fill(buffer.get(), buffer.get() + c.count, 7.0f);
    }
    pool.clear();
    EXPECT_EQ(pool.freeSamples(), 0u);
}

// The planes of a tree come from its pool and go back to it with the tree,
// and a derived tree's planes do too.
TEST(TG2BufferPoolTest, TreePlanesReturnToThePool) {
    TG2BufferPool<float> pool;
    {
        TG2Subband tree(512, 512, 2, 1, 0, ZVIPixelRect{0, 0, 511, 63}, nullptr, false, false,
                        &pool);
        tree.synthesizeTree(nullptr);
        ASSERT_TRUE(tree.isLeaf());
        EXPECT_GT(pool.freeSamples(), 0u); // the children's and intermediates' planes
    }
    const std::size_t afterOne = pool.freeSamples();
    EXPECT_GE(afterOne, std::size_t{2} * 512 * 64); // the root's planes came back as well
    {
        TG2Subband tree(512, 512, 2, 1, 0, ZVIPixelRect{0, 0, 511, 63}, nullptr, false, false,
                        &pool);
        tree.synthesizeTree(nullptr);
    }
    EXPECT_EQ(pool.freeSamples(), afterOne); // the second tree used the same buffers
}
