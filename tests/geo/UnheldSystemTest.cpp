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
