/*
 * Checks the way from Imagine projection data to WKT at three levels: the unit and state plane
 * lookups, the conversion of a filled ZVImagineProjectionInfo, and the conversion of metadata
 * tags. The resulting text is parsed back with OGR and judged by zone, parameters, axes, names or
 * units, so a change of WKT layout alone breaks nothing. The struct tests start from projection()
 * and adjust single fields, while the record tests mostly start from the tag set of
 * addImagineUtm(). Tests build their own input and do not depend on each other's order.
 */
#include "geo/ZVImagineProjection.h"

#include "core/ZVIMetadataAccessor.h"
#include "geo/ZVGeoLock.h"
#include "geo/ZVImagineTables.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataStatus.h"
#include "support/ZVStatus.h"

#include "common/ZVTestGdalDataScope.h"
#include "common/ZVTestGeoText.h"

#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Imagine angles are stored in radians while WKT carries degrees, so inputs are multiplied by
// this: 33 degrees become about 0.57596.
constexpr double kRadiansPerDegree = M_PI / 180.0;

// The system of a WKT, for checks by meaning.
std::unique_ptr<OGRSpatialReference> parse(const char* wkt) {
    // The result is never null. A WKT that does not parse records a test failure and yields an
    // empty system, so callers may dereference the pointer without a check of their own.
    auto srs = std::make_unique<OGRSpatialReference>();
    srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. Execution goes on after a failure, so the null test is repeated
    // below.
    EXPECT_NE(nullptr, wkt);
    if (wkt == nullptr || srs->importFromWkt(wkt) != OGRERR_NONE) {
        ADD_FAILURE() << "WKT does not parse: " << (wkt != nullptr ? wkt : "(null)");
        // A failed import may leave a partly built tree; clearing it keeps later checks from
        // matching leftovers.
        srs->Clear();
    }
    return srs;
}

// Returns the unit name and stores the metres per unit in factor. The name is copied out of the
// system, because some callers pass a temporary one that is gone after the statement.
std::string linearUnitName(const OGRSpatialReference& srs, double* factor) {
    const char* name = nullptr;
    *factor = srs.GetLinearUnits(&name);
    // A std::string must not be built from a null pointer, so a missing name becomes an empty
    // string.
    return name != nullptr ? name : "";
}

// Zone, parameters and the external flag keep the struct's defaults; tests set them afterwards
// where they matter.
ZVImagineProjectionInfo projection(int32_t number, const char* spheroid, double a, double b) {
    ZVImagineProjectionInfo info;
    info.number = number;
    info.spheroidName = spheroid;
    info.semiMajor = a;
    info.semiMinor = b;
    return info;
}

// Every Imagine tag of a UTM zone 11 north projection on WGS 84.
void addImagineUtm(ZVIMetadataDatabase& database) {
    // Writes eleven tags: the name and units, plus the nine that define the projection. Removing
    // one definition tag therefore still leaves a database that describes a projection through its
    // name and units. A failed ASSERT only leaves this helper, not the calling test.
    ZVIMetadataWriteAccessor writer(&database);
    double parameters[15] = {};
    parameters[3] = 1.0; // north
    ASSERT_EQ(0, writer.setString(ZVI_TAG_IMG_PROJECTION_NAME, "UTM Zone 11"));
    ASSERT_EQ(0, writer.setString(ZVI_TAG_IMG_HORIZONTAL_UNITS, "meters"));
    ASSERT_EQ(0, writer.setString(ZVI_TAG_IMG_PROJECTION_TYPE, "Internal"));
    ASSERT_EQ(0, writer.setSint32(ZVI_TAG_IMG_PROJECTION_NUMBER, 1));
    ASSERT_EQ(0, writer.setSint32(ZVI_TAG_IMG_PROJECTION_ZONE, 11));
    ASSERT_EQ(0, writer.setFloat64Array(ZVI_TAG_IMG_PROJECTION_PARAMETERS, parameters, 15));
    ASSERT_EQ(0, writer.setString(ZVI_TAG_IMG_SPHEROID_NAME, "WGS 84"));
    ASSERT_EQ(0, writer.setFloat64(ZVI_TAG_IMG_SPHEROID_SEMI_MAJOR_AXIS, 6378137.0));
    ASSERT_EQ(0, writer.setFloat64(ZVI_TAG_IMG_SPHEROID_SEMI_MINOR_AXIS, 6356752.314245));
    // Consistent with the two axes above: 1 - (6356752.314245 / 6378137)^2 is about 0.00669438.
    ASSERT_EQ(0, writer.setFloat64(ZVI_TAG_IMG_SPHEROID_ECCENTRICITY_SQUARED, 0.00669438));
    ASSERT_EQ(0, writer.setFloat64(ZVI_TAG_IMG_SPHEROID_RADIUS, 6371000.0));
}

} // namespace

// Factors are metres per unit and are compared exactly, so the table must keep all digits. FEET
// means the US survey foot, 1200/3937 m, not the international 0.3048. Unknown, empty and null
// names count as metres.
TEST(ImagineTablesTest, LinearUnitsIgnoreCase) {
    struct Case {
        const char* name;
        double metres;
    } cases[] = {
        {"FEET", 0.3048006096012192},
        {"us_survey_foot", 0.3048006096012192},
        {"International_Foot", 0.3048},
        {"M", 1.0},
        {"km", 1000.0},
        {"inch", 0.0254000508001},
        {"Miles", 1609.344},
        {"clarke_feet", 0.3047972651},
        {"indian_foot", 0.3047995142},
        {"modified_american_feet", 0.304812253},
        {"furlong", 1.0},
        {"", 1.0},
        {nullptr, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.metres, zvImagineLinearUnitFactor(c.name)) << (c.name ? c.name : "(null)");
    }
}

// Maps Imagine zone numbers to state plane zones. A negative number is the zone itself with its
// sign turned, -406 giving 406, while 0 stands for 2500. Numbers without an entry give 0 and are
// not rounded to a neighbour: 3102 fails although 3101 exists. Two numbers may share a zone, as
// 6026 and 6076 do, so the mapping cannot be inverted.
TEST(ImagineTablesTest, StatePlaneZones) {
    struct Case {
        int32_t imagine;
        int32_t statePlane;
    } cases[] = {
        {3101, 101},  {3126, 102},  {3576, 903},  {6426, 1703}, {-406, 406}, {0, 2500},
        {6051, 5201}, {6026, 5200}, {6076, 5200}, {5876, 5101}, {9999, 0},   {3102, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.statePlane, zvImagineStatePlaneZone(c.imagine)) << c.imagine;
    }
}

// Null info is a valid input, not an error: the name and the unit alone make a local system.
TEST(ImagineProjectionTest, WithoutInfoALocalSystemInTheUnit) {
    ZVTestNewText wkt;
    ASSERT_EQ(0, zvImagineProjectionToWkt(nullptr, "My grid", "FEET", &wkt.text));
    auto srs = parse(wkt.text);
    EXPECT_TRUE(srs->IsLocal());
    EXPECT_STREQ("My grid", srs->GetAttrValue("LOCAL_CS"));
    double factor = 0.0;
    EXPECT_EQ("FEET", linearUnitName(*srs, &factor));
    // The tolerance needs about 15 significant digits in the WKT; a factor printed with fewer
    // fails here.
    EXPECT_NEAR(0.3048006096012192, factor, 1e-15);

    // An unknown unit keeps its name in the WKT but gets the factor 1.0, the fallback of the unit
    // lookup.
    ZVTestNewText furlong;
    ASSERT_EQ(0, zvImagineProjectionToWkt(nullptr, "Grid", "furlong", &furlong.text));
    EXPECT_EQ("furlong", linearUnitName(*parse(furlong.text), &factor));
    EXPECT_EQ(1.0, factor);

    // Null units also mean metres, and the WKT then has to name the unit itself, as Meter.
    ZVTestNewText metres;
    ASSERT_EQ(0, zvImagineProjectionToWkt(nullptr, "Grid", nullptr, &metres.text));
    EXPECT_EQ("Meter", linearUnitName(*parse(metres.text), &factor));
    EXPECT_EQ(1.0, factor);
}

TEST(ImagineProjectionTest, UtmHemisphereFromTheFourthParameter) {
    // Zero counts as north, so a parameter array left at zero gives a northern zone; of these
    // values only -1 selects the south.
    for (const double hemisphere : {1.0, 0.0, -1.0}) {
        SCOPED_TRACE(hemisphere);
        ZVImagineProjectionInfo info = projection(1, "WGS 84", 6378137.0, 6356752.314245);
        info.zone = 11;
        info.parameters[3] = hemisphere;
        ZVTestNewText wkt;
        ASSERT_EQ(0, zvImagineProjectionToWkt(&info, "UTM Zone 11", "meters", &wkt.text));
        auto srs = parse(wkt.text);
        int north = -1;
        EXPECT_EQ(11, srs->GetUTMZone(&north));
        EXPECT_EQ(hemisphere >= 0.0, north != 0);
        EXPECT_STREQ("WGS 84", srs->GetAttrValue("SPHEROID"));
        // The inverse flattening is derived from the axes as a / (a - b): 6378137 / 21384.685755
        // is 298.257223563.
        EXPECT_NEAR(298.257223563, srs->GetInvFlattening(), 1e-6);
        EXPECT_STREQ("UTM Zone 11", srs->GetAttrValue("PROJCS"));
    }
}

// The zone goes through the state plane lookup before a system is chosen: 3101 becomes 101 and
// -406 becomes 406.
TEST(ImagineProjectionTest, StatePlaneZonesAndDatums) {
    struct Case {
        int32_t zone;
        double semiMajor;
        const char* units;
        const char* epsg;
        double unitFactor;
    } cases[] = {
        {3101, 6378137.0, "meters", "26929", 1.0},              // NAD83 Alabama East
        {-406, 6378206.4, "feet", "26746", 0.3048006096012192}, // NAD27 California VI
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // The name says nothing useful and the minor axis is zero, so the semi-major axis is the
        // only spheroid value that can tell NAD83 from NAD27.
        ZVImagineProjectionInfo info = projection(2, "ignored", c.semiMajor, 0.0);
        info.zone = c.zone;
        ZVTestNewText wkt;
        ASSERT_EQ(0, zvImagineProjectionToWkt(&info, "State Plane", c.units, &wkt.text));
        auto srs = parse(wkt.text);
        // A null key asks for the code of the root node, so the EPSG identity has to belong to the
        // whole projected system, not just to its datum or unit.
        EXPECT_STREQ(c.epsg, srs->GetAuthorityCode(nullptr));
        double factor = 0.0;
        linearUnitName(*srs, &factor);
        EXPECT_NEAR(c.unitFactor, factor, 1e-12);
        // The zone brings its own datum; the spheroid name is not put on it.
        EXPECT_STRNE("ignored", srs->GetAttrValue("SPHEROID"));
    }
}

// Also fixes which slot of the parameter array holds which value, since a mix-up of two slots
// would still produce valid WKT. The inputs differ from each other for that reason.
TEST(ImagineProjectionTest, ProjectionParametersAreConvertedFromRadians) {
    const double grsMinor = 6356752.314140356;
    ZVImagineProjectionInfo lcc = projection(4, "GRS 1980", 6378137.0, grsMinor);
    // For this projection, slots 2 and 3 hold the standard parallels, 4 the central meridian and 5
    // the latitude of origin, all in radians.
    lcc.parameters[2] = 33.0 * kRadiansPerDegree;
    lcc.parameters[3] = 45.0 * kRadiansPerDegree;
    lcc.parameters[4] = -96.0 * kRadiansPerDegree;
    lcc.parameters[5] = 23.0 * kRadiansPerDegree;
    // False easting and northing are lengths and must pass through without the conversion to
    // degrees.
    lcc.parameters[6] = 1000.0;
    lcc.parameters[7] = 2000.0;
    ZVTestNewText wkt;
    ASSERT_EQ(0, zvImagineProjectionToWkt(&lcc, "Conus LCC", "meters", &wkt.text));
    auto srs = parse(wkt.text);
    EXPECT_STREQ("Lambert_Conformal_Conic_2SP", srs->GetAttrValue("PROJECTION"));
    EXPECT_NEAR(33.0, srs->GetNormProjParm(SRS_PP_STANDARD_PARALLEL_1), 1e-9);
    EXPECT_NEAR(45.0, srs->GetNormProjParm(SRS_PP_STANDARD_PARALLEL_2), 1e-9);
    EXPECT_NEAR(-96.0, srs->GetNormProjParm(SRS_PP_CENTRAL_MERIDIAN), 1e-9);
    EXPECT_NEAR(23.0, srs->GetNormProjParm(SRS_PP_LATITUDE_OF_ORIGIN), 1e-9);
    EXPECT_NEAR(1000.0, srs->GetNormProjParm(SRS_PP_FALSE_EASTING), 1e-9);
    EXPECT_NEAR(2000.0, srs->GetNormProjParm(SRS_PP_FALSE_NORTHING), 1e-9);
    EXPECT_STREQ("GRS 1980", srs->GetAttrValue("SPHEROID"));
    // From the axes: 6378137 / (6378137 - 6356752.314140356) is about 298.257222101. The tolerance
    // is tight enough to tell GRS 1980 from WGS 84, whose value is about 1.5e-6 larger.
    EXPECT_NEAR(298.257222101, srs->GetInvFlattening(), 1e-6);

    // Transverse Mercator: the third parameter is a scale, not an angle.
    ZVImagineProjectionInfo tm = projection(9, "WGS 84", 0.0, 0.0); // default axes
    tm.parameters[2] = 0.9996;
    tm.parameters[4] = 9.0 * kRadiansPerDegree;
    tm.parameters[6] = 500000.0;
    ZVTestNewText tmWkt;
    ASSERT_EQ(0, zvImagineProjectionToWkt(&tm, "TM", "meters", &tmWkt.text));
    auto tmSrs = parse(tmWkt.text);
    EXPECT_NEAR(0.9996, tmSrs->GetNormProjParm(SRS_PP_SCALE_FACTOR), 1e-12);
    EXPECT_NEAR(9.0, tmSrs->GetNormProjParm(SRS_PP_CENTRAL_MERIDIAN), 1e-9);
    EXPECT_EQ(6378137.0, tmSrs->GetSemiMajor());
    // Zero axes are replaced by defaults. The default minor axis is 6356752.3, not the
    // 6356752.314245 used in other tests, and this tolerance would notice the difference.
    EXPECT_NEAR(6356752.3, tmSrs->GetSemiMinor(), 1e-6);
}

// The units play no part for a geographic system: "degrees" and null are both accepted. The datum
// takes its name from the spheroid.
TEST(ImagineProjectionTest, NumberZeroIsGeographicOnTheSpheroid) {
    const ZVImagineProjectionInfo info = projection(0, "Clarke 1866", 6378206.4, 6356583.8);
    ZVTestNewText wkt;
    ASSERT_EQ(0, zvImagineProjectionToWkt(&info, "Geographic (Lat/Lon)", "degrees", &wkt.text));
    auto srs = parse(wkt.text);
    EXPECT_TRUE(srs->IsGeographic());
    EXPECT_EQ(6378206.4, srs->GetSemiMajor());
    // WKT stores the inverse flattening, here about 294.979, instead of the minor axis, so the
    // axis is recomputed and only nearly equal.
    EXPECT_NEAR(6356583.8, srs->GetSemiMinor(), 1e-6);
    EXPECT_STREQ("Clarke 1866", srs->GetAttrValue("DATUM"));

    // A sphere: no flattening.
    const ZVImagineProjectionInfo sphere = projection(0, "Sphere", 6371000.0, 6371000.0);
    ZVTestNewText sphereWkt;
    ASSERT_EQ(0, zvImagineProjectionToWkt(&sphere, "Sphere", nullptr, &sphereWkt.text));
    // With equal axes a / (a - b) would divide by zero. WKT writes a sphere with an inverse
    // flattening of 0, from which OGR returns the major axis exactly.
    EXPECT_EQ(6371000.0, parse(sphereWkt.text)->GetSemiMinor());
}

// A projection that cannot be expressed is still a success: the caller gets a local system with
// the given name and unit instead of an error.
TEST(ImagineProjectionTest, UndescribedProjectionsAreLocal) {
    struct Case {
        int32_t number;
        bool external;
    } cases[] = {{15, false}, {21, false}, {-3, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ZVImagineProjectionInfo info = projection(c.number, "WGS 84", 6378137.0, 6356752.3);
        info.external = c.external;
        // Makes the last case meaningful: number 1 with zone 11 would be a valid UTM system, so
        // only the external flag can turn it into a local one.
        info.zone = 11;
        ZVTestNewText wkt;
        ASSERT_EQ(0, zvImagineProjectionToWkt(&info, "Odd", "feet", &wkt.text));
        auto srs = parse(wkt.text);
        EXPECT_TRUE(srs->IsLocal());
        EXPECT_STREQ("Odd", srs->GetAttrValue("LOCAL_CS"));
        double factor = 0.0;
        linearUnitName(*srs, &factor);
        EXPECT_NEAR(0.3048006096012192, factor, 1e-15);
    }
}

// The parameter at index 12 chooses between the two ways of defining this projection. At 1.0 the
// line is given by a centre point and an azimuth, with the scale in slot 2 and the azimuth in slot
// 3.
TEST(ImagineProjectionTest, ObliqueMercatorNeedsItsThirteenthParameter) {
    ZVImagineProjectionInfo info = projection(20, "WGS 84", 6378137.0, 6356752.314245);
    info.parameters[2] = 0.9996;
    info.parameters[3] = 30.0 * kRadiansPerDegree;
    info.parameters[4] = -120.0 * kRadiansPerDegree;
    info.parameters[5] = 45.0 * kRadiansPerDegree;
    info.parameters[12] = 1.0;
    ZVTestNewText wkt;
    ASSERT_EQ(0, zvImagineProjectionToWkt(&info, "HOM", "meters", &wkt.text));
    auto srs = parse(wkt.text);
    EXPECT_STREQ("Hotine_Oblique_Mercator", srs->GetAttrValue("PROJECTION"));
    EXPECT_NEAR(30.0, srs->GetNormProjParm(SRS_PP_AZIMUTH), 1e-9);
    EXPECT_NEAR(0.9996, srs->GetNormProjParm(SRS_PP_SCALE_FACTOR), 1e-12);

    // Nothing else changes, so the different result below comes from this parameter alone. The
    // conversion still reports success.
    info.parameters[12] = 0.0;
    ZVTestNewText none;
    ASSERT_EQ(0, zvImagineProjectionToWkt(&info, "HOM", "meters", &none.text));
    // A system without a PROJECTION node gives null here, which EXPECT_STRNE counts as different
    // from the name, so a local system passes.
    EXPECT_STRNE("Hotine_Oblique_Mercator", parse(none.text)->GetAttrValue("PROJECTION"));
}

// Even a plain local system, which needs no zone lookup, is refused while the GDAL data cannot be
// found, and the output stays null.
TEST(ImagineProjectionTest, NeedsGdalData) {
    ZVTestGdalDataScope broken("/no/such/gdal/data");
    ZVTestNewText wkt;
    EXPECT_EQ(ZVI_STS_GeoMetadata_GdalDataNotSet,
              zvImagineProjectionToWkt(nullptr, "Grid", "meters", &wkt.text));
    EXPECT_EQ(nullptr, wkt.text);
}

// Two sets of tags are enough on their own: the name together with the units, or all nine
// definition tags. Half of the first set or eight of the nine is not.
TEST(ImagineMetadataTest, WhichTagSetsDescribeAProjection) {
    // The order matters to one case below, which drops the last element and so tests a set lacking
    // only the spheroid radius.
    const std::vector<int32_t> definition = {ZVI_TAG_IMG_PROJECTION_TYPE,
                                             ZVI_TAG_IMG_PROJECTION_NUMBER,
                                             ZVI_TAG_IMG_PROJECTION_ZONE,
                                             ZVI_TAG_IMG_PROJECTION_PARAMETERS,
                                             ZVI_TAG_IMG_SPHEROID_NAME,
                                             ZVI_TAG_IMG_SPHEROID_SEMI_MAJOR_AXIS,
                                             ZVI_TAG_IMG_SPHEROID_SEMI_MINOR_AXIS,
                                             ZVI_TAG_IMG_SPHEROID_ECCENTRICITY_SQUARED,
                                             ZVI_TAG_IMG_SPHEROID_RADIUS};
    struct Case {
        std::vector<int32_t> tags;
        bool has;
    } cases[] = {
        {{ZVI_TAG_IMG_PROJECTION_NAME, ZVI_TAG_IMG_HORIZONTAL_UNITS}, true},
        {{ZVI_TAG_IMG_PROJECTION_NAME}, false},
        {{ZVI_TAG_IMG_HORIZONTAL_UNITS}, false},
        {definition, true},
        {std::vector<int32_t>(definition.begin(), definition.end() - 1), false},
        {{}, false},
    };
    for (const Case& c : cases) {
        ZVIMetadataDatabase database;
        ZVIMetadataWriteAccessor writer(&database);
        for (int32_t tag : c.tags) {
            // Number tags get the string "x" as well, so the check has to go by presence and not
            // by type or value.
            ASSERT_EQ(0, writer.setString(tag, "x"));
        }
        EXPECT_EQ(c.has, zvMetadataHasImagineProjection(database)) << c.tags.size();
    }
}

// Follows the tags through the presence check and the conversion to the same UTM system that the
// struct tests expect.
TEST(ImagineMetadataTest, RecordsBecomeTheProjection) {
    ZVIMetadataDatabase database;
    addImagineUtm(database);
    ASSERT_TRUE(zvMetadataHasImagineProjection(database));
    ZVTestNewText wkt;
    ASSERT_EQ(0, zvMetadataImagineToWkt(database, &wkt.text));
    auto srs = parse(wkt.text);
    // Starts as south, so the check for north passes only if OGR sets it.
    int north = 0;
    EXPECT_EQ(11, srs->GetUTMZone(&north));
    EXPECT_TRUE(north);
    EXPECT_STREQ("UTM Zone 11", srs->GetAttrValue("PROJCS"));

    // Without a projection type: a local system of the name and units.
    ASSERT_EQ(0, database.removeRecordByTag(ZVI_TAG_IMG_PROJECTION_TYPE));
    // Number, zone and parameters are still in the database, but without the type they are not
    // used.
    ZVTestNewText local;
    ASSERT_EQ(0, zvMetadataImagineToWkt(database, &local.text));
    EXPECT_TRUE(parse(local.text)->IsLocal());
}

// A missing projection type is tolerated, but a record that is present with the wrong type or
// count is an error, and no text is handed out.
TEST(ImagineMetadataTest, MalformedRecordsAreRefused) {
    {
        ZVIMetadataDatabase database;
        addImagineUtm(database);
        ZVIMetadataWriteAccessor writer(&database);
        // The type is text, as in "Internal"; a number under this tag must not be converted
        // silently.
        ASSERT_EQ(0, writer.setUint16(ZVI_TAG_IMG_PROJECTION_TYPE, 0));
        ZVTestNewText wkt;
        EXPECT_EQ(ZVI_STS_Core_DataTypeMismatch, zvMetadataImagineToWkt(database, &wkt.text));
        EXPECT_EQ(nullptr, wkt.text);
    }
    {
        ZVIMetadataDatabase database;
        addImagineUtm(database);
        ZVIMetadataWriteAccessor writer(&database);
        const double sixteen[16] = {};
        // One value more than the 15 parameters; the surplus is refused rather than cut off.
        ASSERT_EQ(0, writer.setFloat64Array(ZVI_TAG_IMG_PROJECTION_PARAMETERS, sixteen, 16));
        ZVTestNewText wkt;
        EXPECT_EQ(ZVI_STS_Metadata_UnexpectedValueCount,
                  zvMetadataImagineToWkt(database, &wkt.text));
        EXPECT_EQ(nullptr, wkt.text);
    }
}

TEST(ImagineMetadataTest, RemovalKeepsOtherTags) {
    ZVIMetadataDatabase database;
    addImagineUtm(database);
    ZVIMetadataWriteAccessor writer(&database);
    ASSERT_EQ(0, writer.setString(ZVI_TAG_IMG_TIME_STAMP, "today"));
    ASSERT_EQ(0, writer.setFloat64(ZVI_TAG_IMG_STATISTICS_MEAN, 12.5));
    // Of the 13 tags written, the eleven projection tags go and two stay. The time stamp and the
    // statistics are Imagine tags too, so removal has to work from a list of projection tags and
    // not take all Imagine tags.
    ASSERT_EQ(0, zvMetadataRemoveImagineProjection(database));
    EXPECT_EQ(2u, database.getRecordCount());
    EXPECT_TRUE(database.hasRecordByTag(ZVI_TAG_IMG_TIME_STAMP));
    EXPECT_TRUE(database.hasRecordByTag(ZVI_TAG_IMG_STATISTICS_MEAN));
    EXPECT_FALSE(zvMetadataHasImagineProjection(database));
    ASSERT_EQ(0, zvMetadataRemoveImagineProjection(database)); // nothing left to remove
}
