// What a written file keeps of a stated system: the same system, loosely,
// with as many dimensions; else what it states instead and, where it keeps
// the rest, the vertical part or the height it leaves out.
#include "geo/ZVUnheldSystem.h"

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include <optional>
#include <string>

using namespace Zenvarlabs;

namespace {

// GDAL's WKT of the system, as the readers state it (WKT1 where it has a
// form: in WKT2 only the outer system carries its code).
std::string wktOfEpsg(int code) {
    OGRSpatialReference srs;
    EXPECT_EQ(OGRERR_NONE, srs.importFromEPSG(code)) << code;
    char* text = nullptr;
    EXPECT_EQ(OGRERR_NONE, srs.exportToWkt(&text)) << code;
    const std::string wkt = text != nullptr ? text : "";
    CPLFree(text);
    return wkt;
}

TEST(UnheldSystemTest, DimensionsAreHeldOrNamedAsLeftOut) {
    struct Case {
        int stated;
        int written; // 0: none
        bool held;
        const char* writtenName;
        const char* dropped;
    };
    const Case cases[] = {
        {32633, 32633, true, "", ""},
        // More dimensions in the file lose nothing.
        {4326, 4979, true, "", ""},
        {5972, 5972, true, "", ""},
        {5972, 25832, false, "ETRS89 / UTM zone 32N (EPSG:25832)",
         "the vertical part NN2000 height (EPSG:5941)"},
        {4979, 4326, false, "WGS 84 (EPSG:4326)", "the ellipsoidal height"},
        // The rest is another system: that is what the file lacks.
        {5972, 32632, false, "WGS 84 / UTM zone 32N (EPSG:32632)", ""},
        {4979, 4258, false, "ETRS89 (EPSG:4258)", ""},
        {32633, 32632, false, "WGS 84 / UTM zone 32N (EPSG:32632)", ""},
        {32633, 0, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stated) + " written as " + std::to_string(c.written));
        const std::string stated = wktOfEpsg(c.stated);
        const std::string written = c.written != 0 ? wktOfEpsg(c.written) : "";
        const std::optional<ZVUnheldSystem> unheld =
            zvUnheldSystem(stated.c_str(), c.written != 0 ? written.c_str() : nullptr);
        ASSERT_EQ(!unheld, c.held);
        if (unheld) {
            EXPECT_NE(unheld->stated.find("(EPSG:" + std::to_string(c.stated) + ")"),
                      std::string::npos)
                << unheld->stated;
            EXPECT_EQ(unheld->written, c.writtenName);
            EXPECT_EQ(unheld->dropped, c.dropped);
        }
    }
}

// A text GDAL cannot read is held only by the same text.
TEST(UnheldSystemTest, UnreadableTextIsHeldOnlyWordForWord) {
    EXPECT_FALSE(zvUnheldSystem("not a system", "not a system"));
    const std::optional<ZVUnheldSystem> unheld =
        zvUnheldSystem("not a system", wktOfEpsg(4326).c_str());
    ASSERT_TRUE(unheld);
    EXPECT_EQ(unheld->stated, "not a system");
    EXPECT_EQ(unheld->written, "WGS 84 (EPSG:4326)");
}

} // namespace

namespace {

std::string exported(const OGRSpatialReference& srs) {
    char* text = nullptr;
    EXPECT_EQ(OGRERR_NONE, srs.exportToWkt(&text));
    const std::string wkt = text != nullptr ? text : "";
    CPLFree(text);
    return wkt;
}

// GDAL's WKT of a system given as GDAL takes user input; with `esri`, as
// GDAL reads it from a side file that holds it in ESRI's dialect; with a
// datum shift when one is given.
std::string wktOf(const char* input, bool esri = false, const double* shift = nullptr) {
    OGRSpatialReference srs;
    EXPECT_EQ(OGRERR_NONE, srs.SetFromUserInput(input)) << input;
    if (esri) {
        EXPECT_EQ(OGRERR_NONE, srs.morphToESRI()) << input;
        const std::string dialect = exported(srs);
        srs.Clear();
        EXPECT_EQ(OGRERR_NONE, srs.importFromWkt(dialect.c_str())) << dialect;
    }
    if (shift != nullptr) {
        EXPECT_EQ(OGRERR_NONE, srs.SetTOWGS84(shift[0], shift[1], shift[2], shift[3], shift[4],
                                              shift[5], shift[6]));
    }
    return exported(srs);
}

constexpr const char* kLcc = "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=39 +lon_0=-96 +x_0=0 +y_0=0 "
                             "+a=6378000 +rf=298.3 +units=m +no_defs";
constexpr const char* kUtmShifted =
    "+proj=utm +zone=33 +ellps=intl +towgs84=-87,-98,-121,0,0,0,0 +units=m +no_defs";

// What a side file read back differs in where it still holds the system:
// the names of ESRI's dialect ("D_unknown" for an unnamed datum), the order
// the system lists its axes in (EPSG:2193 northing first, EPSG:4258
// latitude first), and a datum shift only one of them states (the HFA
// driver reads a null shift for every datum, and GDAL's PROJ.4 form of
// EPSG:31467 carries the shift it finds for DHDN). A shift both state
// counts, as do the projection's parameters.
TEST(UnheldSystemTest, NamesAxisOrderAndOneSidedShiftsAreHeld) {
    const double none[7] = {0, 0, 0, 0, 0, 0, 0};
    struct Case {
        std::string stated;
        std::string readBack;
        bool held;
    };
    const Case cases[] = {
        {wktOf(kLcc), wktOf(kLcc, true, none), true},
        {wktOfEpsg(2193), wktOf("EPSG:2193", true), true},
        {wktOfEpsg(4258), wktOf("EPSG:4258", true), true},
        {wktOfEpsg(31467), wktOf("EPSG:31467", true, none), true},
        {wktOf(kUtmShifted), wktOf(kUtmShifted, true, none), false},
        {wktOf(kLcc),
         wktOf("+proj=lcc +lat_1=34 +lat_2=45 +lat_0=39 +lon_0=-96 +x_0=0 +y_0=0 "
               "+a=6378000 +rf=298.3 +units=m +no_defs",
               true),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stated + "\nread back as\n" + c.readBack);
        const std::optional<ZVUnheldSystem> unheld =
            zvUnheldSystem(c.stated.c_str(), c.readBack.c_str());
        EXPECT_EQ(!unheld, c.held);
        if (unheld && !c.held) {
            EXPECT_EQ(unheld->stated, "unknown");
            EXPECT_EQ(unheld->written, "unknown");
            EXPECT_EQ(unheld->dropped, "");
        }
    }
}

} // namespace
