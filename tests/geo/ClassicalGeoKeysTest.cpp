/*
 * Checks how three classical metadata keys, a projected system code, a datum and horizontal units,
 * are turned into WKT, detected and removed. A shared helper writes the triple into an empty or
 * partly filled database, and each test then changes one condition: a key taken out, a code GDAL
 * does not know, a value of the wrong type, or a broken GDAL data folder. Presence and conversion
 * follow different rules, since one key is enough for presence while conversion asks for all
 * three. The last test covers the wider removal, which takes other kinds of projection keys too
 * and leaves the WKT and the coordinates.
 */
#include "geo/ZVClassicalGeoKeys.h"

#include "core/ZVIMetadataAccessor.h"
#include "geo/ZVCoordSys.h"
#include "geo/ZVGeoLock.h"
#include "geo/ZVImagineProjection.h"
#include "geo/ZVProjectionKeys.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataStatus.h"

#include "common/ZVTestGdalDataScope.h"
#include "common/ZVTestGeoText.h"

#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <vector>

using namespace Zenvarlabs;

namespace {

// A DOQ header's keys: EPSG code, datum and units codes.
void addClassicalKeys(ZVIMetadataDatabase& database, uint16_t code) {
    // A failed ASSERT returns from this helper alone, so the calling test records the failure but
    // still runs on.
    ZVIMetadataWriteAccessor writer(&database);
    ASSERT_EQ(0, writer.setProjectedCSType(code));
    ASSERT_EQ(0, writer.setHorizontalDatum(6269));
    ASSERT_EQ(0, writer.setHorizontalUnits(9001));
}

} // namespace

TEST(ClassicalGeoKeysTest, EpsgCodeGivesItsSystem) {
    ZVIMetadataDatabase database;
    addClassicalKeys(database, 26910); // NAD83 / UTM zone 10N
    ASSERT_TRUE(zvMetadataHasClassicalGeoKeys(database));
    ZVTestNewText wkt;
    ASSERT_EQ(0, zvMetadataClassicalGeoToWkt(database, &wkt.text));
    EXPECT_TRUE(zvTestWktIsEpsg(wkt.text, 26910));
}

TEST(ClassicalGeoKeysTest, AllThreeKeysMustBeThere) {
    for (int32_t missing : {ZVI_TAG_GEO_ProjectedCSTypeGeoKey, ZVI_TAG_GEO_HORIZONTAL_DATUM,
                            ZVI_TAG_IMAGE_HORIZONTAL_UNITS}) {
        ZVIMetadataDatabase database;
        addClassicalKeys(database, 26910);
        // With one key gone two remain, so presence stays true while the conversion fails,
        // whichever key is missing.
        ASSERT_EQ(0, database.removeRecordByTag(missing));
        EXPECT_TRUE(zvMetadataHasClassicalGeoKeys(database));
        ZVTestNewText wkt;
        // The units are not used, yet their absence is still reported.
        EXPECT_EQ(ZVI_STS_Metadata_TagNotFound, zvMetadataClassicalGeoToWkt(database, &wkt.text))
            << missing;
        EXPECT_EQ(nullptr, wkt.text);
    }
}

TEST(ClassicalGeoKeysTest, BadCodesAndTypes) {
    ZVIMetadataDatabase database;
    addClassicalKeys(database, 1); // no such system
    ZVTestNewText wkt;
    EXPECT_EQ(ZVI_STS_GeoMetadata_InvalidDOQ, zvMetadataClassicalGeoToWkt(database, &wkt.text));
    EXPECT_EQ(nullptr, wkt.text);

    ZVIMetadataWriteAccessor writer(&database);
    // The value is a valid code, so the refusal comes from the stored type alone; the helper
    // writes it from a uint16_t.
    ASSERT_EQ(0, writer.setUint32(ZVI_TAG_GEO_ProjectedCSTypeGeoKey, 26910));
    EXPECT_EQ(ZVI_STS_Core_DataTypeMismatch, zvMetadataClassicalGeoToWkt(database, &wkt.text));

    // Writing the keys again replaces the mistyped code, which leaves the data folder as the one
    // remaining cause of failure.
    addClassicalKeys(database, 26910);
    ZVTestGdalDataScope broken("/no/such/gdal/data");
    EXPECT_EQ(ZVI_STS_GeoMetadata_GdalDataNotSet, zvMetadataClassicalGeoToWkt(database, &wkt.text));
}

TEST(ClassicalGeoKeysTest, PresenceAndRemoval) {
    ZVIMetadataDatabase database;
    EXPECT_FALSE(zvMetadataHasClassicalGeoKeys(database));
    ZVIMetadataWriteAccessor writer(&database);
    ASSERT_EQ(0, writer.setHorizontalUnits(9001));
    EXPECT_TRUE(zvMetadataHasClassicalGeoKeys(database));
    // This record is not a classical key and must survive both removals, which is why the count
    // ends at 1 and not 0.
    ASSERT_EQ(0, writer.setString(ZVI_TAG_IMAGE_WKT, "GEOGCS[...]"));
    ASSERT_EQ(0, zvMetadataRemoveClassicalGeoKeys(database));
    EXPECT_FALSE(zvMetadataHasClassicalGeoKeys(database));
    EXPECT_EQ(1u, database.getRecordCount());

    // The second round removes a full triple, from four records down to one, where the first round
    // had a single key to remove.
    addClassicalKeys(database, 26910);
    ASSERT_EQ(0, zvMetadataRemoveClassicalGeoKeys(database));
    EXPECT_EQ(1u, database.getRecordCount());
}

TEST(ProjectionKeysTest, EveryKindOfKeyGoesTheWktAndCoordinatesStay) {
    ZVIMetadataDatabase database;
    ZVIMetadataWriteAccessor writer(&database);
    ASSERT_EQ(0, writer.setUint16Named("GEOTIFF_NUM::1024::GTModelTypeGeoKey", 1));
    ASSERT_EQ(0, writer.setStringNamed("GEOTIFF_CHAR::GTCitationGeoKey", "UTM"));
    addClassicalKeys(database, 26910);
    ASSERT_EQ(0, writer.setString(ZVI_TAG_IMG_PROJECTION_NAME, "UTM Zone 10"));
    ASSERT_EQ(0, writer.setString(ZVI_TAG_IMG_HORIZONTAL_UNITS, "meters"));
    ASSERT_EQ(0, writer.setSint32(ZVI_TAG_IMG_PROJECTION_ZONE, 10));
    ASSERT_EQ(0, writer.setString(ZVI_TAG_IMAGE_WKT, "PROJCS[...]"));
    const double origin[2] = {500000.0, 4000000.0};
    ASSERT_EQ(0, writer.setFloat64Array(ZVI_TAG_IMAGE_XY_ORIGIN, origin, 2));
    ASSERT_EQ(0, writer.setFloat64(ZVI_TAG_IMAGE_X_RESOLUTION, 1.0));

    ASSERT_EQ(0, zvMetadataRemoveProjectionKeys(database));
    // Eleven records were written: two named GeoTIFF keys, three classical, three Imagine, the
    // WKT, the origin and the resolution. Eight go and three stay.
    EXPECT_EQ(3u, database.getRecordCount());
    EXPECT_TRUE(database.hasRecordByTag(ZVI_TAG_IMAGE_WKT));
    EXPECT_TRUE(database.hasRecordByTag(ZVI_TAG_IMAGE_XY_ORIGIN));
    EXPECT_TRUE(database.hasRecordByTag(ZVI_TAG_IMAGE_X_RESOLUTION));
}
