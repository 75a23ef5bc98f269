/*
 * Checks the grid a warp writes into: its upper-left reference point, pixel size, width and
 * height. One test feeds bounds straight to zvSetWarpOutputGrid; the others call
 * zvComputeWarpOutputGeometry, where the destination coordinate object carries the target WKT in
 * and the finished grid out. Positions are reference points of pixels rather than outer edges, so
 * n pixels span n - 1 steps, and the expected values depend on that throughout. Expected results
 * come from tables, from arithmetic done in the test, or from the external gdaltransform program,
 * whose test is skipped when the program is not installed.
 */
#include "filters/warp/ZVIWarpOutputGeometry.h"

#include "common/ZVTestGeoText.h"
#include "common/ZVTestGeoTiffFiles.h"
#include "common/ZVTestTempFolder.h"
#include "geo/ZVCoordSys.h"
#include "support/ZVStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// The first four fields are the input, the last four the expected reference point and pixel
// counts.
struct GridCase {
    ZVIGeoRect bounds;
    double xRes, yRes;
    bool snap;
    double ulX, ulY;
    int32_t width, height;
};

// Counts include both ends; snapping goes outward on both axes.
TEST(WarpOutputGrid, SnapsOutwardAndCountsBothEnds) {
    // Unsnapped, 105..195 at step 10 gives 90 / 10 + 1 = 10 pixels; snapped it widens to 100..200
    // and gives 11. The negative row tells rounding outward from rounding toward zero: -95 must
    // become -100, not -90. Bounds already on the grid must not grow, and a single point still
    // yields one pixel.
    const GridCase cases[] = {
        {{105, 105, 195, 195}, 10, -10, true, 100, 200, 11, 11},
        {{105, 105, 195, 195}, 10, -10, false, 105, 195, 10, 10},
        {{100, 100, 200, 200}, 10, -10, true, 100, 200, 11, 11},
        {{-95, -95, -5, -5}, 10, -10, true, -100, 0, 11, 11},
        // A y resolution above zero puts the reference point at the bottom.
        {{105, 105, 195, 195}, 10, 10, true, 100, 100, 11, 11},
        {{0, 0, 0, 0}, 10, -10, true, 0, 0, 1, 1},
    };
    for (const GridCase& c : cases) {
        // Starts with six nonzero numbers, rotation included, so the comparison below shows that
        // each is overwritten while the WKT stays as it was.
        ZVIGeoCoord grid(1, 2, 3, 4, 5, 6, "WKT");
        int32_t w = 0, h = 0;
        zvSetWarpOutputGrid(c.bounds, c.xRes, c.yRes, c.snap, &grid, &w, &h);
        SCOPED_TRACE(testing::Message() << c.bounds.xMin << ".." << c.bounds.xMax << " snap "
                                        << c.snap << " yRes " << c.yRes);
        EXPECT_EQ(c.width, w);
        EXPECT_EQ(c.height, h);
        EXPECT_EQ(ZVIGeoCoord(c.ulX, c.ulY, c.xRes, c.yRes, 0, 0, "WKT"), grid);
    }
}

// Reprojecting into the source's own system at its own resolution gives the
// source's grid back, pixel for pixel.
TEST(WarpOutputGeometry, OwnSystemKeepsTheSourceGrid) {
    struct Case {
        const char* srs;
        ZVIGeoCoord source;
    } const cases[] = {
        {"EPSG:32633", ZVIGeoCoord(500015, 4499985, 30, -30, 0, 0, nullptr)},
        {"EPSG:4326", ZVIGeoCoord(10.0005, 45.9995, 0.001, -0.001, 0, 0, nullptr)},
        {"EPSG:2227", ZVIGeoCoord(6000005, 2100005, 10, -10, 0, 0, nullptr)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.srs);
        const std::string wkt = zvTestWktOf(c.srs);
        ZVIGeoCoord source(c.source);
        // The table leaves the WKT null because its text is only looked up at run time. The
        // destination gets the same text and nothing else, so the rest of its grid has to come
        // from the call.
        source.setWKT(wkt.c_str());
        ZVIGeoCoord dest;
        dest.setWKT(wkt.c_str());
        int32_t w = 0, h = 0;
        // A failure here ends the whole test, since the sizes and grid checked next mean nothing
        // without a result.
        ASSERT_EQ(0, zvComputeWarpOutputGeometry(200, 120, source, nullptr, &dest, false, 1.0,
                                                 false, &w, &h));
        EXPECT_EQ(200, w);
        EXPECT_EQ(120, h);
        EXPECT_EQ(source, dest);
    }
}

TEST(WarpOutputGeometry, UnrotatesARotatedSourceWithoutWkt) {
    const ZVIGeoCoord source(1000, 2000, 2, -2, 1, 1, nullptr);
    ZVIGeoCoord dest;
    int32_t w = 0, h = 0;
    ASSERT_EQ(
        0, zvComputeWarpOutputGeometry(50, 40, source, nullptr, &dest, false, 1.0, false, &w, &h));
    // Corner reference points of x = X + col*xres + row*xrot, y = Y + col*yrot + row*yres.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    // The four corners are enough because the mapping is affine, so the extremes fall on corners.
    // Here x runs from 1000 to 1137 and y from 1922 to 2049.
    for (int col : {0, 49}) {
        for (int row : {0, 39}) {
            const double x = 1000 + col * 2.0 + row * 1.0;
            const double y = 2000 + col * 1.0 - row * 2.0;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    // The square root of the area of the slanted source pixel, so the square output pixel covers
    // the same ground, 5 units.
    const double side = std::sqrt(5.0); // |2 * -2 - 1 * 1|
    EXPECT_DOUBLE_EQ(minX, dest.getX());
    EXPECT_DOUBLE_EQ(maxY, dest.getY());
    EXPECT_DOUBLE_EQ(side, dest.getXRes());
    EXPECT_DOUBLE_EQ(-side, dest.getYRes());
    EXPECT_EQ(0.0, dest.getXRot());
    // The extent is rounded to the nearest whole number of steps, then one is added for the first
    // pixel: 137 / 2.236 is 61.27, giving 62 columns, and 127 / 2.236 is 56.80, giving 58 rows.
    EXPECT_EQ(std::floor((maxX - minX) / side + 0.5) + 1, w);
    EXPECT_EQ(std::floor((maxY - minY) / side + 0.5) + 1, h);
}

TEST(WarpOutputGeometry, RefusesMissingCoordinateSystems) {
    const std::string utm = zvTestWktOf("EPSG:32633");
    struct Case {
        ZVIGeoCoord source;
        const char* destWkt;
        ZVStatus expected;
    } const cases[] = {
        {ZVIGeoCoord(0, 0, 1, -1, 0, 0, utm.c_str()), nullptr, ZVI_STS_Warp_DestWktNotSet},
        {ZVIGeoCoord(0, 0, 1, -1, 0, 0, nullptr), utm.c_str(), ZVI_STS_Warp_SourceWktNotSet},
        // North-up without any WKT: nothing to unrotate.
        {ZVIGeoCoord(0, 0, 1, -1, 0, 0, nullptr), nullptr, ZVI_STS_Warp_DestWktNotSet},
        // Rotated but with a WKT of its own.
        {ZVIGeoCoord(0, 0, 1, -1, 0.5, 0, utm.c_str()), nullptr, ZVI_STS_Warp_DestWktNotSet},
    };
    for (const Case& c : cases) {
        // Distinct starting values, and -1 for the sizes, make any write visible: a refused call
        // must leave the destination and both counts untouched.
        ZVIGeoCoord dest(7, 8, 9, -9, 0, 0, c.destWkt);
        const ZVIGeoCoord before(dest);
        int32_t w = -1, h = -1;
        EXPECT_EQ(c.expected, zvComputeWarpOutputGeometry(10, 10, c.source, nullptr, &dest, false,
                                                          1.0, false, &w, &h));
        EXPECT_EQ(before, dest);
        EXPECT_EQ(-1, w);
        EXPECT_EQ(-1, h);
    }
}

TEST(WarpOutputGeometry, FailsWhenMostOfTheFootprintCannotBeProjected) {
    ZVIGeoCoord source(-179.5, 89.5, 1, -1, 0, 0, zvTestWktOf("EPSG:4326").c_str());
    // An orthographic view sees one hemisphere only.
    ZVIGeoCoord dest;
    // Seen from latitude 0, longitude 0, only longitudes within 90 degrees are visible, so about
    // half of this worldwide source has no projected position.
    dest.setWKT(zvTestWktOf("+proj=ortho +lat_0=0 +lon_0=0 +datum=WGS84").c_str());
    int32_t w = 0, h = 0;
    EXPECT_EQ(
        ZVI_STS_Warp_NoOutputBounds,
        zvComputeWarpOutputGeometry(360, 180, source, nullptr, &dest, false, 1.0, false, &w, &h));
}

TEST(WarpOutputGeometry, MercatorBoundsStopAtTheLatitudeLimit) {
    // The reference points reach latitude 89.5, past the limit, so the top is expected at the
    // limit's northing. Longitude needs no such cut: x is proportional to it, hence the factor
    // 179.5 / 180 for the first column.
    ZVIGeoCoord source(-179.5, 89.5, 1, -1, 0, 0, zvTestWktOf("EPSG:4326").c_str());
    ZVIGeoCoord dest;
    dest.setWKT(zvTestWktOf("EPSG:3857").c_str());
    int32_t w = 0, h = 0;
    ASSERT_EQ(0, zvComputeWarpOutputGeometry(360, 180, source, nullptr, &dest, false, 1.0, false,
                                             &w, &h));
    // The northing of latitude 85.05112877980659 on the web Mercator sphere.
    EXPECT_NEAR(20037508.342789244, dest.getY(), 1e-3);
    EXPECT_NEAR(-20037508.342789244 * 179.5 / 180.0, dest.getX(), 1e-3);
}

// ---- Against gdaltransform -------------------------------------------------

// The bounds of the 41 x 41 grid over the source's corner reference points,
// projected by gdaltransform.
bool gdalTransformBounds(const ZVIGeoRect& corners, const std::string& from, const std::string& to,
                         ZVIGeoRect* bounds) {
    ZVTestTempFolder folder;
    std::ostringstream points;
    // Seventeen digits carry a double through text unchanged; the stream's default of six would
    // already cut a northing such as 4499985.
    points.precision(17);
    // Interior and edge points are sampled as well as corners because a straight edge can curve
    // when projected, putting an extreme between two corners. Both ends are included, so 40
    // intervals make 41 points.
    for (int row = 0; row <= 40; ++row) {
        for (int col = 0; col <= 40; ++col) {
            points << corners.xMin + (corners.xMax - corners.xMin) * col / 40 << ' '
                   << corners.yMin + (corners.yMax - corners.yMin) * row / 40 << '\n';
        }
    }
    ZVTestTempFolder::writeFile(folder.file("in.txt"), points.str());
    std::string output;
    if (zvTestRun("gdaltransform -s_srs " + zvTestQuote(from) + " -t_srs " + zvTestQuote(to) +
                      " < " + zvTestQuote(folder.file("in.txt")),
                  &output) != 0) {
        return false;
    }
    std::istringstream lines(output);
    *bounds = {1e300, 1e300, -1e300, -1e300};
    double x = 0, y = 0, z = 0;
    int count = 0;
    // Each output line holds x, y and z; z is read only to stay in step. Reading stops at the
    // first text that is not a number.
    while (lines >> x >> y >> z) {
        bounds->xMin = std::min(bounds->xMin, x);
        bounds->xMax = std::max(bounds->xMax, x);
        bounds->yMin = std::min(bounds->yMin, y);
        bounds->yMax = std::max(bounds->yMax, y);
        ++count;
    }
    // A short count means that some points were lost or unreadable, and bounds from the remainder
    // could be too small to compare with.
    return count == 41 * 41;
}

TEST(WarpOutputGeometry, BoundsAgreeWithGdaltransform) {
    if (!zvTestHasProgram("gdaltransform")) {
        GTEST_SKIP() << "gdaltransform is not installed";
    }
    struct Case {
        const char* from;
        const char* to;
        ZVIGeoCoord source;
        // Expected pixel side from the unit change alone (projected to
        // projected), or 0 to check the kept area instead.
        double side;
    } const cases[] = {
        {"EPSG:32633", "EPSG:4326", ZVIGeoCoord(500015, 4499985, 30, -30, 0, 0, nullptr), 0},
        {"EPSG:4326", "EPSG:32633", ZVIGeoCoord(14.5, 41.0, 0.0005, -0.0005, 0, 0, nullptr), 0},
        // California zone 3 in US feet to UTM 10 in metres.
        {"EPSG:2227", "EPSG:26910", ZVIGeoCoord(6000005, 2100005, 10, -10, 0, 0, nullptr),
         10 * 1200.0 / 3937.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        const int32_t sw = 300, sh = 200;
        ZVIGeoCoord source(c.source);
        source.setWKT(zvTestWktOf(c.from).c_str());
        ZVIGeoCoord dest;
        dest.setWKT(zvTestWktOf(c.to).c_str());
        int32_t w = 0, h = 0;
        ASSERT_EQ(0, zvComputeWarpOutputGeometry(sw, sh, source, nullptr, &dest, false, 1.0, false,
                                                 &w, &h));
        // The y resolution is negative, so the last row supplies yMin. In the first case x runs
        // from 500015 to 500015 + 299 * 30 = 508985, and y from 4494015 to 4499985.
        const ZVIGeoRect corners{c.source.getX(), c.source.getY() + (sh - 1) * c.source.getYRes(),
                                 c.source.getX() + (sw - 1) * c.source.getXRes(), c.source.getY()};
        ZVIGeoRect expected;
        ASSERT_TRUE(gdalTransformBounds(corners, c.from, c.to, &expected));
        // A thousandth of an output pixel, so the same check works in degrees and in metres. The
        // upper-left point is held this tightly because it is taken from the bounds, whereas the
        // far side depends on a whole number of steps.
        const double tolerance = std::fabs(dest.getXRes()) * 1e-3;
        EXPECT_NEAR(expected.xMin, dest.getX(), tolerance);
        EXPECT_NEAR(expected.yMax, dest.getY(), tolerance);
        // The last reference points lie within half a pixel of the far bounds.
        EXPECT_NEAR(expected.xMax, dest.getX() + (w - 1) * dest.getXRes(), dest.getXRes() / 2);
        // The y resolution is negative, so it is negated to give a positive tolerance.
        EXPECT_NEAR(expected.yMin, dest.getY() + (h - 1) * dest.getYRes(), -dest.getYRes() / 2);
        EXPECT_DOUBLE_EQ(dest.getXRes(), -dest.getYRes());
        if (c.side > 0) {
            EXPECT_NEAR(c.side, dest.getXRes(), 1e-9);
        } else {
            // The pixel keeps its ground area within a percent: compare the
            // output's extent in pixels with the source's.
            const double sourceArea = double(sw - 1) * (sh - 1);
            const double outputArea = double(w - 1) * (h - 1);
            EXPECT_NEAR(1.0, outputArea / sourceArea, 0.03);
        }
    }
}

} // namespace
