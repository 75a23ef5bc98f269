/*
 * Gives the geo tests WKT and EPSG codes through the library's converters, and judges a WKT with
 * GDAL's OGRSpatialReference instead.
 */
#include "common/ZVTestGeoText.h"

#include "geo/ZVCoordSys.h"

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

namespace Zenvarlabs {

std::string zvTestWktOf(const char* definition) {
    ZVTestNewText wkt;
    EXPECT_EQ(0, zvWktFromUserInput(definition, &wkt.text, ZVSrsTextOrigin::Typed)) << definition;
    return wkt.text != nullptr ? wkt.text : "";
}

int32_t zvTestEpsgOf(const char* wkt) {
    int32_t code = -1;
    bool exact = false;
    // Whether the match was exact is not passed on; callers see only the code.
    EXPECT_EQ(0, zvWktToEpsg(wkt, &code, &exact)) << wkt;
    return code;
}

bool zvTestWktIsEpsg(const char* wkt, int code) {
    OGRSpatialReference parsed;
    OGRSpatialReference reference;
    return wkt != nullptr && parsed.importFromWkt(wkt) == OGRERR_NONE &&
           reference.importFromEPSG(code) == OGRERR_NONE && parsed.IsSame(&reference);
}

double zvTestDegrees(double degrees, double minutes, double seconds) {
    // The parts are simply added, so a negative angle needs every part negative: -10, -30, 0 gives
    // -10.5.
    return degrees + minutes / 60.0 + seconds / 3600.0;
}

} // namespace Zenvarlabs
