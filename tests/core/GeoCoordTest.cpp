/*
 * Checks the affine transform that ties pixel positions to map positions, along with its
 * comparison, its copying and the transforms derived from it. The six numbers come in the order x,
 * y, x step, y step, x rotation, y rotation, followed by the WKT text. Map x is x + col * xRes +
 * row * xRot, and map y is y + col * yRot + row * yRes, with the origin at the centre of pixel (0,
 * 0). Later tests derive scaled, scene and corner transforms from these same terms.
 */
#include "core/ZVIGeoCoord.h"

#include "core/ZVIScene.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Zenvarlabs;

namespace {

// All six terms are non-zero and the rotations differ, so swapped terms show up in the results.
// The determinant, 2 * -3 - 0.5 * 0.25 = -6.125, is not zero, so the transform can be inverted.
ZVIGeoCoord rotated() {
    return ZVIGeoCoord(1000.0, 5000.0, 2.0, -3.0, 0.5, 0.25, nullptr);
}

TEST(GeoCoordTest, DefaultsAndAccessors) {
    ZVIGeoCoord coord;
    double v[6];
    coord.get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_EQ(v[2], 1.0);
    EXPECT_EQ(v[3], -1.0);
    EXPECT_EQ(v[4], 0.0);
    EXPECT_EQ(v[5], 0.0);
    EXPECT_EQ(coord.getWKT(), nullptr);
    EXPECT_FALSE(coord.hasRotationOrFlip());

    coord.set(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(coord.getX(), 1);
    EXPECT_EQ(coord.getY(), 2);
    EXPECT_EQ(coord.getXRes(), 3);
    EXPECT_EQ(coord.getYRes(), 4);
    EXPECT_EQ(coord.getXRot(), 5);
    EXPECT_EQ(coord.getYRot(), 6);
}

// The plain orientation has a positive x step, a negative y step and no rotation. A changed sign
// in either step, or a rotation of either sign, makes the result true.
TEST(GeoCoordTest, RotationOrFlip) {
    const struct {
        double xRes, yRes, xRot, yRot;
        bool expected;
    } cases[] = {
        {1, -1, 0, 0, false},  {-1, -1, 0, 0, true},   {1, 1, 0, 0, true},
        {1, -1, 0.1, 0, true}, {1, -1, 0, -0.1, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZVIGeoCoord(0, 0, c.xRes, c.yRes, c.xRot, c.yRot, nullptr).hasRotationOrFlip(),
                  c.expected);
    }
}

// Origins match within a relative tolerance or a small absolute one: 0.05 at 1e9 passes, and so
// does 5e-7 at 0, but 2e-6 at 0 does not. Steps and rotations get no absolute allowance, so 1e-12
// differs from 0, while 1.0000005 still equals 1. Null and empty WKT count as different.
TEST(GeoCoordTest, TolerantEquality) {
    const struct {
        const char* name;
        ZVIGeoCoord a;
        ZVIGeoCoord b;
        bool equal;
    } cases[] = {
        {"relative origin",
         {1e9, 0, 1, -1, 0, 0, nullptr},
         {1e9 + 0.05, 0, 1, -1, 0, 0, nullptr},
         true},
        {"absolute origin", {0, 0, 1, -1, 0, 0, nullptr}, {0, 5e-7, 1, -1, 0, 0, nullptr}, true},
        {"origin beyond", {0, 0, 1, -1, 0, 0, nullptr}, {2e-6, 0, 1, -1, 0, 0, nullptr}, false},
        {"zero step", {0, 0, 1, -1, 0, 0, nullptr}, {0, 0, 1, -1, 1e-12, 0, nullptr}, false},
        {"close steps", {0, 0, 1, -1, 0, 0, nullptr}, {0, 0, 1.0000005, -1, 0, 0, nullptr}, true},
        {"far steps", {0, 0, 1, -1, 0, 0, nullptr}, {0, 0, 1.00001, -1, 0, 0, nullptr}, false},
        {"y rotation", {0, 0, 1, -1, 0, 0.5, nullptr}, {0, 0, 1, -1, 0, 0.6, nullptr}, false},
        {"null and empty WKT", {0, 0, 1, -1, 0, 0, nullptr}, {0, 0, 1, -1, 0, 0, ""}, false},
        {"same WKT text", {0, 0, 1, -1, 0, 0, "GEOGCS"}, {0, 0, 1, -1, 0, 0, "GEOGCS"}, true},
        {"other WKT text", {0, 0, 1, -1, 0, 0, "GEOGCS"}, {0, 0, 1, -1, 0, 0, "PROJCS"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Equality must not depend on which side supplies the reference for the relative
        // tolerance.
        EXPECT_EQ(c.b == c.a, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

TEST(GeoCoordTest, WktIsOwnedAndCopied) {
    ZVIGeoCoord coord(1, 2, 3, -4, 0, 0, "LOCAL_CS[\"a\"]");
    ZVIGeoCoord copy(coord);
    ASSERT_NE(copy.getWKT(), nullptr);
    // The copy holds its own text, so changing or destroying one object cannot affect the other's
    // pointer.
    EXPECT_NE(copy.getWKT(), coord.getWKT());
    EXPECT_STREQ(copy.getWKT(), "LOCAL_CS[\"a\"]");

    // Passing the object its own pointer fails if the old text is released before the new one is
    // copied.
    coord.setWKT(coord.getWKT()); // the held text itself
    EXPECT_STREQ(coord.getWKT(), "LOCAL_CS[\"a\"]");
    const ZVIGeoCoord& itself = coord;
    coord = itself;
    EXPECT_STREQ(coord.getWKT(), "LOCAL_CS[\"a\"]");

    ZVIGeoCoord other;
    other = copy;
    EXPECT_EQ(other, copy);
    copy.setWKT(nullptr);
    EXPECT_EQ(copy.getWKT(), nullptr);
    EXPECT_STREQ(other.getWKT(), "LOCAL_CS[\"a\"]");
    // Setting the six numbers leaves the WKT in place.
    other.set(9, 9, 9, 9, 9, 9);
    EXPECT_STREQ(other.getWKT(), "LOCAL_CS[\"a\"]");
}

TEST(GeoCoordTest, PixelAndMapPositionsRoundTrip) {
    const ZVIGeoCoord coord = rotated();
    const struct {
        double col, row, magnification;
    } cases[] = {{0, 0, 1}, {10, 20, 1}, {3.5, -2, 0.5}, {100, 7, 0.25}, {1, 1, 2}};
    // Columns and rows count pixels of the magnified image, so they are divided by the
    // magnification to reach full-size pixels. At magnification 1, pixel (10, 20) maps to x = 1000
    // + 20 + 10 = 1030 and y = 5000 + 2.5 - 60 = 4942.5.
    for (const auto& c : cases) {
        double mapX = 0;
        double mapY = 0;
        ASSERT_EQ(coord.pixelToGeo(c.col, c.row, c.magnification, &mapX, &mapY), 0);
        EXPECT_DOUBLE_EQ(mapX, 1000 + (c.col * 2 + c.row * 0.5) / c.magnification);
        EXPECT_DOUBLE_EQ(mapY, 5000 + (c.col * 0.25 - c.row * 3) / c.magnification);
        double col = 0;
        double row = 0;
        ASSERT_EQ(coord.geoToPixel(mapX, mapY, c.magnification, &col, &row), 0);
        EXPECT_NEAR(col, c.col, 1e-9);
        EXPECT_NEAR(row, c.row, 1e-9);

        ASSERT_EQ(coord.pixelToGeoCentered(c.col, c.row, c.magnification, &mapX, &mapY), 0);
        // The centred form adds the distance from the centre of the first full-size pixel to the
        // centre of the magnified one: 0.5 pixel at magnification 0.5, 0 at 1 and -0.25 at 2. The
        // shift runs along both axes, so the rotation terms take part.
        const double s = (1 / c.magnification - 1) * 0.5;
        EXPECT_DOUBLE_EQ(mapX,
                         1000 + (c.col * 2 + c.row * 0.5) / c.magnification + 0.5 * s + 2 * s);
        EXPECT_DOUBLE_EQ(mapY,
                         5000 + (c.col * 0.25 - c.row * 3) / c.magnification + 0.25 * s - 3 * s);
        ASSERT_EQ(coord.geoToPixelCentered(mapX, mapY, c.magnification, &col, &row), 0);
        EXPECT_NEAR(col, c.col, 1e-9);
        EXPECT_NEAR(row, c.row, 1e-9);
    }
}

TEST(GeoCoordTest, SingularTransformFailsAndLeavesOutputs) {
    // An x step of 0 with no rotation gives a determinant of 0, so no inverse exists.
    const ZVIGeoCoord singular(0, 0, 0, -1, 0, 0, nullptr);
    double col = 7;
    double row = 8;
    EXPECT_EQ(singular.geoToPixel(1, 1, 1, &col, &row), ZVI_STS_Failure);
    EXPECT_EQ(singular.geoToPixelCentered(1, 1, 0.5, &col, &row), ZVI_STS_Failure);
    EXPECT_EQ(col, 7);
    EXPECT_EQ(row, 8);
}

TEST(GeoCoordTest, ScaledAndSceneTransforms) {
    ZVIGeoCoord scene;
    // The scene's corner (10, 20) is in half-size pixels. Each step doubles, and the centre shift
    // adds half a full-size pixel: x = 10 * 2 + 0.5 = 20.5 and y = -(20 * 2 + 0.5) = -40.5.
    ZVIGeoCoord().getSceneGeoCoord(&scene, ZVIScene(10, 20, 50, 50, 0.5));
    EXPECT_DOUBLE_EQ(scene.getXRes(), 2);
    EXPECT_DOUBLE_EQ(scene.getYRes(), -2);
    EXPECT_DOUBLE_EQ(scene.getX(), 20.5);
    EXPECT_DOUBLE_EQ(scene.getY(), -40.5);

    ZVIGeoCoord source = rotated();
    source.setWKT("WKT");
    ZVIGeoCoord scaled;
    source.getScaledGeoCoord(&scaled, 0.5, 0.25);
    const double sx = 0.5; // (1/0.5 - 1) / 2
    const double sy = 1.5; // (1/0.25 - 1) / 2
    EXPECT_DOUBLE_EQ(scaled.getXRes(), 4);
    EXPECT_DOUBLE_EQ(scaled.getYRes(), -12);
    // The x rotation goes with rows, so it is divided by the row scale: 0.5 / 0.25 = 2. The y
    // rotation goes with columns: 0.25 / 0.5 = 0.5.
    EXPECT_DOUBLE_EQ(scaled.getXRot(), 2);
    EXPECT_DOUBLE_EQ(scaled.getYRot(), 0.5);
    EXPECT_DOUBLE_EQ(scaled.getX(), 1000 + 2 * sx + 0.5 * sy);
    EXPECT_DOUBLE_EQ(scaled.getY(), 5000 + 0.25 * sx - 3 * sy);
    EXPECT_STREQ(scaled.getWKT(), "WKT");

    // The scene transform maps the scene's pixel (0, 0) where the scaled
    // transform maps the scene's upper-left pixel.
    const ZVIScene part(7.4, 3.6, 20, 20, 0.5);
    source.getSceneGeoCoord(&scene, part);
    source.getScaledGeoCoord(&scaled, 0.5, 0.5);
    double ax = 0, ay = 0, bx = 0, by = 0;
    // The corner (7.4, 3.6) is rounded to pixel (7, 4). The magnification passed is 1 because the
    // scaled transform already contains the 0.5.
    ASSERT_EQ(scaled.pixelToGeo(7, 4, 1, &ax, &ay), 0);
    ASSERT_EQ(scene.pixelToGeo(0, 0, 1, &bx, &by), 0);
    EXPECT_DOUBLE_EQ(ax, bx);
    EXPECT_DOUBLE_EQ(ay, by);
}

// GDAL's transform names the outer corner of pixel (0, 0): half a pixel back
// along the row and the column from its centre, rotation terms included.
TEST(GeoCoordTest, CornerTransformOfARotatedGrid) {
    ZVIGeoCoord source(102145, 2826772.5, 300, -300, 20, 15, "WKT");
    double gt[6] = {};
    source.getCornerTransform(gt);
    // The order here is x, x step, x rotation, y, y rotation, y step. The corner lies half a step
    // back along both axes: 102145 - 150 - 10 = 101985 and 2826772.5 - 7.5 + 150 = 2826915.
    const double corner[6] = {101985, 300, 20, 2826915, 15, -300};
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(gt[i], corner[i]) << i;
    }
    // Back from the corner, the WKT kept.
    ZVIGeoCoord back = rotated();
    back.setWKT("WKT");
    back.setFromCornerTransform(corner);
    EXPECT_EQ(back, source);
}

} // namespace
