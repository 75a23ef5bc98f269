/*
 * Checks run lists, the run-list builder and masks, both on small cases worked by hand and on
 * random masks compared with a plain bitmap. A mask is an array of rows, each null or a list of
 * runs with inclusive ends. The helpers convert in both directions: bitmaps become masks,
 * optionally with runs cut into touching pieces, and results are painted back into bitmaps for
 * comparison. Painting hides overlaps and ordering, so a separate check covers the structure of
 * the lists. Region labels are compared with those of a flood fill, and the random generators use
 * constant seeds so that a failing iteration can be repeated.
 */
#include "core/ZVIMask.h"

#include "support/ZVStatusData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

using Runs = std::vector<std::pair<int32_t, int32_t>>;

// Copies the runs as given, without sorting or merging, so a test can also build overlapping
// lists. An empty vector gives a list with count 0, not a null pointer. Callers that hand the list
// to a mask use release(), because setRow takes ownership.
ZVIRunListPtr makeList(const Runs& runs) {
    ZVIRunListPtr list(zvAllocRunList(static_cast<uint32_t>(runs.size())));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        list->getRuns()[i] = ZVIRun{runs[i].first, runs[i].second};
    }
    return list;
}

// A null list and a list without runs both come back empty, so tests that care about the
// difference compare the pointer with nullptr themselves.
Runs runsOf(const ZVIRunList* list) {
    Runs runs;
    for (uint32_t i = 0; list != nullptr && i < list->getCount(); ++i) {
        runs.emplace_back(list->getRuns()[i].first, list->getRuns()[i].last);
    }
    return runs;
}

// A plain bitmap: the reference the run-length operations are checked against.
using Bitmap = std::vector<std::vector<bool>>;

// Rows of maximal runs; with splitChance, runs are cut at random columns into
// touching pieces, as unions of touching runs leave them.
void fillMask(const Bitmap& bits, ZVIMask* mask, std::mt19937* rng = nullptr,
              double splitChance = 0.0) {
    // A fatal assertion returns from the enclosing function without a value, which is why this
    // helper returns void and fills an output mask.
    ASSERT_EQ(mask->reset(static_cast<uint32_t>(bits.size())), ZVI_STS_Success);
    std::bernoulli_distribution split(splitChance);
    for (std::size_t r = 0; r < bits.size(); ++r) {
        Runs runs;
        const auto width = static_cast<int32_t>(bits[r].size());
        // The loop header has no increment: blank pixels advance c here and set pixels advance it
        // in the inner loop. The row 0110111 gives the runs 1..2 and 4..6.
        for (int32_t c = 0; c < width;) {
            if (!bits[r][c]) {
                ++c;
                continue;
            }
            int32_t start = c;
            while (c < width && bits[r][c]) {
                // Requiring c > start keeps a cut from producing an empty piece. A cut at column 6
                // of the run 4..6 leaves 4..5 and 6..6, which cover the same pixels. Without a
                // generator nothing is drawn and the runs stay maximal.
                if (c > start && rng != nullptr && split(*rng)) {
                    runs.emplace_back(start, c - 1);
                    start = c;
                }
                ++c;
            }
            runs.emplace_back(start, c - 1);
        }
        mask->setRow(static_cast<uint32_t>(r), runs.empty() ? nullptr : makeList(runs).release());
    }
}

// Runs must lie within 0..width - 1, since the bitmap is indexed unchecked. Overlapping runs would
// simply paint the same pixel twice and go unnoticed here, hence the extra isWellFormed check on
// results.
Bitmap bitmapOf(const ZVIMask& mask, int32_t width) {
    Bitmap bits(mask.getNumRows(), std::vector<bool>(width, false));
    for (uint32_t r = 0; r < mask.getNumRows(); ++r) {
        for (const auto& [first, last] : runsOf(mask.getRow(r))) {
            for (int32_t c = first; c <= last; ++c) {
                bits[r][c] = true;
            }
        }
    }
    return bits;
}

Bitmap randomBitmap(std::mt19937& rng, std::size_t rows, std::size_t cols, double density) {
    std::bernoulli_distribution on(density);
    Bitmap bits(rows, std::vector<bool>(cols));
    for (auto& row : bits) {
        for (std::size_t c = 0; c < cols; ++c) {
            row[c] = on(rng);
        }
    }
    return bits;
}

// Sorted by first column with no two runs overlapping.
bool isWellFormed(const ZVIMask& mask) {
    for (uint32_t r = 0; r < mask.getNumRows(); ++r) {
        const Runs runs = runsOf(mask.getRow(r));
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (runs[i].first > runs[i].second) {
                return false;
            }
            // Touching runs pass and a shared column fails: 0..4 followed by 5..9 is accepted,
            // 0..5 followed by 5..9 is not.
            if (i > 0 && runs[i].first <= runs[i - 1].second) {
                return false;
            }
        }
    }
    return true;
}

// 4-connected flood fill; regions numbered by their first pixel in raster order.
std::vector<std::vector<int>> floodLabels(const Bitmap& bits, int* regionCount) {
    const int rows = static_cast<int>(bits.size());
    std::vector<std::vector<int>> label(rows);
    for (int r = 0; r < rows; ++r) {
        // -1 marks a pixel without a region, and background pixels keep it to the end.
        label[r].assign(bits[r].size(), -1);
    }
    int next = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < static_cast<int>(bits[r].size()); ++c) {
            if (!bits[r][c] || label[r][c] >= 0) {
                continue;
            }
            std::vector<std::pair<int, int>> stack{{r, c}};
            // Pixels are labelled when pushed rather than when popped, so none can enter the stack
            // twice.
            label[r][c] = next;
            while (!stack.empty()) {
                const auto [y, x] = stack.back();
                stack.pop_back();
                // Up, down, left and right; leaving out the diagonals makes regions that meet at a
                // corner count as two.
                const int dy[] = {-1, 1, 0, 0};
                const int dx[] = {0, 0, -1, 1};
                for (int k = 0; k < 4; ++k) {
                    const int ny = y + dy[k];
                    const int nx = x + dx[k];
                    if (ny >= 0 && ny < rows && nx >= 0 && nx < static_cast<int>(bits[ny].size()) &&
                        bits[ny][nx] && label[ny][nx] < 0) {
                        label[ny][nx] = next;
                        stack.emplace_back(ny, nx);
                    }
                }
            }
            // The outer scan runs row by row and left to right, so a region takes its number from
            // its first pixel in that order. Comparing these numbers directly with labelRegions
            // therefore checks its numbering as well as its grouping.
            ++next;
        }
    }
    *regionCount = next;
    return label;
}

// One call on the builder. The range first..last and the single list a serve the gap cases; the
// union and intersection cases use a and b and leave the range at 0.
struct BuilderCase {
    const char* name;
    Runs a;
    Runs b;
    int32_t first;
    int32_t last;
    Runs expected;
};

// In the first gap case the runs 5..9 and 20..29 within 0..24 leave 0..4 and 10..19, because
// 20..24 is covered. The case at the int32 ends has runs touching both limits, where a step before
// the first column or past the last one cannot be represented.
TEST(RunListBuilderTest, GapsUnionAndIntersectionFollowTheWorkedExamples) {
    enum Op { Gaps, Union, Intersection };
    const struct {
        Op op;
        BuilderCase c;
    } cases[] = {
        {Gaps, {"gaps across two runs", {{5, 9}, {20, 29}}, {}, 0, 24, {{0, 4}, {10, 19}}}},
        {Gaps, {"gaps between runs", {{5, 9}, {20, 29}}, {}, 10, 19, {{10, 19}}}},
        {Gaps, {"range inside a run", {{5, 9}, {20, 29}}, {}, 5, 9, {}}},
        {Gaps, {"no runs", {}, {}, 3, 7, {{3, 7}}}},
        {Gaps, {"range after the runs", {{0, 2}}, {}, 4, 6, {{4, 6}}}},
        {Gaps,
         {"runs at the int32 ends",
          {{std::numeric_limits<int32_t>::min(), -1}, {5, std::numeric_limits<int32_t>::max()}},
          {},
          std::numeric_limits<int32_t>::min(),
          std::numeric_limits<int32_t>::max(),
          {{0, 4}}}},
        {Union, {"touching runs stay two", {{0, 4}}, {{5, 9}}, 0, 0, {{0, 4}, {5, 9}}}},
        {Union, {"overlapping runs merge", {{0, 5}}, {{5, 9}}, 0, 0, {{0, 9}}}},
        {Union, {"one side empty", {}, {{2, 3}, {8, 9}}, 0, 0, {{2, 3}, {8, 9}}}},
        {Union, {"both empty", {}, {}, 0, 0, {}}},
        {Union,
         {"interleaved",
          {{0, 2}, {10, 20}, {30, 31}},
          {{1, 5}, {12, 13}, {19, 25}, {40, 41}},
          0,
          0,
          {{0, 5}, {10, 25}, {30, 31}, {40, 41}}}},
        {Intersection, {"worked example", {{0, 10}}, {{3, 4}, {8, 12}}, 0, 0, {{3, 4}, {8, 10}}}},
        {Intersection, {"disjoint", {{0, 4}}, {{5, 9}}, 0, 0, {}}},
        {Intersection, {"shared ends", {{0, 5}, {7, 9}}, {{5, 7}}, 0, 0, {{5, 5}, {7, 7}}}},
    };
    // One builder serves all cases, so clear() must run before each or runs from the previous case
    // would remain in the list.
    ZVIRunListBuilder builder;
    for (const auto& [op, c] : cases) {
        SCOPED_TRACE(c.name);
        const ZVIRunListPtr a = makeList(c.a);
        const ZVIRunListPtr b = makeList(c.b);
        builder.clear();
        switch (op) {
        case Gaps:
            // An empty input is passed as null here, which makes "no runs" a check of a missing
            // row: the whole range 3..7 is one gap. Union and intersection receive a list with
            // count 0 instead.
            builder.appendGaps(c.a.empty() ? nullptr : a.get(), c.first, c.last);
            break;
        case Union:
            builder.appendUnion(a.get(), b.get());
            break;
        case Intersection:
            builder.appendIntersection(a.get(), b.get());
            break;
        }
        EXPECT_EQ(runsOf(builder.getRunList()), c.expected);
        const ZVIRunListPtr copy(builder.toRunList());
        // toRunList returns null when nothing was appended, the same form a blank mask row has.
        EXPECT_EQ(copy == nullptr, c.expected.empty());
        EXPECT_EQ(runsOf(copy.get()), c.expected);
    }
}

TEST(RunListBuilderTest, GrowsInStepsOf256AndKeepsEveryRun) {
    ZVIRunListBuilder builder;
    EXPECT_EQ(builder.getCapacity(), 256u);
    builder.clear();
    for (int32_t i = 0; i < 1000; ++i) {
        // The runs 0..1, 3..4, 6..7 and so on leave one blank column between neighbours, so none
        // overlap or touch and all 1000 must be stored.
        builder.appendRun(3 * i, 3 * i + 1);
    }
    // Capacity is a multiple of 256: 1000 runs need four steps, 1024, and reserving 1025 needs a
    // fifth, 1280. Clearing afterwards drops the runs but keeps the storage.
    EXPECT_EQ(builder.getCapacity(), 1024u);
    ASSERT_EQ(builder.getRunList()->getCount(), 1000u);
    EXPECT_EQ(builder.getRunList()->getRuns()[999].first, 2997);
    builder.reserve(1025);
    EXPECT_EQ(builder.getCapacity(), 1280u);
    builder.clear();
    EXPECT_EQ(builder.getCapacity(), 1280u);
    EXPECT_EQ(builder.getRunList()->getCount(), 0u);
}

// In the first case 0..4 and 2..6 merge into 0..6, 5..5 vanishes inside it, and 7..9 only touches
// column 6 and stays separate. In the second, the contained run 2..3 must not pull the end back
// from 10, or 4..12 would no longer merge.
TEST(RunListTest, CoalesceMergesOverlapsAndKeepsTouchingRuns) {
    const struct {
        Runs in;
        Runs out;
    } cases[] = {
        {{{0, 4}, {2, 6}, {5, 5}, {7, 9}}, {{0, 6}, {7, 9}}},
        {{{0, 10}, {2, 3}, {4, 12}}, {{0, 12}}},
        {{{1, 1}}, {{1, 1}}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // The function receives the address of the pointer and may change it, so ownership is held
        // in a raw pointer and the list is freed by hand. The checks in between are non-fatal, so
        // the free is still reached when one fails.
        ZVIRunList* list = makeList(c.in).release();
        EXPECT_EQ(zvCoalesceRunList(&list), c.out.size());
        EXPECT_EQ(runsOf(list), c.out);
        zvFreeIfNotNull(list);
    }
}

TEST(RunListTest, DuplicateReallocAndFindRun) {
    const ZVIRunListPtr list = makeList({{0, 4}, {10, 14}, {20, 24}});
    const ZVIRunListPtr copy(zvDuplicateRunList(list.get()));
    EXPECT_EQ(runsOf(copy.get()), runsOf(list.get()));
    EXPECT_EQ(zvDuplicateRunList(nullptr), nullptr);

    // The search returns the first run whose last column is not before the given one. Column 5
    // lies in the gap after 0..4 and finds the second run, column 14 is that run's inclusive end,
    // and column 25 is beyond them all, giving the position one past the last run.
    EXPECT_EQ(list->findRunEndingAtOrAfter(-3), list->getRuns());
    EXPECT_EQ(list->findRunEndingAtOrAfter(5), list->getRuns() + 1);
    EXPECT_EQ(list->findRunEndingAtOrAfter(14), list->getRuns() + 1);
    EXPECT_EQ(list->findRunEndingAtOrAfter(25), list->getRuns() + 3);
    EXPECT_EQ(list->lastRun()->first, 20);

    // The old list is released into the call and the returned pointer becomes the owner. Asking
    // for room for 64 runs must leave the count at 1.
    ZVIRunListPtr grown(zvReallocRunList(makeList({{1, 2}}).release(), 64));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(runsOf(grown.get()), (Runs{{1, 2}}));
}

TEST(MaskTest, RowOperationsAgreeWithABitmapOverRandomMasks) {
    std::mt19937 rng(12345);
    // Heights are drawn separately for the two masks and may be 0, so empty masks and masks of
    // unequal height both occur.
    std::uniform_int_distribution<std::size_t> rowsDist(0, 9);
    std::uniform_real_distribution<double> densityDist(0.1, 0.9);
    constexpr int32_t kWidth = 37;
    for (int iteration = 0; iteration < 300; ++iteration) {
        SCOPED_TRACE(iteration);
        const Bitmap bitsA = randomBitmap(rng, rowsDist(rng), kWidth, densityDist(rng));
        const Bitmap bitsB = randomBitmap(rng, rowsDist(rng), kWidth, densityDist(rng));
        ZVIMask a;
        ZVIMask b;
        fillMask(bitsA, &a, &rng, 0.2);
        fillMask(bitsB, &b, &rng, 0.2);

        const std::size_t longest = std::max(bitsA.size(), bitsB.size());
        Bitmap unionBits(longest, std::vector<bool>(kWidth, false));
        Bitmap interBits(longest, std::vector<bool>(kWidth, false));
        for (std::size_t r = 0; r < longest; ++r) {
            for (int32_t c = 0; c < kWidth; ++c) {
                // The row test comes first because the shorter bitmap has no such row; below its
                // end a mask counts as blank.
                const bool inA = r < bitsA.size() && bitsA[r][c];
                const bool inB = r < bitsB.size() && bitsB[r][c];
                unionBits[r][c] = inA || inB;
                interBits[r][c] = inA && inB;
            }
        }

        ZVIMask u;
        ASSERT_EQ(u.unionOf(a, b), ZVI_STS_Success);
        EXPECT_EQ(bitmapOf(u, kWidth), unionBits);
        // Equal bitmaps do not rule out overlapping or unsorted runs, so the structure is checked
        // separately.
        EXPECT_TRUE(isWellFormed(u));
        ZVIMask n;
        ASSERT_EQ(n.intersectionOf(a, b), ZVI_STS_Success);
        EXPECT_EQ(bitmapOf(n, kWidth), interBits);
        EXPECT_TRUE(isWellFormed(n));

        double area = 0;
        for (std::size_t r = 0; r < longest; ++r) {
            for (int32_t c = 0; c < kWidth; ++c) {
                area += unionBits[r][c] ? 1 : 0;
                EXPECT_EQ(u.contains(static_cast<int32_t>(r), c), unionBits[r][c]);
            }
        }
        // Exact comparison of doubles works because the area is a whole number of at most 9 * 37 =
        // 333 pixels.
        EXPECT_EQ(u.getArea(), area);

        // Gaps within [first, last] are the complement of the row inside it.
        ZVIRunListBuilder builder;
        for (std::size_t r = 0; r < bitsA.size(); ++r) {
            // The edges range from -3 to 40, beyond both sides of the row, and first may exceed
            // last. No column satisfies such an inverted range, so no gaps are expected then.
            std::uniform_int_distribution<int32_t> edge(-3, kWidth + 3);
            int32_t first = edge(rng);
            int32_t last = edge(rng);
            builder.clear();
            builder.appendGaps(a.getRow(static_cast<uint32_t>(r)), first, last);
            // Indices are shifted by 4 so that columns -4..40 map to 0..44, leaving room for gaps
            // that reach outside the bitmap.
            std::vector<bool> gaps(kWidth + 8, false);
            for (const auto& [f, l] : runsOf(builder.getRunList())) {
                ASSERT_LE(f, l);
                for (int32_t c = f; c <= l; ++c) {
                    gaps[c + 4] = true;
                }
            }
            for (int32_t c = -4; c < kWidth + 4; ++c) {
                const bool covered = c >= 0 && c < kWidth && bitsA[r][c];
                EXPECT_EQ(gaps[c + 4], c >= first && c <= last && !covered) << "column " << c;
            }
        }
    }
}

TEST(MaskTest, UnionAndIntersectionOfMasksOfDifferentHeights) {
    ZVIMask three;
    ZVIMask five;
    ASSERT_EQ(three.reset(3), ZVI_STS_Success);
    ASSERT_EQ(five.reset(5), ZVI_STS_Success);
    three.setRow(0, makeList({{0, 4}}).release());
    five.setRow(0, makeList({{5, 9}}).release());
    five.setRow(1, makeList({{0, 1}}).release());
    five.setRow(3, makeList({{2, 3}}).release());
    five.setRow(4, makeList({{7, 8}}).release());

    ZVIMask u;
    ASSERT_EQ(u.unionOf(three, five), ZVI_STS_Success);
    ASSERT_EQ(u.getNumRows(), 5u);
    EXPECT_EQ(runsOf(u.getRow(0)), (Runs{{0, 4}, {5, 9}}));
    EXPECT_EQ(runsOf(u.getRow(1)), (Runs{{0, 1}}));
    // Row 2 is blank in one input and absent from the other, and the union leaves it null.
    EXPECT_EQ(u.getRow(2), nullptr);
    EXPECT_EQ(runsOf(u.getRow(3)), (Runs{{2, 3}}));
    EXPECT_EQ(runsOf(u.getRow(4)), (Runs{{7, 8}}));

    ZVIMask n;
    ASSERT_EQ(n.intersectionOf(three, five), ZVI_STS_Success);
    // The result keeps the height of the taller input although no row has a common pixel: in row 0
    // the runs 0..4 and 5..9 touch without sharing a column, and the other rows have runs in one
    // mask at most.
    ASSERT_EQ(n.getNumRows(), 5u);
    for (uint32_t r = 0; r < 5; ++r) {
        EXPECT_EQ(n.getRow(r), nullptr) << r;
    }

    // An input may also be the output.
    ASSERT_EQ(five.unionOf(five, three), ZVI_STS_Success);
    EXPECT_EQ(runsOf(five.getRow(0)), (Runs{{0, 4}, {5, 9}}));
    // Row 4 exists only in the mask that is also the output, so its survival shows that the input
    // was read before being replaced.
    EXPECT_EQ(runsOf(five.getRow(4)), (Runs{{7, 8}}));
}

TEST(MaskTest, BoundsAreaRowsAndCopies) {
    ZVIMask mask;
    ZVIPixelRect bounds{};
    // Without runs the bounds come out inverted, each first at the int32 maximum and each last at
    // the minimum. Callers can recognise an empty mask by last being less than first.
    mask.getBounds(&bounds);
    EXPECT_EQ(bounds.firstCol, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(bounds.firstRow, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(bounds.lastCol, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(bounds.lastRow, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(mask.getArea(), 0.0);
    EXPECT_FALSE(mask.contains(0, 0));

    ASSERT_EQ(mask.reset(4), ZVI_STS_Success);
    mask.setRow(1, makeList({{-2, 3}, {10, 12}}).release());
    // A list with count 0 is stored as null, so readers of a mask need just the null check for
    // blank rows.
    mask.setRow(2, makeList({}).release());
    mask.setRow(3, makeList({{5, 20}}).release());
    mask.setRow(7, makeList({{0, 0}}).release()); // outside: freed, ignored
    EXPECT_EQ(mask.getRow(2), nullptr);
    mask.getBounds(&bounds);
    EXPECT_EQ(bounds.firstCol, -2);
    EXPECT_EQ(bounds.firstRow, 1);
    EXPECT_EQ(bounds.lastCol, 20);
    EXPECT_EQ(bounds.lastRow, 3);
    // The ends are inclusive: -2..3 is 6 pixels, 10..12 is 3 and 5..20 is 16.
    EXPECT_EQ(mask.getArea(), 6.0 + 3.0 + 16.0);
    EXPECT_TRUE(mask.contains(1, -2));
    EXPECT_FALSE(mask.contains(1, 4));
    EXPECT_TRUE(mask.contains(3, 20));
    // Rows outside 0..3 are answered with false, on either side of the mask.
    EXPECT_FALSE(mask.contains(-1, 0));
    EXPECT_FALSE(mask.contains(4, 5));

    // assign is deep.
    ZVIMask copy;
    ASSERT_EQ(copy.assign(mask), ZVI_STS_Success);
    mask.setRow(1, nullptr);
    EXPECT_EQ(runsOf(copy.getRow(1)), (Runs{{-2, 3}, {10, 12}}));
    EXPECT_EQ(copy.getArea(), 25.0);
    ASSERT_EQ(mask.reset(0), ZVI_STS_Success);
    EXPECT_EQ(mask.getNumRows(), 0u);
}

TEST(MaskTest, PrintWritesRowsWithRunsAndOptionalValues) {
    ZVIMask mask;
    ASSERT_EQ(mask.reset(3), ZVI_STS_Success);
    mask.setRow(0, makeList({{0, 4}, {6, 7}}).release());
    mask.setRow(2, makeList({{1, 1}}).release());
    ZVIRunValues labels;
    uint32_t count = 0;
    // The three runs get labels 0, 1 and 2: column 5 separates the first two, and the blank row 1
    // keeps the last one apart. The printed text omits that blank row.
    ASSERT_EQ(mask.labelRegions(&labels, &count), ZVI_STS_Success);

    for (const bool withValues : {false, true}) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        mask.print(out, withValues ? &labels : nullptr);
        // A stream that was written to must be repositioned before it can be read.
        std::rewind(out);
        std::string text;
        // ch is an int so that EOF stays distinct from every character value.
        for (int ch; (ch = std::fgetc(out)) != EOF;) {
            text.push_back(static_cast<char>(ch));
        }
        std::fclose(out);
        EXPECT_EQ(text, withValues ? "0: (0 => 4 (0)) (6 => 7 (1))\n2: (1 => 1 (2))\n"
                                   : "0: (0 => 4) (6 => 7)\n2: (1 => 1)\n");
    }
}

struct LabelCase {
    const char* name;
    std::vector<Runs> rows;
    // Parallel to rows: labels[r][k] belongs to run k of row r, and a blank row has an empty
    // entry.
    std::vector<std::vector<int32_t>> labels;
    uint32_t count;
};

TEST(MaskTest, LabelRegionsWorkedExamples) {
    const LabelCase cases[] = {
        {"diagonal contact", {{{0, 4}}, {{5, 9}}}, {{0}, {1}}, 2},
        {"shared column", {{{0, 4}}, {{4, 9}}}, {{0}, {0}}, 1},
        {"U whose arms meet below",
         {{{0, 1}, {5, 6}}, {{0, 1}, {5, 6}}, {{0, 6}}},
         {{0, 0}, {0, 0}, {0}},
         1},
        {"touching runs of one row", {{{0, 4}, {5, 9}}, {{20, 21}}}, {{0, 0}, {1}}, 2},
        {"empty row between", {{{0, 4}}, {}, {{0, 4}}}, {{0}, {}, {1}}, 2},
        {"order of first runs", {{{10, 12}}, {{0, 1}, {10, 10}}}, {{0}, {1, 0}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZVIMask mask;
        ASSERT_EQ(mask.reset(static_cast<uint32_t>(c.rows.size())), ZVI_STS_Success);
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            mask.setRow(static_cast<uint32_t>(r), makeList(c.rows[r]).release());
        }
        ZVIRunValues labels;
        uint32_t count = 0;
        ASSERT_EQ(mask.labelRegions(&labels, &count), ZVI_STS_Success);
        EXPECT_EQ(count, c.count);
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            // A row of values is a bare pointer without a length, so the number of runs in the
            // case supplies the end.
            const std::vector<int32_t> got(labels.getRow(static_cast<uint32_t>(r)),
                                           labels.getRow(static_cast<uint32_t>(r)) +
                                               c.rows[r].size());
            EXPECT_EQ(got, c.labels[r]) << "row " << r;
        }
        zvFreeRegionLabels(&labels);
        EXPECT_EQ(labels.getNumRows(), 0u);
    }
}

TEST(MaskTest, LabelRegionsAgreeWithAFloodFillOverRandomMasks) {
    std::mt19937 rng(777);
    // At least one row is needed, because the width is later read from bits[0].
    std::uniform_int_distribution<std::size_t> rowsDist(1, 14);
    std::uniform_int_distribution<std::size_t> colsDist(1, 30);
    std::uniform_real_distribution<double> densityDist(0.2, 0.8);
    for (int iteration = 0; iteration < 400; ++iteration) {
        SCOPED_TRACE(iteration);
        const Bitmap bits = randomBitmap(rng, rowsDist(rng), colsDist(rng), densityDist(rng));
        ZVIMask mask;
        // Even iterations use maximal runs and odd ones cut them, which checks that touching
        // pieces of a row still receive one label.
        fillMask(bits, &mask, &rng, iteration % 2 == 0 ? 0.0 : 0.3);
        int expectedCount = 0;
        const auto expected = floodLabels(bits, &expectedCount);

        ZVIRunValues labels;
        uint32_t count = 0;
        ASSERT_EQ(mask.labelRegions(&labels, &count), ZVI_STS_Success);
        ASSERT_EQ(count, static_cast<uint32_t>(expectedCount));
        for (uint32_t r = 0; r < mask.getNumRows(); ++r) {
            const Runs runs = runsOf(mask.getRow(r));
            for (std::size_t k = 0; k < runs.size(); ++k) {
                for (int32_t c = runs[k].first; c <= runs[k].second; ++c) {
                    // Comparing at each pixel of the run also catches a run that spans two
                    // flood-fill regions.
                    ASSERT_EQ(labels.getRow(r)[k], expected[r][c]) << "row " << r << " col " << c;
                }
            }
        }

        // Removing small regions keeps exactly the flood-fill components above
        // the limit.
        std::vector<int> sizes(expectedCount, 0);
        for (std::size_t r = 0; r < bits.size(); ++r) {
            for (std::size_t c = 0; c < bits[r].size(); ++c) {
                if (bits[r][c]) {
                    ++sizes[expected[r][c]];
                }
            }
        }
        // Limits cycle through 0..6. With 0 nothing may disappear, since a region has at least one
        // pixel.
        const uint64_t limit = iteration % 7;
        ASSERT_EQ(zvRemoveSmallRegions(&mask, limit), ZVI_STS_Success);
        Bitmap kept = bits;
        for (std::size_t r = 0; r < bits.size(); ++r) {
            for (std::size_t c = 0; c < bits[r].size(); ++c) {
                // The pixel test must come first: background pixels carry label -1, which is no
                // index into sizes. The comparison is strict, so a region of exactly limit pixels
                // is removed.
                kept[r][c] = bits[r][c] && sizes[expected[r][c]] > static_cast<int>(limit);
            }
        }
        EXPECT_EQ(bitmapOf(mask, static_cast<int32_t>(bits[0].size())), kept);
        for (uint32_t r = 0; r < mask.getNumRows(); ++r) {
            // A row that lost its last run must become null, not remain as a list with count 0.
            if (mask.getRow(r) != nullptr) {
                EXPECT_GT(mask.getRow(r)->getCount(), 0u);
            }
        }
    }
}

TEST(MaskTest, RemoveSmallRegionsKeepsRegionsAboveTheLimit) {
    ZVIMask mask;
    ASSERT_EQ(mask.reset(2), ZVI_STS_Success);
    mask.setRow(0, makeList({{0, 3}, {10, 14}}).release()); // 4 pixels, 5 pixels
    mask.setRow(1, makeList({{20, 20}}).release());
    // The limit itself is removed: the region of 4 pixels goes, the one of 5 stays, and row 1
    // loses its single pixel and becomes null.
    ASSERT_EQ(zvRemoveSmallRegions(&mask, 4), ZVI_STS_Success);
    EXPECT_EQ(runsOf(mask.getRow(0)), (Runs{{10, 14}}));
    EXPECT_EQ(mask.getRow(1), nullptr);
}

TEST(MaskTest, RunValuesAreZeroedAndShapedAfterTheMask) {
    ZVIMask mask;
    ASSERT_EQ(mask.reset(3), ZVI_STS_Success);
    mask.setRow(0, makeList({{0, 1}, {3, 4}}).release());
    mask.setRow(2, makeList({{0, 0}, {2, 2}, {4, 4}}).release());
    ZVIRunValues values;
    uint64_t total = 0;
    ASSERT_EQ(mask.allocRunValues(&values, &total), ZVI_STS_Success);
    EXPECT_EQ(total, 5u);
    // Values lie in one block, row after row, with one entry per run. Row 0 takes two entries and
    // row 1 none, so rows 1 and 2 both start at offset 2, and the total is 2 + 0 + 3 = 5.
    EXPECT_EQ(values.getRow(1), values.getRow(0) + 2);
    EXPECT_EQ(values.getRow(2), values.getRow(0) + 2);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(values.getRow(0)[i], 0);
    }

    ZVIMask none;
    ZVIRunValues labels;
    // Preset to 99 so that the check proves the call writes 0 for a mask without rows.
    uint32_t count = 99;
    EXPECT_EQ(none.labelRegions(&labels, &count), ZVI_STS_Success);
    EXPECT_EQ(count, 0u);
}

} // namespace
