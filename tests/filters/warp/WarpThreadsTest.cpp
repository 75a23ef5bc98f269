// The warp filter's bands as tasks of the oneTBB pool, whose thread count is
// what the programs' -j sets (tbb::global_control): the output does not
// depend on it, and bands run at once only when it allows. Also built on its
// own for the ThreadSanitizer run.
#include "common/ZVTestWarp.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <cstddef>
#include <memory>

using namespace Zenvarlabs;

// Strips of one band or of many, on one thread or several: the same pixels,
// and one set of transformers for the read.
TEST(WarpThreads, OutputIsTheSameWhateverTheThreadCount) {
    const ZVTestReprojection reprojection;
    ASSERT_TRUE(reprojection.ready());
    struct Run {
        std::size_t threads;
        uint32_t stripHeight;
    };
    const Run runs[] = {{1, 64}, {1, ZVIBaseWarpFilter::kRowsPerBand}, {3, 64}, {8, 64}, {8, 5}};
    std::unique_ptr<ZVISceneBuffer> first;
    for (const Run& run : runs) {
        SCOPED_TRACE(testing::Message()
                     << run.threads << " threads, strips of " << run.stripHeight);
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, run.threads);
        ZVIRef<ZVIGDALWarpFilter> warp = reprojection.makeWarp();
        ASSERT_TRUE(warp);
        std::unique_ptr<ZVISceneBuffer> out = reprojection.read(*warp, run.stripHeight);
        ASSERT_TRUE(out);
        EXPECT_EQ(1, warp->getTransformerCreations());
        if (run.threads == 1) {
            // Bands one after the other never need a second transformer.
            EXPECT_EQ(0u, warp->getTransformerCopies());
        }
        if (!first) {
            first = std::move(out);
            continue;
        }
        for (int32_t y = 0; y < reprojection.height(); ++y) {
            for (int32_t x = 0; x < reprojection.width(); ++x) {
                ASSERT_EQ(zvTestSampleAt(*first, 0, x, y), zvTestSampleAt(*out, 0, x, y))
                    << x << "," << y;
            }
        }
    }
}

// The bands of a strip run as tasks of the pool the thread count limits:
// with four threads some run at once (each with a transformer of its own),
// never more than four.
TEST(WarpThreads, BandsRunAtOnceWithinTheThreadCount) {
    if (tbb::info::default_concurrency() < 2) {
        GTEST_SKIP() << "one core: no two bands can run at once";
    }
    const ZVTestReprojection reprojection;
    ASSERT_TRUE(reprojection.ready());
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 4);
    ZVIRef<ZVIGDALWarpFilter> warp = reprojection.makeMeetingWarp();
    ASSERT_TRUE(warp);
    ASSERT_TRUE(reprojection.read(*warp, 64));
    EXPECT_GT(warp->getTransformerCopies(), 0u);
    EXPECT_LE(warp->getTransformerCopies(), 3u);
    EXPECT_EQ(1, warp->getTransformerCreations());
}
