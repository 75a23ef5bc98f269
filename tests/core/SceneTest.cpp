/*
 * Checks how a scene, a rectangle with double coordinates plus a magnification, turns into whole
 * pixels, and how it is clipped, compared and built from a pixel rectangle. Most cases build a
 * scene from literals and compare its getters with hand-worked numbers. The row tables and the
 * strip test together pin one rule: abutting scenes must split pixels between them without loss or
 * repetition.
 */
#include "core/ZVIScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Zenvarlabs;

namespace {

// One input scene with its expected results. The rect is inclusive at both ends, so a count is
// last - first + 1, and the counts to center include the center pixel.
struct WholePixelRow {
    ZVIScene scene;
    ZVIPixelRect rect;
    int32_t numCols;
    int32_t numRows;
    int32_t centerCol;
    int32_t centerRow;
    int32_t colsToCenter;
    int32_t rowsToCenter;
};

// The expected values fit rounding each edge with halves going up, the last pixel being the
// rounded far edge minus 1. For x 10.5 and width 10, the edges 10.5 and 20.5 round to 11 and 21,
// giving columns 11 to 20. Width 5.3 yields 5 columns from x 0 but 6 from x 5.3, so the count
// depends on position as well as size. The center follows the last-pixel rule: 15.5 rounds to 16,
// giving 15.
TEST(SceneTest, WholePixelRule) {
    const WholePixelRow rows[] = {
        {ZVIScene(0, 0, 100, 50, 1.0), {0, 0, 99, 49}, 100, 50, 49, 24, 50, 25},
        {ZVIScene(10.5, 0, 10, 1, 1.0), {11, 0, 20, 0}, 10, 1, 15, 0, 5, 1},
        {ZVIScene(0.4, 0, 10.2, 1, 1.0), {0, 0, 10, 0}, 11, 1, 5, 0, 6, 1},
        {ZVIScene(0, 0, 5.3, 1, 1.0), {0, 0, 4, 0}, 5, 1, 2, 0, 3, 1},
        {ZVIScene(5.3, 0, 5.3, 1, 1.0), {5, 0, 10, 0}, 6, 1, 7, 0, 3, 1},
        // Width 0: no columns, the last column one before the first.
        {ZVIScene(7, 3, 0, 0, 1.0), {7, 3, 6, 2}, 0, 0, 6, 2, 0, 0},
        {ZVIScene(), {0, 0, -1, -1}, 0, 0, -1, -1, 0, 0},
        {ZVIScene(-2.5, -0.5, 5, 1, 0.5), {-2, 0, 2, 0}, 5, 1, -1, -1, 2, 0},
    };
    for (const auto& row : rows) {
        const ZVIScene& s = row.scene;
        // All rows share the same assertions, so the trace identifies which scene failed.
        SCOPED_TRACE(testing::Message() << s.getUpperLeftX() << "," << s.getUpperLeftY() << " "
                                        << s.getWidth() << "x" << s.getHeight());
        EXPECT_EQ(s.toPixelRect(), row.rect);
        EXPECT_EQ(s.getNumCols(), row.numCols);
        EXPECT_EQ(s.getNumRows(), row.numRows);
        EXPECT_EQ(s.getCenterCol(), row.centerCol);
        EXPECT_EQ(s.getCenterRow(), row.centerRow);
        EXPECT_EQ(s.getNumColsToCenter(), row.colsToCenter);
        EXPECT_EQ(s.getNumRowsToCenter(), row.rowsToCenter);

        int32_t c[10];
        s.getPixelCorners(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9]);
        const int32_t expected[10] = {row.rect.firstCol, row.rect.firstRow, row.rect.lastCol,
                                      row.rect.firstRow, row.rect.firstCol, row.rect.lastRow,
                                      row.rect.lastCol,  row.rect.lastRow,  row.centerCol,
                                      row.centerRow};
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(c[i], expected[i]) << "corner output " << i;
        }
    }
}

TEST(SceneTest, AbuttingStripsLeaveNoGapOrOverlap) {
    // Strips cut at arbitrary fractional rows cover every row exactly once.
    const double height = 97.3;
    const double top = 0.4;
    const ZVIScene whole(0, top, 10, height, 1.0);
    int32_t nextRow = whole.getUpperLeftRow();
    int32_t total = 0;
    // Neighbouring strips share an edge, so each must start on the row after the previous strip's
    // last one. The first runs from 0.4 to 7.1, covering rows 0 to 6, and the next starts at 7.
    for (double y = top; y < top + height; y += 6.7) {
        // The final strip is shortened to end at the bottom of the whole scene, 97.7; a full 6.7
        // would add rows beyond it.
        const double h = std::min(6.7, top + height - y);
        const ZVIScene strip(0, y, 10, h, 1.0);
        EXPECT_EQ(strip.getUpperLeftRow(), nextRow);
        nextRow = strip.getLowerLeftRow() + 1;
        total += strip.getNumRows();
    }
    EXPECT_EQ(total, whole.getNumRows());
    EXPECT_EQ(nextRow, whole.getLowerLeftRow() + 1);
}

TEST(SceneTest, DoubleCornersAndBounds) {
    const ZVIScene s(1.5, 2.5, 10, 4, 0.25);
    double v[10];
    s.getCorners(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
    // Pairs of x and y: upper left, upper right, lower left, lower right, center. The inputs are
    // exact in binary, so exact comparison works, and the magnification does not scale them.
    const double expected[10] = {1.5, 2.5, 11.5, 2.5, 1.5, 6.5, 11.5, 6.5, 6.5, 4.5};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(v[i], expected[i]) << "corner output " << i;
    }
    double b[4];
    s.getBounds(&b[0], &b[1], &b[2], &b[3]);
    EXPECT_EQ(b[0], 1.5);
    EXPECT_EQ(b[1], 2.5);
    EXPECT_EQ(b[2], 11.5);
    EXPECT_EQ(b[3], 6.5);
    EXPECT_EQ(s.getMagnification(), 0.25);
}

TEST(SceneTest, DefaultSceneMarksNoScene) {
    const ZVIScene s;
    // The magnification of -1.0 distinguishes the default from an ordinary empty scene.
    EXPECT_EQ(s, ZVIScene(0, 0, 0, 0, -1.0));
    EXPECT_EQ(s.getNumRows(), 0);
}

TEST(SceneTest, EqualityComparesAllFiveFields) {
    const ZVIScene base(1, 2, 3, 4, 0.5);
    EXPECT_EQ(base, ZVIScene(1, 2, 3, 4, 0.5));
    EXPECT_NE(base, ZVIScene(1.5, 2, 3, 4, 0.5));
    EXPECT_NE(base, ZVIScene(1, 2.5, 3, 4, 0.5));
    EXPECT_NE(base, ZVIScene(1, 2, 3.5, 4, 0.5));
    EXPECT_NE(base, ZVIScene(1, 2, 3, 4.5, 0.5));
    EXPECT_NE(base, ZVIScene(1, 2, 3, 4, 1.0));
    // NaN is unequal to itself, so a scene holding one does not even equal itself.
    const ZVIScene withNaN(std::nan(""), 2, 3, 4, 0.5);
    EXPECT_NE(withNaN, withNaN);
}

TEST(SceneTest, Clip) {
    struct Row {
        ZVIScene scene;
        double widthLimit;
        double heightLimit;
        ZVIScene expected;
    };
    // Clipping intersects with 0 to the limit on each axis separately and keeps the magnification.
    // A scene wholly outside on one axis gets size 0 there: x from -30 to -20 becomes x 0, width
    // 0, while y from 8 to 18 still keeps height 2.
    const Row rows[] = {
        {ZVIScene(-5, -5, 20, 20, 1.0), 10, 10, ZVIScene(0, 0, 10, 10, 1.0)},
        {ZVIScene(20, 0, 5, 5, 0.5), 10, 10, ZVIScene(20, 0, 0, 5, 0.5)},
        {ZVIScene(2, 3, 4, 5, 1.0), 10, 10, ZVIScene(2, 3, 4, 5, 1.0)},
        {ZVIScene(-30, 8, 10, 10, 1.0), 10, 10, ZVIScene(0, 8, 0, 2, 1.0)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.scene.clip(row.widthLimit, row.heightLimit), row.expected);
    }
}

TEST(SceneTest, FromPixelRectRoundTrips) {
    const ZVIPixelRect rect{2, 3, 11, 7};
    const ZVIScene s(rect, 0.5);
    EXPECT_EQ(s, ZVIScene(2, 3, 10, 5, 0.5));
    EXPECT_EQ(s.toPixelRect(), rect);
    // Extreme rectangles do not overflow on the way.
    const ZVIPixelRect wide{std::numeric_limits<int32_t>::min(), 0,
                            std::numeric_limits<int32_t>::max(), 0};
    // The inclusive width is 2147483647 + 2147483648 + 1, which 32-bit arithmetic could not hold.
    EXPECT_EQ(ZVIScene(wide, 1.0).getWidth(), 4294967296.0);
}

TEST(SceneTest, HugeOrNaNCoordinatesSaturate) {
    const ZVIScene huge(1e20, -1e20, 1e30, 1, 1.0);
    EXPECT_EQ(huge.getUpperLeftCol(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(huge.getUpperLeftRow(), std::numeric_limits<int32_t>::min());
    const ZVIScene nan(std::nan(""), 0, 10, 1, 1.0);
    EXPECT_EQ(nan.getUpperLeftCol(), 0);
    // A NaN left edge gives column 0 and an empty column range, even though the width is 10.
    EXPECT_EQ(nan.getNumCols(), 0);
}

} // namespace
