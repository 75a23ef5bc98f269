/*
 * Exercises turning coordinate system descriptions into WKT, and the questions then asked of WKT:
 * validity, root name, units, EPSG code, equality and printed layout. Definitions go in as EPSG
 * codes, names, PROJ.4 text or a file path, and the expected systems largely come from GDAL
 * itself, so that a change in its wording does not break the tests. State outside the arguments
 * matters too: the GDAL data folder, the locale, a debug option and the geo lock are set up in the
 * tests that depend on them. Many failure cases check what is left in the output as well as the
 * status.
 */
#include "geo/ZVCoordSys.h"

#include "geo/ZVGeoLock.h"

#include "common/ZVTestCommaLocale.h"
#include "common/ZVTestFaultStream.h"
#include "common/ZVTestGdalDataScope.h"
#include "common/ZVTestGeoText.h"
#include "common/ZVTestTempFolder.h"

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Uses EXPECT because ASSERT needs a function returning void; a failed import is therefore
// reported, but the caller still receives an object. The traditional axis order keeps longitude
// before latitude.
std::unique_ptr<OGRSpatialReference> fromEpsg(int code) {
    auto srs = std::make_unique<OGRSpatialReference>();
    srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    EXPECT_EQ(OGRERR_NONE, srs->importFromEPSG(code)) << code;
    return srs;
}

// Compared by meaning, never against a fixed GDAL text.
std::string gdalWkt(int code) {
    // GDAL allocates the exported text, so it is copied into a string and then released with
    // CPLFree, not with delete or free.
    char* text = nullptr;
    fromEpsg(code)->exportToWkt(&text);
    std::string wkt = text;
    CPLFree(text);
    return wkt;
}

// Describes the same system as EPSG:32633 without naming the code, so a match has to be found from
// the parameters.
const char* kUtm33Proj4 = "+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs";

} // namespace

TEST(CoordSysTest, BuiltInWgs84NeedsNoGdal) {
    // Pins the length of the built-in text, so an edit that adds or drops a character fails here
    // first.
    ASSERT_EQ(256u, std::strlen(kZVWgs84Wkt));
    // With GDAL unable to find its data, success can come from the built-in text alone. The
    // lower-case spelling does not get that shortcut: it depends on GDAL and fails.
    ZVTestGdalDataScope broken("/no/such/gdal/data");
    ZVTestNewText wkt;
    ASSERT_EQ(0, zvWktFromUserInput("EPSG:4326", &wkt.text));
    EXPECT_STREQ(kZVWgs84Wkt, wkt.text);
    ZVTestNewText lower;
    EXPECT_EQ(ZVI_STS_GeoMetadata_GdalDataNotSet, zvWktFromUserInput("epsg:4326", &lower.text));
    EXPECT_EQ(nullptr, lower.text);
}

// The parameter chooses the GDAL_DATA state: false runs with it unset, true with the installed
// folder.
class CoordSysGdalDataTest : public ::testing::TestWithParam<bool> {};

// Conversions give systems GDAL calls the same, with GDAL_DATA unset and set.
TEST_P(CoordSysGdalDataTest, ConversionsMatchByMeaning) {
    const std::string folder = ZVTestGdalDataScope::installedFolder();
    // Only the instance that needs the folder is skipped; the unset one runs on every machine.
    if (GetParam() && folder.empty()) {
        GTEST_SKIP() << "GDAL has no installed data folder";
    }
    ZVTestGdalDataScope scope(GetParam() ? folder.c_str() : nullptr);
    struct Case {
        const char* definition;
        int epsg;
    } cases[] = {{"EPSG:32633", 32633},
                 {"epsg:4326", 4326},
                 {"WGS84", 4326},
                 {kUtm33Proj4, 32633},
                 {"EPSG:3857", 3857}};
    for (const Case& c : cases) {
        ZVTestNewText wkt;
        ASSERT_EQ(0, zvWktFromUserInput(c.definition, &wkt.text, ZVSrsTextOrigin::Typed))
            << c.definition;
        EXPECT_TRUE(zvTestWktIsEpsg(wkt.text, c.epsg)) << c.definition << "\n" << wkt.text;
        ZVTestNewText again;
        // The second call leaves the origin at its default and must still give exactly the same
        // text as the typed call, so repeated conversions and both call forms agree for these
        // definitions.
        ASSERT_EQ(0, zvWktFromUserInput(c.definition, &again.text));
        EXPECT_STREQ(wkt.text, again.text);
    }
    ZVTestNewText epsg;
    ASSERT_EQ(0, zvWktFromEpsg(32633, 0, 0, &epsg.text));
    EXPECT_TRUE(zvTestWktIsEpsg(epsg.text, 32633));
    ZVTestNewText bad;
    // An unknown numeric code reports InvalidDOQ, whereas unusable text passed to
    // zvWktFromUserInput reports InvalidSRS.
    EXPECT_EQ(ZVI_STS_GeoMetadata_InvalidDOQ, zvWktFromEpsg(1, 0, 0, &bad.text));
    EXPECT_EQ(nullptr, bad.text);
}

INSTANTIATE_TEST_SUITE_P(GdalData, CoordSysGdalDataTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Set" : "Unset"; });

TEST(CoordSysTest, InvalidTextFailsEveryTime) {
    // The second attempt shows that a definition that failed once is not answered differently when
    // it is asked for again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ZVTestNewText wkt;
        EXPECT_EQ(ZVI_STS_GeoMetadata_InvalidSRS, zvWktFromUserInput("no such system", &wkt.text));
        EXPECT_EQ(nullptr, wkt.text);
    }
}

// Text read from a file may not make GDAL open a file; typed text may.
TEST(CoordSysTest, TextFromFilesMayNotNameFiles) {
    ZVTestTempFolder folder;
    const std::string path = folder.file("utm.wkt");
    // The file holds valid WKT, so the first refusal is due to the origin of the text and not to
    // what the file contains. The typed call with the same path proves it by succeeding.
    ZVTestTempFolder::writeFile(path, gdalWkt(32633));
    ZVTestNewText fromFile;
    EXPECT_EQ(ZVI_STS_GeoMetadata_InvalidSRS,
              zvWktFromUserInput(path.c_str(), &fromFile.text, ZVSrsTextOrigin::FromFile));
    ZVTestNewText typed;
    ASSERT_EQ(0, zvWktFromUserInput(path.c_str(), &typed.text, ZVSrsTextOrigin::Typed));
    EXPECT_TRUE(zvTestWktIsEpsg(typed.text, 32633));
}

TEST(CoordSysTest, NumbersUseAPointInACommaLocale) {
    ZVTestCommaLocale comma;
    if (!comma.active()) {
        GTEST_SKIP() << "no comma locale on this system";
    }
    ZVTestNewText wkt;
    ASSERT_EQ(0, zvWktFromUserInput(kUtm33Proj4, &wkt.text, ZVSrsTextOrigin::Typed));
    // 0.9996 is the UTM scale factor, a value whose decimal mark would show whether the locale
    // leaked into the number formatting.
    EXPECT_NE(nullptr, std::strstr(wkt.text, "0.9996"));
    EXPECT_EQ(nullptr, std::strstr(wkt.text, "0,9996"));
}

TEST(CoordSysTest, SpatialReferenceToWktIdentifiesAndConsumes) {
    // The system is assembled from a datum and a zone, with no EPSG import, yet the resulting text
    // must carry the EPSG code. Neither this handle nor the custom one is destroyed in the test,
    // because the call consumes them; destroying them here would free them twice.
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    ASSERT_EQ(OGRERR_NONE, OSRSetWellKnownGeogCS(srs, "WGS84"));
    ASSERT_EQ(OGRERR_NONE, OSRSetUTM(srs, 33, TRUE));
    char* wkt = nullptr;
    ASSERT_EQ(0, zvSpatialReferenceToWkt(srs, &wkt));
    EXPECT_TRUE(zvTestWktIsEpsg(wkt, 32633));
    EXPECT_NE(nullptr, std::strstr(wkt, "AUTHORITY[\"EPSG\",\"32633\"]"));
    CPLFree(wkt);
    EXPECT_EQ(ZVI_STS_GeoMetadata_InvalidSRS, zvSpatialReferenceToWkt(nullptr, &wkt));
    // A system GDAL cannot identify by an EPSG code is refused.
    OGRSpatialReferenceH custom = OSRNewSpatialReference(nullptr);
    ASSERT_EQ(OGRERR_NONE, OSRImportFromProj4(custom, "+proj=lcc +lat_1=31 +lat_2=47 +lat_0=11 "
                                                      "+lon_0=-97 +ellps=GRS80 +units=m +no_defs"));
    // The test does not reset wkt after freeing it, so the null check that follows shows that a
    // refused call clears the output.
    EXPECT_EQ(ZVI_STS_GeoMetadata_InvalidSRS, zvSpatialReferenceToWkt(custom, &wkt));
    EXPECT_EQ(nullptr, wkt);
}

TEST(CoordSysTest, NadgridsGoIntoTheProjcsExtension) {
    const std::string utm = gdalWkt(32633);
    ZVTestNewText out;
    ASSERT_EQ(0, zvWktWithNadgrids(&out.text, utm.c_str(), "conus"));
    const std::string text = out.text;
    const std::size_t extension = text.find("EXTENSION[\"PROJ4\",\"");
    ASSERT_NE(std::string::npos, extension) << text;
    // The search starts at the extension, so the grid must appear inside or after it, placed
    // directly before +no_defs.
    EXPECT_NE(std::string::npos, text.find("+nadgrids=conus +no_defs", extension)) << text;

    ZVTestNewText geographic;
    // A geographic system has no PROJCS to hold the extension. The call still succeeds, but the
    // grid is not added.
    ASSERT_EQ(0, zvWktWithNadgrids(&geographic.text, kZVWgs84Wkt, "conus"));
    EXPECT_EQ(nullptr, std::strstr(geographic.text, "EXTENSION"));

    ZVTestNewText untouched;
    EXPECT_EQ(ZVI_STS_NullPointer, zvWktWithNadgrids(&untouched.text, nullptr, "conus"));
    EXPECT_EQ(ZVI_STS_Failure, zvWktWithNadgrids(&untouched.text, "garbage", "conus"));
    EXPECT_EQ(nullptr, untouched.text);
}

// The grid attachment waits for a geo section held by another thread.
TEST(CoordSysTest, NadgridsRunUnderTheGeoLock) {
    // Prepared before the thread starts, so the grid call is the one piece of work measured
    // against the held lock.
    const std::string utm = gdalWkt(32633);
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    std::thread holder([&] {
        ZVGeoSection section;
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Set while the section is still held, since the section ends when the lambda returns.
        // Whoever enters next is thus bound to see true; setting it after the release would leave
        // a race.
        released = true;
    });
    // Waits until the other thread is inside the section; otherwise this thread could get the lock
    // first and the check would prove nothing.
    while (!holding) {
        std::this_thread::yield();
    }
    ZVTestNewText out;
    // EXPECT is needed here: an ASSERT would return before the join, and destroying a joinable
    // thread ends the whole process.
    EXPECT_EQ(0, zvWktWithNadgrids(&out.text, utm.c_str(), "conus"));
    EXPECT_TRUE(released.load());
    holder.join();
}

TEST(CoordSysTest, ValidationAndMessages) {
    EXPECT_EQ(0, zvValidateWkt(kZVWgs84Wkt));
    EXPECT_EQ(ZVI_STS_GeoMetadata_InvalidWKT, zvValidateWkt("GEOGCS[broken"));
    EXPECT_EQ(ZVI_STS_GeoMetadata_InvalidWKT, zvValidateWkt("not wkt at all"));

    // Clears the option first, so the later check has a known state to compare with.
    CPLSetConfigOption("CPL_DEBUG", nullptr);
    ZVTestNewText messages;
    // Collecting messages returns 0 even for text with an unknown node; the status tells whether
    // collection worked, not whether the WKT is valid.
    EXPECT_EQ(0, zvCollectWktValidationMessages("GEOGCS[\"x\",FOO[1]]", &messages.text));
    EXPECT_EQ(nullptr, CPLGetConfigOption("CPL_DEBUG", nullptr)); // restored to unset
    ZVTestNewText none;
    EXPECT_EQ(0, zvCollectWktValidationMessages(kZVWgs84Wkt, &none.text));
}

TEST(CoordSysTest, RootNamesAndUnits) {
    const std::string utm = gdalWkt(32633);
    const std::string compound = gdalWkt(7405); // British National Grid + ODN height
    // For the compound system the root name covers both parts, while the unit is that of the
    // horizontal part. The factor converts to radians for angles, where one degree is pi/180, and
    // to metres for lengths.
    struct Case {
        std::string wkt;
        int32_t status;
        const char* root;
        const char* unit;
        double factor;
    } cases[] = {
        {kZVWgs84Wkt, 0, "WGS 84", "degree", 0.0174532925199433},
        {utm, 0, "WGS 84 / UTM zone 33N", "metre", 1.0},
        {compound, 0, "OSGB36 / British National Grid + ODN height", "metre", 1.0},
        {"garbage", ZVI_STS_GeoMetadata_InvalidWKT, "", "", 0},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that the garbage row shows the buffer being emptied on failure, not
        // merely left alone.
        char root[64] = "xxx";
        EXPECT_EQ(c.status, zvWktRootName(c.wkt.c_str(), root, sizeof root)) << c.root;
        EXPECT_STREQ(c.root, root);
        char unit[32] = "xxx";
        double factor = 0;
        EXPECT_EQ(c.status, zvWktUnits(c.wkt.c_str(), unit, sizeof unit, &factor)) << c.root;
        // On failure just the status of the unit query is checked; the contents of unit and factor
        // are left open.
        if (c.status == 0) {
            EXPECT_STREQ(c.unit, unit);
            EXPECT_NEAR(c.factor, factor, 1e-15);
            char name[32];
            EXPECT_EQ(0, zvWktUnitsName(c.wkt.c_str(), name, sizeof name));
            EXPECT_STREQ(c.unit, name);
        }
    }
    // Four bytes hold three characters and the terminator, so "WGS 84" is cut to "WGS" and the
    // call still returns 0.
    char small[4];
    ASSERT_EQ(0, zvWktRootName(kZVWgs84Wkt, small, sizeof small));
    EXPECT_STREQ("WGS", small);
}

TEST(CoordSysTest, EpsgCodesOfWkt) {
    int32_t code = 0;
    bool exact = true;
    ASSERT_EQ(0, zvWktToEpsg(gdalWkt(32633).c_str(), &code, &exact));
    EXPECT_EQ(32633, code);
    EXPECT_TRUE(exact);
    ASSERT_EQ(0, zvWktToEpsg(kZVWgs84Wkt, &code, &exact));
    EXPECT_EQ(4326, code);

    const char* noAuthority = "GEOGCS[\"mine\",DATUM[\"d\",SPHEROID[\"s\",6378137,298.257223563]],"
                              "PRIMEM[\"Greenwich\",0],"
                              "UNIT[\"degree\",0.0174532925199433]]";
    // The ellipsoid has the WGS 84 numbers, but without an authority no code is guessed. Both
    // attempts must also overwrite the outputs, since code holds 4326 when the loop begins.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(ZVI_STS_GeoMetadata_InvalidWKT, zvWktToEpsg(noAuthority, &code, &exact));
        EXPECT_EQ(-1, code);
        EXPECT_FALSE(exact);
    }
    // A compound system without a root authority reports its horizontal part.
    const std::string compound = "COMPD_CS[\"utm + height\"," + gdalWkt(32633) + "," +
                                 "VERT_CS[\"h\",VERT_DATUM[\"v\",2005],UNIT[\"metre\",1],"
                                 "AXIS[\"Up\",UP]]]";
    ASSERT_EQ(0, zvWktToEpsg(compound.c_str(), &code, &exact));
    EXPECT_EQ(32633, code);
    // code still holds 32633 from the compound case, so the -1 shows that a null input resets it
    // too.
    EXPECT_EQ(ZVI_STS_NullPointer, zvWktToEpsg(nullptr, &code, &exact));
    EXPECT_EQ(-1, code);
}

TEST(CoordSysTest, EqualityOfSystems) {
    const std::string gdal4326 = gdalWkt(4326);
    const std::string utm = gdalWkt(32633);
    // Identical text counts as equal even when it cannot be parsed, and two nulls are equal.
    // Unparsable texts that differ, or one null against a system, are unequal and raise no error.
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {nullptr, nullptr, true},
        {kZVWgs84Wkt, nullptr, false},
        {"same garbage", "same garbage", true},
        {"garbage one", "garbage two", false},
        {kZVWgs84Wkt, "garbage", false},
        {kZVWgs84Wkt, gdal4326.c_str(), true},
        {kZVWgs84Wkt, utm.c_str(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.equal, zvWktEqual(c.a, c.b, true))
            << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
    }
    EXPECT_TRUE(zvWktIsWgs84(kZVWgs84Wkt));
    EXPECT_TRUE(zvWktIsWgs84(gdal4326.c_str()));
    EXPECT_FALSE(zvWktIsWgs84(utm.c_str()));
    EXPECT_FALSE(zvWktIsWgs84(nullptr));
}

// Loose comparison accepts systems whose PROJ.4 forms differ only in the
// order of the standard parallels.
TEST(CoordSysTest, LooseEqualityIgnoresParallelOrder) {
    // Returns a raw handle that the test owns. The comparison does not take it over, so the three
    // handles are destroyed at the end.
    auto make = [](const char* proj4) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
        EXPECT_EQ(OGRERR_NONE, OSRImportFromProj4(srs, proj4));
        return srs;
    };
    OGRSpatialReferenceH a =
        make("+proj=lcc +lat_1=33 +lat_2=45 +lat_0=23 +lon_0=-96 +datum=NAD83 +units=m +no_defs");
    OGRSpatialReferenceH b =
        make("+proj=lcc +lat_1=45 +lat_2=33 +lat_0=23 +lon_0=-96 +datum=NAD83 +units=m +no_defs");
    OGRSpatialReferenceH c =
        make("+proj=lcc +lat_1=45 +lat_2=34 +lat_0=23 +lon_0=-96 +datum=NAD83 +units=m +no_defs");
    // a and b both have the parallels 33 and 45, merely swapped. c has 34 and 45, so no reordering
    // makes it match a.
    EXPECT_TRUE(zvSpatialReferencesEqual(a, b, true));
    EXPECT_FALSE(zvSpatialReferencesEqual(a, c, true));
    EXPECT_TRUE(zvSpatialReferencesEqual(nullptr, nullptr, false));
    EXPECT_FALSE(zvSpatialReferencesEqual(a, nullptr, true));
    OSRDestroySpatialReference(a);
    OSRDestroySpatialReference(b);
    OSRDestroySpatialReference(c);
}

TEST(CoordSysTest, Proj4TextComparison) {
    // The tolerance is 1e-9: 5 and 5.0000000001 differ by 1e-10 and match, while 5.001 is off by
    // 1e-3 and does not. Numbers are compared by value, so 0.9996 equals 9.996e-1, but key names
    // and signs must agree.
    struct Case {
        const char* p;
        const char* q;
        bool equal;
    } cases[] = {
        {"+proj=utm +x_0=5 +no_defs", "+proj=utm +x_0=5.0000000001 +no_defs", true},
        {"+x_0=5", "+x_0=5.0000000001", true},
        {"+x_0=5", "+x_0=5.001", false},
        {"+x_0=5", "+y_0=5", false},
        {"+k=0.9996", "+k=9.996e-1", true},
        {"abc", "abcd", false},
        {"", "", true},
        {"+lon_0=-96", "+lon_0=96", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.equal, zvProj4StringsEqual(c.p, c.q, 1e-9)) << c.p << " / " << c.q;
        // Swapping the arguments checks that the result does not depend on which text comes first,
        // which matters for rows of unequal length.
        EXPECT_EQ(c.equal, zvProj4StringsEqual(c.q, c.p, 1e-9)) << c.q << " / " << c.p;
    }
    // A writable array is used because the splitter takes a char*, not a constant string. The
    // double space and the tab check that runs of blanks give no empty tokens.
    char text[] = "+proj=lcc  +lat_2=33 +lat_1=45\t+a=1";
    std::vector<char*> tokens;
    zvSplitProj4Tokens(tokens, text);
    ASSERT_EQ(4u, tokens.size());
    // Tokens come back sorted, with lat_1 and lat_2 both renamed to lat_X. The parallels are thus
    // ordered by their text, 33 before 45, and a definition with the two swapped yields the same
    // list; this is what makes the loose comparison ignore their order.
    EXPECT_STREQ("+a=1", tokens[0]);
    EXPECT_STREQ("+lat_X=33", tokens[1]);
    EXPECT_STREQ("+lat_X=45", tokens[2]);
    EXPECT_STREQ("+proj=lcc", tokens[3]);
}

TEST(CoordSysTest, PrettyPrintIndentsEachBracket) {
    ZVTestFaultStream out;
    ASSERT_EQ(0, zvWriteWktPretty(kZVWgs84Wkt, &out));
    // Each nested node starts a new line, indented three spaces per level, while plain values stay
    // on the line of their parent. Closing brackets follow directly, and the text ends with a
    // newline.
    const std::string expected = "GEOGCS[\"WGS 84\",\n"
                                 "   DATUM[\"WGS_1984\",\n"
                                 "      SPHEROID[\"WGS 84\",6378137,298.257223563,\n"
                                 "         AUTHORITY[\"EPSG\",\"7030\"]],\n"
                                 "      AUTHORITY[\"EPSG\",\"6326\"]],\n"
                                 "   PRIMEM[\"Greenwich\",0,\n"
                                 "      AUTHORITY[\"EPSG\",\"8901\"]],\n"
                                 "   UNIT[\"degree\",0.0174532925199433,\n"
                                 "      AUTHORITY[\"EPSG\",\"9122\"]],\n"
                                 "   AUTHORITY[\"EPSG\",\"4326\"]]\n";
    EXPECT_EQ(expected, out.contents());

    // Nesting deeper than the indentation text stays bounded.
    std::string deep;
    // At three spaces a level, 100 levels would ask for up to 297 spaces. The indentation stops at
    // 213, which is reached at level 71, and deeper nodes keep that width; the two searches check
    // that 213 occurs and 214 does not.
    for (int i = 0; i < 100; ++i) {
        deep += "A[1,";
    }
    deep += std::string(100, ']');
    ZVTestFaultStream deepOut;
    ASSERT_EQ(0, zvWriteWktPretty(deep.c_str(), &deepOut));
    EXPECT_NE(std::string::npos,
              deepOut.contents().find(std::string("\n").append(213, ' ').append("A[1,")));
    EXPECT_EQ(std::string::npos, deepOut.contents().find(std::string(214, ' ')));
    EXPECT_NE(0, zvPrintWktPretty(kZVWgs84Wkt, nullptr));
}
