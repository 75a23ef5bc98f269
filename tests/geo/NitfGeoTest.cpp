/*
 * Checks how the corner text of a NITF image becomes a georeference. zvParseNitfIgeolo splits the
 * text into four corners and a UTM zone, and zvNitfGeoCoord turns these with the image size into
 * origin, resolutions, rotations and WKT; zvNitfCornersToUtm projects geographic corners into a
 * zone. The same form letter steers all three, so it has to be passed along with the corners.
 * Forms 'N' and 'S' carry the hemisphere in the letter, whereas 'U' carries it in the sign of the
 * zone.
 */
#include "geo/ZVNitfGeo.h"

#include "geo/ZVCoordSys.h"
#include "geo/ZVGeoLock.h"
#include "geo/ZVMgrs.h"
#include "geo/ZVReproject.h"
#include "support/ZVStatus.h"

#include "common/ZVTestCommaLocale.h"
#include "common/ZVTestGdalDataScope.h"
#include "common/ZVTestGeoText.h"

#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <cmath>
#include <string>

using namespace Zenvarlabs;

namespace {

// Joins the corners without separators in the order upper left, upper right, lower right, lower
// left. The parser finds them by position, 15 characters each, which is why shorter MGRS texts are
// padded with a blank.
std::string igeolo(const char* ul, const char* ur, const char* lr, const char* ll) {
    return std::string(ul) + ur + lr + ll;
}

// The same corner four times, for cases where only the reading of a single field matters.
std::string igeolo(const char* corner) {
    return igeolo(corner, corner, corner, corner);
}

// Each pair has y before x, so latitude or northing comes first, in the same clockwise order as
// the text.
ZVNitfCorners cornersOf(double ulY, double ulX, double urY, double urX, double lrY, double lrX,
                        double llY, double llX) {
    return ZVNitfCorners{{ZVNitfCorner{ulY, ulX}, ZVNitfCorner{urY, urX}, ZVNitfCorner{lrY, lrX},
                          ZVNitfCorner{llY, llX}}};
}

// The UTM zone of a WKT, negative in the south; 0 for other systems.
int utmZoneOfWkt(const char* wkt) {
    OGRSpatialReference srs;
    if (wkt == nullptr || srs.importFromWkt(wkt) != OGRERR_NONE) {
        return 0;
    }
    int north = 0;
    const int zone = srs.GetUTMZone(&north);
    // OGR gives zone 0 for a system that is not UTM, and the sign leaves 0 as it is. Null or
    // unreadable WKT gives 0 as well.
    return north ? zone : -zone;
}

} // namespace

// Covers the layout of each form. In 'G', 353959N is 35 degrees 39 minutes 59 seconds, and
// hemisphere letters may be lower case. In 'N' and 'S', 335409145794575 splits into zone 33,
// easting 540914 and northing 5794575. In 'U', an MGRS reference such as 33UWT2050383325 resolves
// to easting 520503 and northing 5783325.
TEST(NitfIgeoloTest, EachFormGivesItsCorners) {
    struct Case {
        char icords;
        std::string text;
        // Zero for the geographic forms. 'S' reports a positive 55, since the letter already says
        // south, while the southern MGRS reference gives -60.
        int32_t zone;
        // In degrees or metres, depending on the form. Latitudes of form 'C' are expected as
        // written, 45 for 450000N; their conversion to geodetic happens later, in zvNitfGeoCoord.
        ZVNitfCorners corners;
    } cases[] = {
        {'G', igeolo("353959N1203500W", "353959N1202000W", "352959S1202000E", "352959s1203500w"), 0,
         cornersOf(zvTestDegrees(35, 39, 59), -zvTestDegrees(120, 35, 0), zvTestDegrees(35, 39, 59),
                   -zvTestDegrees(120, 20, 0), -zvTestDegrees(35, 29, 59),
                   zvTestDegrees(120, 20, 0), -zvTestDegrees(35, 29, 59),
                   -zvTestDegrees(120, 35, 0))},
        {'C', igeolo("450000N0100000E"), 0, cornersOf(45, 10, 45, 10, 45, 10, 45, 10)},
        {'D', igeolo("+35.500-120.750", "+35.500-120.250", "-35.000+120.250", "+35.000-120.750"), 0,
         cornersOf(35.5, -120.75, 35.5, -120.25, -35.0, 120.25, 35.0, -120.75)},
        {'N', igeolo("335000005794406", "335409145794575", "335410985772330", "335000005772161"),
         33, cornersOf(5794406, 500000, 5794575, 540914, 5772330, 541098, 5772161, 500000)},
        {'S', igeolo("552713985802093"), 55,
         cornersOf(5802093, 271398, 5802093, 271398, 5802093, 271398, 5802093, 271398)},
        {'U', igeolo("33UWT2050383325", "33UWT2050383325", "33UWT2050383325", "33UWT2050383325"),
         33, cornersOf(5783325, 520503, 5783325, 520503, 5783325, 520503, 5783325, 520503)},
        // A one-digit zone, with a leading zero or a trailing blank.
        {'U', igeolo("4QFJ1234567890 ", "04QFJ1234567890", " 4QFJ1234567890", "04QFJ1234567890"), 4,
         cornersOf(2367890, 612345, 2367890, 612345, 2367890, 612345, 2367890, 612345)},
        {'U', igeolo("60MZE2283588932"), -60,
         cornersOf(9988932, 822835, 9988932, 822835, 9988932, 822835, 9988932, 822835)},
        // A letter without a form: four (0, 0) corners.
        {'X', igeolo("+35.500-120.750"), 0, cornersOf(0, 0, 0, 0, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.icords) + " " + c.text);
        // Starting values that no case expects, so an output that is not written shows up. This
        // matters most for 'X', which must store zeros, unlike the blank form.
        ZVNitfCorners corners = cornersOf(7, 7, 7, 7, 7, 7, 7, 7);
        int32_t zone = 99;
        ASSERT_EQ(0, zvParseNitfIgeolo(c.icords, c.text.c_str(), &corners, &zone));
        EXPECT_EQ(c.zone, zone);
        for (std::size_t k = 0; k < 4; ++k) {
            // For northings in the millions this tolerance is finer than the spacing of doubles,
            // so those values must match exactly.
            EXPECT_NEAR(c.corners[k].y, corners[k].y, 1e-12) << "corner " << k;
            EXPECT_NEAR(c.corners[k].x, corners[k].x, 1e-12) << "corner " << k;
        }
    }
}

// In a locale with a decimal comma, strtod and similar functions stop at the point and would read
// +35.500 as 35.
TEST(NitfIgeoloTest, FieldsAreReadInTheCLocale) {
    ZVTestCommaLocale comma;
    if (!comma.active()) {
        GTEST_SKIP() << "no comma locale on this system";
    }
    ZVNitfCorners corners;
    int32_t zone = 0;
    ASSERT_EQ(0, zvParseNitfIgeolo('D', igeolo("+35.500-120.750").c_str(), &corners, &zone));
    EXPECT_EQ(35.5, corners[0].y);
    EXPECT_EQ(-120.75, corners[0].x);
}

// A blank letter means that the image has no corners. The call succeeds, the text is not even
// looked at, and whatever the caller had stays in place.
TEST(NitfIgeoloTest, BlankFormLeavesEverythingAlone) {
    ZVNitfCorners corners = cornersOf(1, 2, 3, 4, 5, 6, 7, 8);
    int32_t zone = 12;
    ASSERT_EQ(0, zvParseNitfIgeolo(' ', "garbage", &corners, &zone));
    EXPECT_EQ(12, zone);
    EXPECT_EQ(1.0, corners[0].y);
    EXPECT_EQ(8.0, corners[3].x);

    ZVIGeoCoord geo(1, 2, 3, 4, 5, 6, "keep");
    // A size of 0 by 0 is accepted here because nothing is computed; with form 'D' a zero width is
    // a bad parameter.
    ASSERT_EQ(0, zvNitfGeoCoord(' ', corners, 0, &geo, 0, 0));
    EXPECT_EQ(ZVIGeoCoord(1, 2, 3, 4, 5, 6, "keep"), geo);
}

// The status tells the kinds of failure apart: unreadable fields, mixed zones and polar references
// are unsupported text, a malformed MGRS reference is a conversion error, and readable values out
// of range, such as latitude 95 or zone 00, are reprojection errors.
TEST(NitfIgeoloTest, Failures) {
    struct Case {
        char icords;
        std::string text;
        int32_t status;
    } cases[] = {
        // Corners in two zones cannot share one coordinate system.
        {'U', igeolo("33UWT2050383325", "34UEC2050383325", "33UWT2050383325", "33UWT2050383325"),
         ZVI_STS_GeoMetadata_UnsupportedIgeolo},
        {'U', igeolo("60MZE2283588932", "4QFJ1234567890 ", "04QFJ1234567890", "60MZE2283588932"),
         ZVI_STS_GeoMetadata_UnsupportedIgeolo},
        {'N', igeolo("335000005794406", "345000005794406", "335000005794406", "335000005794406"),
         ZVI_STS_GeoMetadata_UnsupportedIgeolo},
        // The polar areas have no UTM zone.
        {'U', igeolo("ZAH0000000000  "), ZVI_STS_GeoMetadata_UnsupportedIgeolo},
        {'U', igeolo("XXXXXXXXXXXXXXX"), ZVI_STS_GeoMetadata_MgrsConversion},
        {'U', igeolo("               "), ZVI_STS_GeoMetadata_MgrsConversion},
        // Fields that are not numbers, or missing.
        {'G', igeolo("ABCDEFGHIJKLMNO"), ZVI_STS_GeoMetadata_UnsupportedIgeolo},
        {'D', igeolo("+35.500-120.750").substr(0, 30), ZVI_STS_GeoMetadata_UnsupportedIgeolo},
        {'N', igeolo("               "), ZVI_STS_GeoMetadata_UnsupportedIgeolo},
        {'D', igeolo("+nan00-inf0000"), ZVI_STS_GeoMetadata_UnsupportedIgeolo},
        // Out of the geographic range.
        {'G', igeolo("950000N0100000E"), ZVI_STS_GeoMetadata_ReprojectionError},
        {'D', igeolo("+35.500-180.001"), ZVI_STS_GeoMetadata_ReprojectionError},
        {'N', igeolo("005000005794406"), ZVI_STS_GeoMetadata_ReprojectionError},
    };
    for (const Case& c : cases) {
        // The brackets make blanks in the text visible in a failure message.
        SCOPED_TRACE(std::string(1, c.icords) + " [" + c.text + "]");
        ZVNitfCorners corners;
        int32_t zone = 0;
        EXPECT_EQ(c.status, zvParseNitfIgeolo(c.icords, c.text.c_str(), &corners, &zone));
    }
}

// The corners are taken as the outer edges of the image, so the extent is divided by the full
// pixel count: (21 - 20) / 1000 is 0.001 and (9.5 - 10) / 500 is -0.001. The y resolution is
// negative because rows run south.
TEST(NitfGeoCoordTest, AxisAlignedCornersGiveResolutionsWithoutRotation) {
    const ZVNitfCorners corners = cornersOf(10, 20, 10, 21, 9.5, 21, 9.5, 20);
    ZVIGeoCoord geo;
    ASSERT_EQ(0, zvNitfGeoCoord('D', corners, 0, &geo, 1000, 500));
    // The origin is the corner point itself.
    EXPECT_EQ(20.0, geo.getX());
    EXPECT_EQ(10.0, geo.getY());
    EXPECT_DOUBLE_EQ(0.001, geo.getXRes());
    EXPECT_DOUBLE_EQ(-0.001, geo.getYRes());
    EXPECT_EQ(0.0, geo.getXRot());
    EXPECT_EQ(0.0, geo.getYRot());
    EXPECT_TRUE(zvWktIsWgs84(geo.getWKT()));
}

// When all corners coincide, the extent is zero and the pixels would have no size. One unit of the
// form's precision is used as the extent instead: an arc second for 'G', a thousandth of a degree
// for 'D', a metre for the UTM forms. For 'G' and 100 columns this gives 1 / 3600 / 100.
TEST(NitfGeoCoordTest, CoincidentCornersGetTheUnitOfTheForm) {
    struct Case {
        char icords;
        int32_t zone;
        double unit;
    } cases[] = {{'D', 0, 0.001}, {'C', 0, 0.001}, {'G', 0, 1.0 / 3600.0}, {'N', 33, 1.0},
                 {'S', 55, 1.0},  {'U', -60, 1.0}, {'X', 0, 0.0}};
    // The same numbers serve for degrees and metres, since only the differences between corners
    // matter and these are zero.
    const ZVNitfCorners corners = cornersOf(35, 10, 35, 10, 35, 10, 35, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icords);
        EXPECT_EQ(c.unit, zvNitfDegenerateExtentUnit(c.icords));
        ZVIGeoCoord geo;
        ASSERT_EQ(0, zvNitfGeoCoord(c.icords, corners, c.zone, &geo, 100, 50));
        // For 'X' the unit is 0, so both resolutions stay 0 and the call still succeeds.
        EXPECT_DOUBLE_EQ(c.unit / 100.0, geo.getXRes());
        EXPECT_DOUBLE_EQ(-c.unit / 50.0, geo.getYRes());
        EXPECT_EQ(0.0, geo.getXRot());
        EXPECT_EQ(0.0, geo.getYRot());
    }
}

TEST(NitfGeoCoordTest, RotatedQuadrilateralKeepsItsRotations) {
    // A grid turned a little: the lower-right corner closes the parallelogram.
    const ZVNitfCorners turned = cornersOf(10, 20, 10.1, 21, 9.6, 21.05, 9.5, 20.05);
    ZVIGeoCoord geo;
    ASSERT_EQ(0, zvNitfGeoCoord('D', turned, 0, &geo, 1000, 500));
    EXPECT_DOUBLE_EQ(0.001, geo.getXRes());
    // The y rotation is the rise of the upper edge per column, (10.1 - 10) / 1000. The x rotation
    // below is the shift of the left edge per row, (20.05 - 20) / 500.
    EXPECT_NEAR(0.1 / 1000, geo.getYRot(), 1e-15);
    EXPECT_NEAR(0.05 / 500, geo.getXRot(), 1e-15);
    EXPECT_DOUBLE_EQ(-0.001, geo.getYRes());

    // An upper edge that climbs a little, with the lower-right corner 0.4
    // pixel off the unrotated grid: the rotation stays.
    const ZVNitfCorners skewed = cornersOf(10, 20, 10.0002, 21, 9.5, 21.0004, 9.4998, 20);
    // The lower-right corner lies at x 21.0004 instead of 21, and a pixel is 0.001 wide, hence 0.4
    // pixel.
    ASSERT_EQ(0, zvNitfGeoCoord('D', skewed, 0, &geo, 1000, 500));
    EXPECT_NEAR(0.0002 / 1000, geo.getYRot(), 1e-15);
    // The left edge runs from x 20 to x 20, so there is no x rotation. The offset of the
    // lower-right corner does not enter the coefficients; it only helps decide whether the
    // rotation is kept.
    EXPECT_DOUBLE_EQ(0.0, geo.getXRot());
    // The same edges with the lower-right corner within a quarter pixel of
    // the rectangle: the small rotation is dropped.
    const ZVNitfCorners nearlyStraight = cornersOf(10, 20, 10.0002, 21, 9.5, 21.0001, 9.4998, 20);
    ASSERT_EQ(0, zvNitfGeoCoord('D', nearlyStraight, 0, &geo, 1000, 500));
    // Exactly zero, not just small: the corner is off by 0.1 pixel in x and the edge climbs by 0.2
    // pixel, both under the quarter pixel. The result then counts as a north-up image.
    EXPECT_EQ(0.0, geo.getYRot());
    EXPECT_EQ(0.0, geo.getXRot());
}

// The corners stay the same throughout, so the system can only come from the letter and the zone.
// 'S' makes zone 55 southern, while 'U' follows the sign.
TEST(NitfGeoCoordTest, SystemFollowsTheForm) {
    const ZVNitfCorners corners =
        cornersOf(5794406, 500000, 5794575, 540914, 5772330, 541098, 5772161, 500000);
    struct Case {
        char icords;
        int32_t zone;
        int utmZone;
    } cases[] = {{'N', 33, 33}, {'S', 55, -55}, {'U', 33, 33}, {'U', -60, -60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icords);
        ZVIGeoCoord geo;
        ASSERT_EQ(0, zvNitfGeoCoord(c.icords, corners, c.zone, &geo, 4000, 2000));
        EXPECT_EQ(c.utmZone, utmZoneOfWkt(geo.getWKT()));
        EXPECT_EQ(500000.0, geo.getX());
        EXPECT_EQ(5794406.0, geo.getY());
    }
    ZVIGeoCoord geo(1, 2, 3, 4, 5, 6, nullptr);
    // UTM zones run from 1 to 60, so a UTM form with zone 0 or 61 has no system and fails.
    EXPECT_EQ(ZVI_STS_GeoMetadata_ReprojectionError, zvNitfGeoCoord('U', corners, 0, &geo, 4, 2));
    EXPECT_EQ(ZVI_STS_GeoMetadata_ReprojectionError, zvNitfGeoCoord('N', corners, 61, &geo, 4, 2));
    EXPECT_EQ(ZVI_STS_BadParameter, zvNitfGeoCoord('D', corners, 0, &geo, 0, 2));
    EXPECT_EQ(ZVIGeoCoord(1, 2, 3, 4, 5, 6, nullptr), geo); // untouched on failure

    // A letter without a form: no system, the transform all the same.
    ASSERT_EQ(0, zvNitfGeoCoord('X', corners, 0, &geo, 4000, 2000));
    EXPECT_EQ(nullptr, geo.getWKT());
    EXPECT_EQ(500000.0, geo.getX());
}

TEST(NitfGeoCoordTest, GeocentricLatitudesBecomeGeodetic) {
    EXPECT_EQ(0.0, zvGeocentricToGeodeticLatitude(0.0));
    // The tangent of the geodetic latitude is that of the geocentric one times (a / b)^2 of the
    // ellipsoid. At 45 degrees this moves the latitude by about 0.19 degrees.
    const double expected =
        std::atan(std::tan(45.0 * M_PI / 180.0) * 1.0067394967565868) * 180.0 / M_PI;
    EXPECT_DOUBLE_EQ(expected, zvGeocentricToGeodeticLatitude(45.0));
    EXPECT_NEAR(45.19242, expected, 1e-5);
    EXPECT_DOUBLE_EQ(-expected, zvGeocentricToGeodeticLatitude(-45.0));

    const ZVNitfCorners corners = cornersOf(45, 10, 45, 11, 44, 11, 44, 10);
    ZVIGeoCoord geo;
    ASSERT_EQ(0, zvNitfGeoCoord('C', corners, 0, &geo, 100, 100));
    EXPECT_DOUBLE_EQ(expected, geo.getY());
    // Both latitudes are converted before the resolution is formed, so it is not simply (44 - 45)
    // / 100.
    EXPECT_DOUBLE_EQ((zvGeocentricToGeodeticLatitude(44.0) - expected) / 100, geo.getYRes());
    EXPECT_TRUE(zvWktIsWgs84(geo.getWKT()));
    ASSERT_EQ(0, zvNitfGeoCoord('G', corners, 0, &geo, 100, 100));
    EXPECT_EQ(45.0, geo.getY()); // 'G' latitudes are geodetic already
}

TEST(NitfCornersToUtmTest, GeographicCornersBecomeEastingsAndNorthings) {
    // GeoConvert -u -p 6 -z 33 of the corners.
    ZVNitfCorners corners = cornersOf(52.3, 15.0, 52.3, 15.6, 52.1, 15.6, 52.1, 15.0);
    const ZVNitfCorners expected =
        cornersOf(5794405.920439, 500000.0, 5794575.424115, 540914.225867, 5772330.398048,
                  541098.298634, 5772160.592162, 500000.0);
    // The corners are replaced in place: y changes from latitude to northing and x from longitude
    // to easting. Longitude 15 is the central meridian of zone 33, so its easting is 500000.
    ASSERT_EQ(0, zvNitfCornersToUtm('N', 33, &corners));
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(expected[k].y, corners[k].y, 1e-3) << k;
        EXPECT_NEAR(expected[k].x, corners[k].x, 1e-3) << k;
    }

    // Southern hemisphere, by letter and by the sign of an MGRS zone.
    for (const auto& [icords, zone] : {std::pair{'S', 55}, std::pair{'U', -55}}) {
        ZVNitfCorners south = cornersOf(-37.9, 144.4, -37.9, 144.5, -37.9, 144.5, -37.9, 144.4);
        ASSERT_EQ(0, zvNitfCornersToUtm(icords, zone, &south));
        EXPECT_NEAR(5802092.669974, south[0].y, 1e-3);
        EXPECT_NEAR(271397.888327, south[0].x, 1e-3);
        EXPECT_NEAR(280191.685670, south[1].x, 1e-3);
    }
}

TEST(NitfCornersToUtmTest, OtherFormsAndFailures) {
    const ZVNitfCorners original = cornersOf(52.3, 15.0, 52.3, 15.6, 52.1, 15.6, 52.1, 15.0);
    ZVNitfCorners corners = original;
    // Form 'D' is not a UTM form, so the call succeeds without touching the corners, even with a
    // valid zone.
    ASSERT_EQ(0, zvNitfCornersToUtm('D', 33, &corners));
    EXPECT_EQ(original, corners);
    EXPECT_EQ(ZVI_STS_GeoMetadata_ReprojectionError, zvNitfCornersToUtm('N', 0, &corners));
    // A corner that does not transform fails them all.
    corners = original;
    // Latitude 95 does not exist, so the third corner cannot be projected.
    corners[2].y = 95.0;
    EXPECT_EQ(ZVI_STS_GeoMetadata_ReprojectionError, zvNitfCornersToUtm('N', 33, &corners));
    // The second corner would transform on its own but still holds its longitude, so results must
    // be stored only after all four have succeeded. Otherwise the caller would be left with
    // degrees and metres mixed.
    EXPECT_EQ(15.6, corners[1].x);
    {
        // Limited to this block, so the lookups above run with the normal GDAL data.
        ZVTestGdalDataScope broken("/no/such/gdal/data");
        corners = original;
        EXPECT_EQ(ZVI_STS_GeoMetadata_GdalDataNotSet, zvNitfCornersToUtm('N', 33, &corners));
        EXPECT_EQ(original, corners);
    }
}
