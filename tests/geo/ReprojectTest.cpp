/*
 * Checks coordinate reprojection between systems given as WKT, on known points between WGS 84 and
 * UTM zone 33. The calls overwrite the coordinate arrays with their results, so independent cases
 * need fresh arrays. The first tests use one-shot calls; the later ones keep a transformer in a
 * void* slot or in an owning object, and follow it through creation, use, replacement and
 * destruction. A helper supplies the WKT of EPSG codes, and a guard empties the slot even when an
 * assertion ends a test early.
 */
#include "geo/ZVReproject.h"

#include "geo/ZVCoordSys.h"
#include "geo/ZVGeoLock.h"
#include "support/ZVStatus.h"

#include "common/ZVTestGdalDataScope.h"
#include "common/ZVTestGeoText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Zenvarlabs;

namespace {

// EXPECT is used because an ASSERT cannot leave a function that returns a value: a failed lookup
// is recorded and the test goes on. The text is copied into the result, which callers must keep
// while they use its c_str().
std::string epsgWkt(uint16_t code) {
    ZVTestNewText wkt;
    EXPECT_EQ(0, zvWktFromEpsg(code, 0, 0, &wkt.text)) << code;
    // A null text must not reach the std::string constructor.
    return wkt.text != nullptr ? wkt.text : "";
}

// Destroys what the slot still holds when the test ends.
struct HolderGuard {
    void* holder = nullptr;
    ~HolderGuard() { zvDestroyTransformer(&holder); }
};

} // namespace

// The call returns 0 although one point fails; the flags tell which results count.
TEST(ReprojectTest, PointThatFailsDoesNotFailTheOthers) {
    const std::string utm33 = epsgWkt(32633);
    double x[4] = {15.3, 15.0, 15.0, 9.0};
    double y[4] = {52.2, 95.0, 0.0, 45.0};
    // Starting at 9 shows that the call writes each flag, the 0 as well as the 1.
    uint8_t success[4] = {9, 9, 9, 9};
    ASSERT_EQ(0, zvReprojectPoints(kZVWgs84Wkt, utm33.c_str(), x, y, nullptr, success, 4));
    EXPECT_EQ(1, success[0]);
    EXPECT_EQ(0, success[1]); // latitude 95
    EXPECT_EQ(1, success[2]);
    EXPECT_EQ(1, success[3]);
    EXPECT_NEAR(520503.232297, x[0], 1e-3); // GeoConvert's value
    EXPECT_NEAR(5783325.575087, y[0], 1e-3);
    EXPECT_NEAR(500000.0, x[2], 1e-6); // on the central meridian
    EXPECT_NEAR(0.0, y[2], 1e-6);
    // Longitude 9 is 6 degrees west of the central meridian at 15 and outside the zone's 12 to 18,
    // yet it is still converted.
    EXPECT_LT(x[3], 500000.0); // west of it
}

TEST(ReprojectTest, HeightsAreCarriedWhenGiven) {
    const std::string utm33 = epsgWkt(32633);
    double x[1] = {15.0};
    double y[1] = {0.0};
    double z[1] = {123.5};
    // The flags may be null, just as z is null in the other calls.
    ASSERT_EQ(0, zvReprojectPoints(kZVWgs84Wkt, utm33.c_str(), x, y, z, nullptr, 1));
    EXPECT_NEAR(123.5, z[0], 1e-9);
}

TEST(ReprojectTest, Failures) {
    double x[1] = {15.0};
    double y[1] = {52.0};
    uint8_t success[1] = {};
    EXPECT_EQ(ZVI_STS_GeoMetadata_TransformerCreation,
              zvReprojectPoints("nonsense", kZVWgs84Wkt, x, y, nullptr, success, 1));
    // A null system is reported like an unreadable one; the null pointer status below is for a
    // coordinate array.
    EXPECT_EQ(ZVI_STS_GeoMetadata_TransformerCreation,
              zvReprojectPoints(nullptr, kZVWgs84Wkt, x, y, nullptr, success, 1));
    EXPECT_EQ(ZVI_STS_NullPointer,
              zvReprojectPoints(kZVWgs84Wkt, kZVWgs84Wkt, nullptr, y, nullptr, success, 1));
    EXPECT_EQ(ZVI_STS_BadParameter,
              zvReprojectPoints(kZVWgs84Wkt, kZVWgs84Wkt, x, y, nullptr, success, -1));
    {
        ZVTestGdalDataScope broken("/no/such/gdal/data");
        EXPECT_EQ(ZVI_STS_GeoMetadata_GdalDataNotSet,
                  zvReprojectPoints(kZVWgs84Wkt, kZVWgs84Wkt, x, y, nullptr, success, 1));
    }
    EXPECT_EQ(15.0, x[0]);
    EXPECT_EQ(52.0, y[0]);
}

// This call takes no count, so the arrays here hold four points each.
TEST(ReprojectTest, CheckPointsGeographic) {
    const std::string utm33 = epsgWkt(32633);
    // UTM points become WGS 84 longitudes and latitudes.
    double x[4] = {500000.0, 520503.232297, 400000.0, 600000.0};
    double y[4] = {0.0, 5783325.575087, 1000000.0, 2000000.0};
    ASSERT_EQ(0, zvCheckPointsGeographic(utm33.c_str(), x, y));
    EXPECT_NEAR(15.0, x[0], 1e-9);
    EXPECT_NEAR(0.0, y[0], 1e-9);
    EXPECT_NEAR(15.3, x[1], 1e-8);
    EXPECT_NEAR(52.2, y[1], 1e-8);

    // WGS 84 to itself keeps the values: a longitude of 181 is refused.
    double lon[4] = {10.0, 181.0, 10.0, 10.0};
    double lat[4] = {10.0, 10.0, 10.0, 10.0};
    // One bad point refuses the whole set, unlike zvReprojectPoints, which only clears that
    // point's flag.
    EXPECT_EQ(ZVI_STS_GeoMetadata_ReprojectionError,
              zvCheckPointsGeographic(kZVWgs84Wkt, lon, lat));
    double lon2[4] = {10.0, 10.0, 10.0, 10.0};
    double lat2[4] = {10.0, 10.0, -90.5, 10.0};
    EXPECT_EQ(ZVI_STS_GeoMetadata_ReprojectionError,
              zvCheckPointsGeographic(kZVWgs84Wkt, lon2, lat2));
}

TEST(ReprojectTest, HeldTransformerRunsBothWays) {
    const std::string utm33 = epsgWkt(32633);
    HolderGuard guard;
    ASSERT_EQ(0, zvCreateTransformer(&guard.holder, kZVWgs84Wkt, utm33.c_str()));
    ASSERT_NE(nullptr, guard.holder);
    double x[2] = {15.3, 15.0};
    double y[2] = {52.2, 0.0};
    uint8_t success[2] = {};
    // True runs from the first system to the second. The arrays then hold metres, which the next
    // call, with false, takes back to degrees.
    ASSERT_EQ(0, zvTransformPoints(&guard.holder, true, x, y, nullptr, success, 2));
    EXPECT_NEAR(520503.232297, x[0], 1e-3);
    EXPECT_EQ(1, success[0]);
    ASSERT_EQ(0, zvTransformPoints(&guard.holder, false, x, y, nullptr, success, 2));
    EXPECT_NEAR(15.3, x[0], 1e-9);
    EXPECT_NEAR(52.2, y[0], 1e-9);
    EXPECT_NEAR(15.0, x[1], 1e-9);

    // Replacing the held transformer frees the old one (no leak under ASan).
    ASSERT_EQ(0, zvCreateTransformer(&guard.holder, utm33.c_str(), kZVWgs84Wkt));
    // A failed creation leaves the slot empty, the old transformer freed.
    EXPECT_EQ(ZVI_STS_GeoMetadata_TransformerCreation,
              zvCreateTransformer(&guard.holder, "nonsense", kZVWgs84Wkt));
    EXPECT_EQ(nullptr, guard.holder);
    // The emptied slot gives a status of its own instead of a crash.
    EXPECT_EQ(ZVI_STS_BadContext,
              zvTransformPoints(&guard.holder, true, x, y, nullptr, success, 2));
}

TEST(ReprojectTest, DestroyEmptiesTheSlot) {
    void* holder = nullptr;
    ASSERT_EQ(0, zvCreateTransformer(&holder, kZVWgs84Wkt, kZVWgs84Wkt));
    zvDestroyTransformer(&holder);
    EXPECT_EQ(nullptr, holder);
    // A second destroy, or a new transformer in the same slot, never frees
    // the old one again (ASan would report the double free).
    zvDestroyTransformer(&holder);
    ASSERT_EQ(0, zvCreateTransformer(&holder, kZVWgs84Wkt, kZVWgs84Wkt));
    zvDestroyTransformer(&holder);
    EXPECT_EQ(nullptr, holder);
    // The address of the slot may itself be null.
    zvDestroyTransformer(nullptr);
}

TEST(ReprojectTest, OwnerDestroysOnceAndMoves) {
    ZVReprojectionTransformer first = ZVReprojectionTransformer::create(kZVWgs84Wkt, kZVWgs84Wkt);
    ASSERT_TRUE(first);
    ZVReprojectionTransformer second = std::move(first);
    // Reading the moved-from object is deliberate: a move must leave it empty.
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    double x = 10.0;
    double y = 20.0;
    EXPECT_TRUE(second.transformPoint(false, &x, &y));
    // A failed creation gives an empty owner, and assigning it replaces the working transformer;
    // transformPoint then returns false.
    second = ZVReprojectionTransformer::create(nullptr, kZVWgs84Wkt);
    EXPECT_FALSE(second);
    EXPECT_FALSE(second.transformPoint(false, &x, &y));
}
