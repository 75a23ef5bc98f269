/*
 * Checks the subband tree that rebuilds an image region from wavelet coefficients. The usual order
 * is to create a tree for a rectangle, fill its leaves from a test analysis, call synthesizeTree
 * and read the samples from the root, which has become a leaf. On that path the tests compare full
 * images, strips and strips that reuse coefficients of their predecessor through intersect,
 * remainderAfter and mergeFrom. Others cover the geometry, gains and leaf order that filling
 * depends on, the error codes for mismatched input, interruption and the moving of single planes.
 */
#include "tessara/tg2decoder/TG2Subband.h"
#include "common/tessara/ZVTestTG2Forward97.h"
#include "core/ZVIDelegates.h"
#include "tessara/tg2decoder/TG2WaveletSynthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace Zenvarlabs;

namespace {

// A failed expectation does not end the test, so a null tree can reach the caller, who has to
// check before using it.
std::unique_ptr<TG2Subband> makeTree(int32_t width, int32_t height, int32_t bands, int32_t levels,
                                     int32_t level, const ZVIPixelRect& rect) {
    std::unique_ptr<TG2Subband> tree;
    const ZVStatus status =
        TG2Subband::createTree(width, height, bands, levels, level, rect, &tree);
    EXPECT_EQ(status, 0);
    return tree;
}

// Rectangles are written as first column, first row, last column, last row, with both ends
// included. Only the two children that treat rows and columns alike are compared; the mixed ones
// combine the same two rules.
struct ChildRectCase {
    ZVIPixelRect parent;
    int32_t width, height;
    ZVIPixelRect low;  // [low][low]
    ZVIPixelRect high; // [high][high]
};

TEST(TG2SubbandTest, ChildRectanglesCarryTheFilterSupport) {
    // Parent row 90 falls on child row 45; the low child starts one before it, at 44, and the high
    // child two before, at 43. Row 20 gives 9 and 8 in the same way. At the image border the range
    // is cut to the child, which for 100 samples ends at 49.
    const ChildRectCase cases[] = {
        // Rows 0..15 of a 100-row image: both children rows 0..9.
        {{0, 0, 99, 15}, 100, 100, {0, 0, 49, 9}, {0, 0, 49, 9}},
        // Reaching the last row and column: cut at the child's size.
        {{0, 90, 99, 99}, 100, 100, {0, 44, 49, 49}, {0, 43, 49, 49}},
        // One row in the middle: at least five samples each.
        {{20, 20, 20, 20}, 100, 100, {9, 9, 13, 13}, {8, 8, 12, 12}},
        // Odd size: the low child is one longer than the high one.
        {{0, 0, 6, 6}, 7, 7, {0, 0, 3, 3}, {0, 0, 2, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TG2Subband::childRect(c.parent, c.width, c.height, false, false), c.low);
        EXPECT_EQ(TG2Subband::childRect(c.parent, c.width, c.height, true, true), c.high);
    }
}

TEST(TG2SubbandTest, OneLevelTreeForTheFirstStrip) {
    auto tree = makeTree(100, 100, 1, 1, 0, {0, 0, 99, 15});
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->getChild(0, 0)->getRect(), (ZVIPixelRect{0, 0, 49, 9}));
    EXPECT_EQ(tree->getChild(0, 1)->getRect(), (ZVIPixelRect{0, 0, 49, 9}));
    // The full height describes the whole subband, half of 100, and not the ten rows this strip
    // needs.
    EXPECT_EQ(tree->getChild(0, 1)->getFullHeight(), 50);
}

TEST(TG2SubbandTest, LeavesFollowTheFileSubbandOrder) {
    // 2 levels of a 13 x 11 image decoded at full size.
    auto tree = makeTree(13, 11, 1, 2, 0, {0, 0, 12, 10});
    ASSERT_NE(tree, nullptr);
    struct Expected {
        int32_t width, height, level;
        double gain;
    };
    // One synthesis level contributes k * k for low-low, 1 for a mixed band and 1 / (k * k) for
    // high-high, and the factors multiply along the path. The high-high band of level 2 therefore
    // has k * k * 1 / (k * k) = 1.
    const double k = kTG2K;
    // The low part takes the extra sample of an odd size: 13 x 11 splits into 7 and 6 columns and
    // 6 and 5 rows, then 7 x 6 into 4 and 3 columns and 3 and 3 rows. getLevel is 2 for the finer
    // leaves as well.
    const Expected expected[] = {
        {4, 3, 2, std::pow(k, 4)}, // coarsest low-low
        {3, 3, 2, k * k},          // level 2: columns high
        {4, 3, 2, k * k},          //          rows high
        {3, 3, 2, 1.0},            //          both high
        {6, 6, 2, 1.0},            // level 1: columns high
        {7, 5, 2, 1.0},            //          rows high
        {6, 5, 2, 1.0 / (k * k)},  //          both high
    };
    int32_t index = 0;
    for (TG2Subband* leaf = tree->firstLeaf(); leaf != nullptr; leaf = leaf->nextLeaf()) {
        // Stops before a surplus leaf would index past the table; the check after the loop catches
        // missing leaves.
        ASSERT_LT(index, 7);
        const Expected& e = expected[index];
        EXPECT_EQ(leaf->getLeafIndex(), index);
        EXPECT_EQ(leaf->getFullWidth(), e.width) << index;
        EXPECT_EQ(leaf->getFullHeight(), e.height) << index;
        EXPECT_EQ(leaf->getLevel(), e.level) << index;
        EXPECT_NEAR(leaf->getGain(), e.gain, 1e-6) << index;
        ++index;
    }
    EXPECT_EQ(index, 7);
}

TEST(TG2SubbandTest, RootSizeAndGainFollowTheLevel) {
    struct Case {
        int32_t level;
        int32_t width, height;
        double gain;
    };
    const double k2 = kTG2KSquared;
    // A positive level halves the size and rounds up, 13 to 7 to 4, and a negative one doubles it.
    // The root's gain is k2 to the power of the level, so it drops below the level 0 gain or rises
    // above it along with the size.
    const Case cases[] = {
        {0, 13, 11, 1.0},
        {1, 7, 6, k2},
        {2, 4, 3, k2 * k2},
        {-1, 26, 22, 1.0 / k2},
        {-2, 52, 44, 1.0 / (k2 * k2)},
    };
    for (const auto& c : cases) {
        auto tree = makeTree(13, 11, 1, 2, c.level, {0, 0, 0, 0});
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->getFullWidth(), c.width) << c.level;
        EXPECT_EQ(tree->getFullHeight(), c.height) << c.level;
        EXPECT_NEAR(tree->getGain(), c.gain, 1e-6) << c.level;
        // Leaves down to the file's coarsest band: 3 per level below the root.
        int32_t leaves = 0;
        for (TG2Subband* leaf = tree->firstLeaf(); leaf != nullptr; leaf = leaf->nextLeaf()) {
            ++leaves;
        }
        // At level 2 the root is itself the coarsest band, giving one leaf; at level -2 there are
        // four levels below it, giving 13.
        EXPECT_EQ(leaves, 3 * (2 - c.level) + 1) << c.level;
    }
}

TEST(TG2SubbandTest, BadRectanglesAndLevelsAreRefused) {
    struct Case {
        int32_t width, height, levels, level;
        ZVIPixelRect rect;
        ZVStatus status;
    };
    // The third case fails because 16 columns shrink to 8 at level 1, so 7 is the last valid
    // column. For level -15 the width would be 100000 * 32768 = 3276800000, above the 32-bit limit
    // of 2147483647.
    const Case cases[] = {
        {16, 16, 2, 0, {0, 0, 16, 15}, 8008}, // past the last column
        {16, 16, 2, 0, {-1, 0, 3, 3}, 8008},  // negative column
        {16, 16, 2, 1, {0, 0, 8, 7}, 8008},   // past the level's size
        {16, 16, 2, 0, {0, 1, -1, 0}, 8008},  // empty
        {16, 16, 2, 3, {0, 0, 0, 0}, 8009},   // above the number of levels
        // Magnified sizes beyond 32 bits: refused, not wrapped.
        {100000, 10, 1, -15, {0, 0, 0, 0}, 8009},
        {16, 16, 1, -31, {0, 0, 0, 0}, 8009},
        {16, 16, 1, -100, {0, 0, 0, 0}, 8009},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TG2Subband> tree;
        EXPECT_EQ(TG2Subband::createTree(c.width, c.height, 1, c.levels, c.level, c.rect, &tree),
                  c.status)
            << c.level;
        // A refusal must leave the caller's pointer null, with no partly built tree behind it.
        EXPECT_EQ(tree, nullptr);
    }
    // The largest magnification that still fits builds.
    EXPECT_NE(makeTree(16, 16, 1, 1, -26, {0, 0, 0, 0}), nullptr);
}

// A source image, its analysis and a tree filled from it.
class TG2SynthesisFixture : public ::testing::Test {
protected:
    // These sizes meet odd and even splits on the way down: 37 becomes 19, 10 and 5, and 29
    // becomes 15, 8 and 4.
    static constexpr int32_t kWidth = 37;
    static constexpr int32_t kHeight = 29;
    static constexpr int32_t kLevels = 3;

    void SetUp() override {
        // The fixed seed keeps the image the same in each test. The noise adds detail from sample
        // to sample, so the high bands carry real content as well.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(-20.0f, 20.0f);
        source_.resize(static_cast<size_t>(kWidth) * kHeight);
        for (int32_t r = 0; r < kHeight; ++r) {
            for (int32_t c = 0; c < kWidth; ++c) {
                source_[static_cast<size_t>(r) * kWidth + c] =
                    128.0f + 80.0f * std::sin(0.3f * c) * std::cos(0.2f * r) + noise(random);
            }
        }
    }

    // Fills every leaf of the tree (band 0 and, scaled, band 1) from the
    // given subband values.
    static void fillLeaves(TG2Subband& tree, const std::vector<TG2TestSubband>& subbands,
                           bool quantised, float step) {
        // The leaf index selects the subband, so the analysis must return its bands in the tree's
        // leaf order. The size assertions catch a different order only where the sizes differ.
        for (TG2Subband* leaf = tree.firstLeaf(); leaf != nullptr; leaf = leaf->nextLeaf()) {
            if (leaf->isEmpty()) {
                continue;
            }
            const TG2TestSubband& band = subbands[static_cast<size_t>(leaf->getLeafIndex())];
            // In a helper a fatal assertion returns from the helper alone; the calling test goes
            // on with a partly filled tree.
            ASSERT_EQ(band.width, leaf->getFullWidth());
            ASSERT_EQ(band.height, leaf->getFullHeight());
            leaf->allocatePlanes();
            const ZVIPixelRect& r = leaf->getRect();
            for (int32_t y = r.firstRow; y <= r.lastRow; ++y) {
                for (int32_t x = r.firstCol; x <= r.lastCol; ++x) {
                    // Two layouts meet here: the analysis stores the whole subband with its full
                    // width as stride, the leaf just its rectangle with its own stride. For a leaf
                    // starting at row 4 and column 0, sample (3, 5) of a band 19 wide is read from
                    // 5 * 19 + 3 = 98 and written to row 1, column 3.
                    const size_t i = static_cast<size_t>(y) * band.width + x;
                    const float v = quantised
                                        ? zvTestTG2Dequantise(band.quantised[i], step, band.gain)
                                        : band.coefficients[i];
                    const size_t o = static_cast<size_t>(y - r.firstRow) * leaf->getRowStride() +
                                     (x - r.firstCol);
                    leaf->getPlane(0)[o] = v;
                    if (leaf->getPlaneCount() > 1) {
                        // Band 1 differs from band 0 by a known factor, so swapped or mixed bands
                        // show up in the result.
                        leaf->getPlane(1)[o] = 2.0f * v;
                    }
                }
            }
        }
    }

    std::vector<float> source_;
};

TEST_F(TG2SynthesisFixture, ForwardThenInverseRestoresTheImage) {
    const auto subbands = zvTestTG2Analyse(source_, kWidth, kHeight, kLevels);
    auto tree = makeTree(kWidth, kHeight, 2, kLevels, 0, {0, 0, kWidth - 1, kHeight - 1});
    ASSERT_NE(tree, nullptr);
    // The step is unused when the coefficients are not quantised.
    fillLeaves(*tree, subbands, false, 0.0f);
    tree->synthesizeTree(nullptr);
    // Synthesis consumes the children and leaves the samples in the root's own planes.
    ASSERT_TRUE(tree->isLeaf());
    for (size_t i = 0; i < source_.size(); ++i) {
        // One running index serves both images because the rectangle spans the full width. The
        // tolerance for band 1 doubles along with its values.
        ASSERT_NEAR(tree->getPlane(0)[i], source_[i], 1e-3f) << i;
        ASSERT_NEAR(tree->getPlane(1)[i], 2.0f * source_[i], 2e-3f) << i;
    }
}

TEST_F(TG2SynthesisFixture, QuantisedCoefficientsStayWithinTheStep) {
    // Each coefficient is off by at most half a step over its gain; through
    // three levels of synthesis the samples stay within one step.
    constexpr float kStep = 1.0f;
    auto subbands = zvTestTG2Analyse(source_, kWidth, kHeight, kLevels);
    zvTestTG2Quantise(subbands, kStep);
    auto tree = makeTree(kWidth, kHeight, 1, kLevels, 0, {0, 0, kWidth - 1, kHeight - 1});
    ASSERT_NE(tree, nullptr);
    // Dequantising needs the same step that zvTestTG2Quantise used just above, together with the
    // gain of each band.
    fillLeaves(*tree, subbands, true, kStep);
    tree->synthesizeTree(nullptr);
    float worst = 0.0f;
    for (size_t i = 0; i < source_.size(); ++i) {
        worst = std::max(worst, std::fabs(tree->getPlane(0)[i] - source_[i]));
    }
    EXPECT_LT(worst, kStep);
}

TEST_F(TG2SynthesisFixture, StripsEqualTheWholeImage) {
    const auto subbands = zvTestTG2Analyse(source_, kWidth, kHeight, kLevels);
    auto whole = makeTree(kWidth, kHeight, 1, kLevels, 0, {0, 0, kWidth - 1, kHeight - 1});
    fillLeaves(*whole, subbands, false, 0.0f);
    whole->synthesizeTree(nullptr);
    // Besides full-width strips there is an inner window, the bottom right corner sample and a
    // single sample in the middle. Each tree gets only the coefficients inside its leaf
    // rectangles, so a filter margin that is too small would change the result.
    const ZVIPixelRect strips[] = {
        {0, 0, kWidth - 1, 7},   {5, 8, 30, 15},   {36, 28, 36, 28},
        {0, 20, kWidth - 1, 28}, {17, 13, 17, 13},
    };
    for (const auto& rect : strips) {
        auto tree = makeTree(kWidth, kHeight, 1, kLevels, 0, rect);
        ASSERT_NE(tree, nullptr);
        fillLeaves(*tree, subbands, false, 0.0f);
        tree->synthesizeTree(nullptr);
        for (int32_t y = rect.firstRow; y <= rect.lastRow; ++y) {
            for (int32_t x = rect.firstCol; x <= rect.lastCol; ++x) {
                // Strip samples are addressed relative to the rectangle's first row and column,
                // those of the whole image from its origin.
                ASSERT_FLOAT_EQ(
                    tree->getPlane(
                        0)[(y - rect.firstRow) * tree->getRowStride() + (x - rect.firstCol)],
                    whole->getPlane(0)[y * kWidth + x])
                    << x << "," << y;
            }
        }
    }
}

TEST_F(TG2SynthesisFixture, ConsecutiveStripsShareDecodedRows) {
    const auto subbands = zvTestTG2Analyse(source_, kWidth, kHeight, kLevels);
    auto whole = makeTree(kWidth, kHeight, 1, kLevels, 0, {0, 0, kWidth - 1, kHeight - 1});
    fillLeaves(*whole, subbands, false, 0.0f);
    whole->synthesizeTree(nullptr);

    // Strip 1 decoded in full; strip 2 gets the common rows from strip 1 and
    // decodes only the rows below them.
    auto previous = makeTree(kWidth, kHeight, 1, kLevels, 0, {3, 0, 30, 7});
    // The two strips have no image row in common, yet their leaves overlap, because the filter
    // needs coefficients from beyond the strip's edge.
    auto current = makeTree(kWidth, kHeight, 1, kLevels, 0, {3, 8, 30, 15});
    fillLeaves(*previous, subbands, false, 0.0f);
    // previous must be filled before this call, since the overlap takes copies of its
    // coefficients.
    std::unique_ptr<TG2Subband> overlap = TG2Subband::intersect(*previous, *current);
    ASSERT_NE(overlap, nullptr);
    previous.reset(); // the overlap holds its own copies
    std::unique_ptr<TG2Subband> rest = current->remainderAfter(*overlap);
    ASSERT_NE(rest, nullptr);

    // Per leaf the overlap and the remainder split the strip's rows.
    TG2Subband* o = overlap->firstLeaf();
    TG2Subband* r = rest->firstLeaf();
    int32_t sharedRows = 0;
    // The three trees are walked in step; this works because their leaves have the same number and
    // order, which the index checks confirm.
    for (TG2Subband* c = current->firstLeaf(); c != nullptr; c = c->nextLeaf()) {
        ASSERT_NE(o, nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(o->getLeafIndex(), c->getLeafIndex());
        EXPECT_EQ(r->getLeafIndex(), c->getLeafIndex());
        EXPECT_EQ(r->getGain(), c->getGain());
        EXPECT_EQ(o->getRect().firstRow, c->getRect().firstRow);
        EXPECT_EQ(o->getRect().firstCol, c->getRect().firstCol);
        EXPECT_EQ(o->getRect().lastCol, c->getRect().lastCol);
        // An empty remainder means that the overlap already covers all rows of this leaf, so it
        // counts as zero.
        const int32_t restRows = r->isEmpty() ? 0 : r->getRows();
        EXPECT_EQ(o->getRows() + restRows, c->getRows());
        sharedRows += o->getRows();
        o = o->nextLeaf();
        r = r->nextLeaf();
    }
    // Without this check the row sums above would also hold for an overlap that shares nothing.
    EXPECT_GT(sharedRows, 0);

    fillLeaves(*rest, subbands, false, 0.0f);
    // Only the remainder and the overlap carry coefficients; current gets its own from these two
    // merges, and both have to come before the synthesis.
    current->mergeFrom(*rest);
    current->mergeFrom(*overlap);
    current->synthesizeTree(nullptr);
    for (int32_t y = 8; y <= 15; ++y) {
        for (int32_t x = 3; x <= 30; ++x) {
            ASSERT_FLOAT_EQ(current->getPlane(0)[(y - 8) * current->getRowStride() + (x - 3)],
                            whole->getPlane(0)[y * kWidth + x])
                << x << "," << y;
        }
    }
}

TEST(TG2SubbandSharingTest, MismatchedTreesAreRefused) {
    // Turns the outcome into a number: the code of a ZVUtilException, or 0 when the action returns
    // normally. Other exceptions pass through and fail the test.
    const auto codeOf = [](auto&& action) {
        try {
            action();
        } catch (const ZVUtilException& e) {
            return e.getCode();
        }
        return 0;
    };
    // twoBands, shallow, narrow and far each differ from next in one property: band count, depth,
    // column range or row range. That ties each code below to a single mismatch.
    auto oneBand = makeTree(32, 32, 1, 2, 0, {0, 0, 31, 7});
    auto twoBands = makeTree(32, 32, 2, 2, 0, {0, 8, 31, 15});
    auto shallow = makeTree(32, 32, 1, 1, 0, {0, 8, 31, 15});
    auto next = makeTree(32, 32, 1, 2, 0, {0, 8, 31, 15});
    auto narrow = makeTree(32, 32, 1, 2, 0, {0, 8, 15, 15});
    auto far = makeTree(32, 32, 1, 2, 0, {0, 24, 31, 31});
    EXPECT_EQ(codeOf([&] { TG2Subband::intersect(*oneBand, *twoBands); }), 8012);
    EXPECT_EQ(codeOf([&] { TG2Subband::intersect(*oneBand, *shallow); }), 8013);
    // Strips far apart share no detail rows at the finest level.
    EXPECT_EQ(codeOf([&] { TG2Subband::intersect(*oneBand, *far); }), 8014);
    // oneBand and next match, and their adjoining strips share rows through the filter margin, so
    // this overlap is valid input for the checks that follow.
    auto overlap = TG2Subband::intersect(*oneBand, *next);
    ASSERT_NE(overlap, nullptr);
    EXPECT_EQ(codeOf([&] { twoBands->remainderAfter(*overlap); }), 8015);
    EXPECT_EQ(codeOf([&] { shallow->remainderAfter(*overlap); }), 8016);
    EXPECT_EQ(codeOf([&] { narrow->remainderAfter(*overlap); }), 8014);
    EXPECT_EQ(codeOf([&] { shallow->mergeFrom(*overlap); }), 8011);
    EXPECT_EQ(codeOf([&] { narrow->mergeFrom(*overlap); }), 8023);
    // The matching tree is accepted after the refusals, which must therefore leave the overlap
    // usable.
    EXPECT_EQ(codeOf([&] { next->mergeFrom(*overlap); }), 0);
}

TEST(TG2SubbandSynthesisTest, ImagesOneSampleWideOrHighRoundTrip) {
    struct Case {
        int32_t width, height, levels;
    };
    // A size of 1 splits into a low part of 1 and a high part of 0, so these images produce empty
    // subbands. The 2 x 3 image shrinks to 1 x 1 after two levels and goes through a third one at
    // that size.
    const Case cases[] = {{1, 1, 1}, {1, 9, 2}, {9, 1, 2}, {2, 3, 3}};
    for (const auto& c : cases) {
        std::vector<float> source(static_cast<size_t>(c.width) * c.height);
        for (size_t i = 0; i < source.size(); ++i) {
            source[i] = 10.0f + 7.0f * static_cast<float>(i % 5);
        }
        const auto subbands = zvTestTG2Analyse(source, c.width, c.height, c.levels);
        auto tree = makeTree(c.width, c.height, 1, c.levels, 0, {0, 0, c.width - 1, c.height - 1});
        ASSERT_NE(tree, nullptr);
        for (TG2Subband* leaf = tree->firstLeaf(); leaf != nullptr; leaf = leaf->nextLeaf()) {
            const auto& band = subbands[static_cast<size_t>(leaf->getLeafIndex())];
            // Tree and analysis must agree that a band is empty; there are then no samples to
            // allocate or copy.
            if (leaf->isEmpty()) {
                EXPECT_TRUE(band.coefficients.empty());
                continue;
            }
            leaf->allocatePlanes();
            const ZVIPixelRect& r = leaf->getRect();
            for (int32_t y = r.firstRow; y <= r.lastRow; ++y) {
                for (int32_t x = r.firstCol; x <= r.lastCol; ++x) {
                    leaf->getPlane(0)[(y - r.firstRow) * leaf->getRowStride() + x - r.firstCol] =
                        band.coefficients[static_cast<size_t>(y) * band.width + x];
                }
            }
        }
        tree->synthesizeTree(nullptr);
        for (size_t i = 0; i < source.size(); ++i) {
            EXPECT_NEAR(tree->getPlane(0)[i], source[i], 1e-3f)
                << c.width << "x" << c.height << " at " << i;
        }
    }
}

class CountingInterrupt : public ZVIInterruptDelegate {
public:
    explicit CountingInterrupt(int stopAfter) : stopAfter_(stopAfter) {}
    // The counter rises before the comparison, so with stopAfter 3 the first three polls return 0
    // and the fourth returns 1.
    ZVStatus checkInterrupt() override { return ++polls_ > stopAfter_ ? 1 : 0; }
    int polls_ = 0;

private:
    int stopAfter_;
};

TEST(TG2SubbandSynthesisTest, InterruptStopsTheSynthesis) {
    auto tree = makeTree(32, 32, 1, 2, 0, {0, 0, 31, 7});
    ASSERT_NE(tree, nullptr);
    CountingInterrupt interrupt(3);
    try {
        tree->synthesizeTree(&interrupt);
        // Reached only if the synthesis ran to its end without throwing.
        FAIL() << "no interrupt";
    } catch (const ZVUtilException& e) {
        EXPECT_EQ(e.getCode(), 8040);
    }
    // Three polls let the work continue and the fourth stopped it; a higher count would mean
    // polling went on after the interrupt.
    EXPECT_EQ(interrupt.polls_, 4);

    // The limit is far above the number of polls for a tree this small, so this run completes and
    // shows that polling alone does no harm.
    CountingInterrupt never(1 << 30);
    auto other = makeTree(32, 32, 1, 2, 0, {0, 0, 31, 7});
    other->synthesizeTree(&never);
    EXPECT_GT(never.polls_, 0);
    EXPECT_TRUE(other->isLeaf());
}

TEST(TG2SubbandPlaneTest, PlanesMoveInAndOutOfANode) {
    // Zero levels make the root itself a leaf. Columns 1 to 4 and rows 2 to 3 give the 4 x 2 size
    // that the offsets below count in.
    auto tree = makeTree(8, 8, 2, 0, 0, {1, 2, 4, 3}); // a leaf of 4 x 2
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(tree->isLeaf());

    // A decoded block is copied into one plane taken out of the node.
    Array2D<float> plane(*tree, 1);
    // While the plane is outside, the node has no pointer for it; putPlane hands it back.
    EXPECT_EQ(tree->getPlane(1), nullptr);
    Array2D<float> block(1, 2, 1);
    block.allocatePlanes();
    block.getPlane(0)[0] = 5.0f;
    block.getPlane(0)[1] = 6.0f;
    // The block of two columns and one row goes to column 2, row 1, which is index 1 * 4 + 2 = 6
    // and the one after it. Copying also releases the block's own plane.
    block.copyInto(plane, 2, 1);
    EXPECT_EQ(block.getPlane(0), nullptr);
    tree->putPlane(plane, 1);
    ASSERT_NE(tree->getPlane(1), nullptr);
    EXPECT_EQ(tree->getPlane(1)[1 * 4 + 2], 5.0f);
    EXPECT_EQ(tree->getPlane(1)[1 * 4 + 3], 6.0f);
    // Samples that no block covered read as zero, so a plane may be filled in part.
    EXPECT_EQ(tree->getPlane(1)[0], 0.0f);

    const auto codeOf = [](auto&& action) {
        try {
            action();
        } catch (const ZVUtilException& e) {
            return e.getCode();
        }
        return 0;
    };
    // The tree has two bands, so index 2 is the first one out of range.
    EXPECT_EQ(codeOf([&] { Array2D<float> bad(*tree, 2); }), 8001);
    EXPECT_EQ(codeOf([&] {
                  Array2D<float> wide(1, 3, 1);
                  Array2D<float> target(*tree, 0);
                  wide.copyInto(target, 2, 0); // 2 + 3 > 4 columns
              }),
              8018);
    // The source has two planes and the target one, which is refused even though the size would
    // fit.
    EXPECT_EQ(codeOf([&] {
                  Array2D<float> two(2, 1, 1);
                  Array2D<float> target(*tree, 0);
                  two.copyInto(target, 0, 0);
              }),
              8019);
    // The plane has 3 x 2 samples and the node 4 x 2; putPlane accepts only a plane of the node's
    // own size.
    EXPECT_EQ(codeOf([&] {
                  Array2D<float> wrongSize(1, 3, 2);
                  wrongSize.allocatePlanes();
                  tree->putPlane(wrongSize, 0);
              }),
              8017);
}

} // namespace
