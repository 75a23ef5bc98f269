// Which way a reader's areas go, and which kept blocks the reads after an
// area will not need: blocks passed the way the reads go, and blocks whose
// rows the reads have left, for reads down and up the image, in blocks and
// in strips, over scenes whose edges cut the blocks.
#include "core/ZVIReadCourse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {
namespace {

ZVIBlockArea rect(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) {
    return ZVIBlockArea{x0, y0, x1, y1};
}

// Blocks of 100 x 100 of a 300 x 200 image, read in areas of 50 x 50 or in
// strips; for each step the areas noted so far, the last one's verdict on
// the blocks named.
TEST(ZVIReadCourseTest, PassedAndLeftBehindFollowTheWayTheReadsGo) {
    const ZVIBlockArea first = rect(0, 0, 100, 100);
    const ZVIBlockArea second = rect(100, 0, 200, 100);
    const ZVIBlockArea below = rect(0, 100, 100, 200);
    struct Case {
        const char* what;
        std::vector<ZVIBlockArea> areas;
        ZVIBlockArea block;
        bool passes;
        bool leftBehind;
    };
    const std::vector<Case> cases = {
        {"first area, inside", {rect(0, 0, 50, 50)}, first, false, false},
        // Not knowing the way, only an area over the whole block passes it.
        {"first area, over the block", {rect(0, 0, 100, 100)}, first, true, false},
        {"right along the row, not at its bottom",
         {rect(0, 0, 50, 50), rect(50, 0, 100, 50)},
         first,
         false,
         false},
        {"down, its lower right corner",
         {rect(0, 0, 50, 50), rect(50, 0, 100, 50), rect(0, 50, 50, 100), rect(50, 50, 100, 100)},
         first,
         true,
         false},
        {"down, its bottom but not its right",
         {rect(0, 0, 50, 50), rect(50, 0, 100, 50), rect(0, 50, 50, 100)},
         first,
         false,
         false},
        {"down, the next row of blocks",
         {rect(0, 50, 50, 100), rect(50, 50, 100, 100), rect(0, 100, 50, 150)},
         first,
         false,
         true},
        {"down, the block below is yet to come",
         {rect(0, 50, 50, 100), rect(0, 100, 50, 150)},
         below,
         false,
         false},
        // Going up, the top row passes, not the bottom one.
        {"up, not yet its top",
         {rect(0, 175, 50, 200), rect(0, 150, 50, 175)},
         below,
         false,
         false},
        {"up, its top",
         {rect(0, 150, 50, 200), rect(0, 100, 50, 150), rect(50, 100, 100, 150)},
         below,
         true,
         false},
        {"up, the rows left below",
         {rect(0, 150, 50, 200), rect(0, 100, 50, 150), rect(0, 50, 50, 100)},
         below,
         true,
         true},
        // Strips of a scene whose right edge cuts the second block column:
        // the columns never read are not waited for, once the reads have
        // moved on from their first row.
        {"strips, the scene's edge in the block",
         {rect(0, 0, 150, 50), rect(0, 50, 150, 100)},
         second,
         true,
         false},
        {"first strip, the scene's edge in the block",
         {rect(0, 0, 150, 100)},
         second,
         false,
         false},
        // One jump back to the start of the next row does not turn the way.
        {"down, back left to the next row",
         {rect(0, 0, 50, 50), rect(50, 0, 100, 50), rect(100, 0, 150, 50), rect(0, 50, 50, 100),
          rect(50, 50, 100, 100)},
         first,
         true,
         false},
        // An area away from the last one's rows starts anew.
        {"a read elsewhere",
         {rect(0, 0, 50, 50), rect(0, 50, 50, 100), rect(200, 150, 250, 200)},
         first,
         false,
         false},
    };
    for (const Case& c : cases) {
        ZVIReadCourse course;
        for (const ZVIBlockArea& area : c.areas) {
            course.note(area);
        }
        EXPECT_EQ(course.passes(c.block), c.passes) << c.what;
        EXPECT_EQ(course.leftBehind(c.block), c.leftBehind) << c.what;
    }
}

// The ways: learned from the first move, turned only by two moves the
// other way in a row; a move to another row tells the vertical way alone.
TEST(ZVIReadCourseTest, AWayTurnsOnlyAfterTwoMovesAgainstIt) {
    ZVIReadCourse course;
    course.note(rect(0, 0, 10, 10));
    EXPECT_EQ(course.vertical(), 0);
    EXPECT_EQ(course.horizontal(), 0);
    course.note(rect(10, 0, 20, 10));
    EXPECT_EQ(course.horizontal(), 1);
    course.note(rect(0, 10, 10, 20)); // the next row: down, the columns unchanged
    EXPECT_EQ(course.vertical(), 1);
    EXPECT_EQ(course.horizontal(), 1);
    course.note(rect(0, 0, 10, 10)); // once up
    EXPECT_EQ(course.vertical(), 1);
    course.note(rect(0, 10, 10, 20)); // down again: the count starts over
    course.note(rect(0, 0, 10, 10));
    EXPECT_EQ(course.vertical(), 1);
    course.note(rect(0, 0, 10, 5)); // same first row: no vertical move
    course.note(rect(0, 0, 10, 10));
    EXPECT_EQ(course.vertical(), 1);
    course.note(rect(10, 0, 20, 10));
    course.note(rect(0, 0, 10, 10)); // left once
    EXPECT_EQ(course.horizontal(), 1);
    course.reset();
    EXPECT_EQ(course.vertical(), 0);
    EXPECT_FALSE(course.passes(rect(0, 0, 10, 10)));
}

} // namespace
} // namespace Zenvarlabs
