/*
 * Checks how sizes, rectangles and coded areas map between resolution levels and into subbands.
 * Positive levels shrink by powers of two and negative levels enlarge. The size and rectangle
 * tests compare listed results, including refusals that must leave the outputs alone. The window
 * tests then find which part of a subblock is coded, first for images without a placement, then
 * for an area placed inside a larger image.
 */
#include "TG3DecoderTestImages.h"
#include "tessara/common/TG3ImageInfo.h"
#include "tessara/tg3decoder/TG3LevelGeometry.h"
#include "tessara/tg3decoder/TG3SubblockWindow.h"

#include <gtest/gtest.h>

using namespace Zenvarlabs;

TEST(LevelGeometryTest, ScaleSizeToLevel) {
    struct Case {
        int32_t width, height;
        int8_t level;
        int32_t status, scaledWidth, scaledHeight;
    };
    // Shrinking rounds up: 1001 / 8 gives 126 and 7 / 8 gives 1. Enlarging fails with 2020 once a
    // side passes INT32_MAX, so 2^30 doubled is refused while 2^30 - 1 gives 0x7FFFFFFE. Zero
    // stays zero at any enlargement.
    const Case cases[] = {
        {1001, 7, 3, 0, 126, 1},
        {1001, 7, -2, 0, 4004, 28},
        {1001, 7, 0, 0, 1001, 7},
        {1 << 30, 5, -1, 2020, 0, 0},
        {(1 << 30) - 1, 5, -1, 0, 0x7FFFFFFE, 10},
        {5, 1 << 30, -1, 2020, 0, 0},
        {1, 1, 40, 0, 1, 1}, // deep levels do not wrap around
        {INT32_MAX, 3, 100, 0, 1, 1},
        {1, 1, -31, 2020, 0, 0},
        {0, 0, -100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t w = -7, h = -7;
        EXPECT_EQ(zvScaleSizeToLevel(c.width, c.height, c.level, &w, &h), c.status)
            << c.width << " " << int(c.level);
        if (c.status == 0) {
            EXPECT_EQ(w, c.scaledWidth) << c.width << " " << int(c.level);
            EXPECT_EQ(h, c.scaledHeight) << c.height << " " << int(c.level);
        } else {
            // In the case 5 x 2^30 only the height overflows, yet the width must also keep its
            // initial value, so nothing may be stored before both sides are known to fit.
            EXPECT_EQ(w, -7);
        }
    }
}

TEST(LevelGeometryTest, RectToLevel) {
    struct Case {
        ZVIPixelRect rect;
        int8_t level;
        ZVIPixelRect expected;
    };
    // Right and bottom are inclusive. In the first case the origin 3, 5 becomes 1, 2 and the size
    // 8 x 5 becomes 4 x 3, so the last column is 1 + 4 - 1 = 4 and the last row 2 + 3 - 1 = 4.
    const Case cases[] = {
        {{3, 5, 10, 9}, 1, {1, 2, 4, 4}}, // origin down, size (8 x 5) up
        {{3, 5, 10, 9}, 0, {3, 5, 10, 9}},
        {{3, 5, 10, 9}, -1, {6, 10, 21, 19}},
        {{0, 0, 1000, 0}, 3, {0, 0, 125, 0}},
        {{-5, -1, 4, 0}, 1, {-3, -1, 1, -1}}, // negative origins round down
        {{7, 7, 7, 7}, 2, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        ZVIPixelRect out{};
        zvPixelRectToLevel(c.rect, c.level, &out);
        EXPECT_EQ(out, c.expected) << int(c.level);
    }
    const ZVIPixelRect bounds{0, 0, 99, 49};
    ZVIPixelRect out{9, 9, 9, 9};
    EXPECT_EQ(zvPixelRectToLevelIfInside({10, 10, 99, 49}, 1, bounds, &out), 0);
    EXPECT_EQ(out, (ZVIPixelRect{5, 5, 49, 24}));
    // Each rectangle crosses one edge by a single pixel. The bounds apply before scaling, so a
    // right edge of 100 is refused although it would shrink.
    for (const ZVIPixelRect& outside : {ZVIPixelRect{-1, 0, 5, 5}, ZVIPixelRect{0, -1, 5, 5},
                                        ZVIPixelRect{0, 0, 100, 5}, ZVIPixelRect{0, 0, 5, 50}}) {
        ZVIPixelRect untouched{9, 9, 9, 9};
        EXPECT_EQ(zvPixelRectToLevelIfInside(outside, 1, bounds, &untouched), 1);
        EXPECT_EQ(untouched, (ZVIPixelRect{9, 9, 9, 9}));
    }
}

// An image that is not placed codes every coefficient: each subblock's
// window is the whole subblock, at every subband and level.
TEST(SubblockWindowTest, UnplacedImagesCodeWholeSubblocks) {
    struct Shape {
        int32_t width, height;
        uint16_t size;
        uint8_t levels;
    };
    for (const Shape& shape : {Shape{100, 60, 32, 2}, Shape{64, 64, 16, 3}, Shape{33, 17, 8, 4},
                               Shape{1, 9, 4, 2}, Shape{5, 3, 2, 1}, Shape{7, 7, 64, 0}}) {
        const TG3ImageInfo info =
            zvTestImageInfo(shape.width, shape.height, shape.size, shape.levels);
        for (int s = 0; s < info.getSubbandCount(); ++s) {
            const TG3Subband& band = info.getSubband(s);
            // Widening one factor first makes the product 64-bit; a subband without rows or
            // columns is skipped.
            for (int64_t i = 0; i < int64_t{band.subblockRows} * band.subblockColumns; ++i) {
                int32_t w, h;
                info.getSubblockSize(s, i, &w, &h);
                TG3SubblockWindow window;
                ASSERT_EQ(zvComputeSubblockWindow(info, s, i, &window), 0);
                EXPECT_EQ(window, (TG3SubblockWindow{0, w - 1, 0, h - 1}))
                    << shape.width << "x" << shape.height << " subband " << s << " subblock " << i;
            }
        }
    }
}

// A 64 x 64 image, one level, whose coded area is (10, 20) .. (40, 50):
// worked by hand for the low-pass and the diagonal subband.
TEST(SubblockWindowTest, PlacementMapsIntoTheSubbands) {
    const TG3WindowGeometry geometry{1, 0, 64, 64, ZVIPixelRect{10, 20, 40, 50}};
    struct Case {
        int subband;
        int32_t row, col;
        uint16_t width, height;
        TG3SubblockWindow expected;
    };
    // Windows list first and last column, then first and last row, relative to the subblock. In
    // the first case column 1 starts at 16, so columns 16 .. 20 become 0 .. 4, and row 0 keeps 9
    // .. 15 of rows 9 .. 25.
    const Case cases[] = {
        // Diagonal band: columns 4 .. 20, rows 9 .. 25 of the subband.
        {4, 0, 1, 16, 16, {0, 4, 9, 15}},
        {4, 1, 0, 16, 16, {4, 15, 0, 9}},
        {4, 0, 0, 16, 16, {4, 15, 9, 15}},
        // Low-pass: columns 5 .. 20, rows 10 .. 25; subband 0 maps as 1.
        {1, 0, 0, 16, 16, {5, 15, 10, 15}},
        {0, 1, 1, 16, 16, {0, 4, 0, 9}},
        // Subblocks outside the area get an empty window.
        {1, 0, 2, 16, 16, {1, 0, 10, 15}},
    };
    for (const Case& c : cases) {
        TG3SubblockWindow window;
        ASSERT_EQ(zvComputeSubblockWindow(geometry, c.subband, c.row, c.col, 16, c.width, c.height,
                                          &window),
                  0);
        EXPECT_EQ(window, c.expected) << "subband " << c.subband << " at " << c.row << "," << c.col;
    }
    // One reversed axis, here first column 1 and last column 0, is enough to make a window empty,
    // even with a valid row range.
    EXPECT_TRUE((TG3SubblockWindow{1, 0, 10, 15}).isEmpty());
}
