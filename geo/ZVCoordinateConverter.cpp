/*
 * Converts points between one chosen coordinate system and WGS 84, UTM or MGRS text, and measures
 * distances in that system. Two transformers carry the state: initialize makes the one to WGS 84,
 * which has to come first, and setUtmZone makes the one to UTM when the zone changes. A forward
 * conversion first finds longitude and latitude, derives the zone from them, then sends the
 * original point through the UTM transformer. The way back runs the same transformers inverse,
 * except for polar MGRS texts, which go through a UPS system built for that call. Conversions can
 * therefore change the current zone.
 */
#include "geo/ZVCoordinateConverter.h"

#include "geo/ZVCoordSys.h"
#include "geo/ZVGeoLock.h"
#include "geo/ZVVincenty.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace Zenvarlabs {

// Differs from the built-in WGS 84 WKT only in the digits of the degree.
const char* const ZVCoordinateConverter::kWgs84Wkt =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,"
    "AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
    "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.01745329251994328,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]]";

namespace {

constexpr int32_t kMaxUtmZone = 60;
// Digits per axis: five resolve the 100 km square to 1 m.
constexpr int kMgrsMetrePrecision = 5;
// MGRS uses UTM zones only between these latitudes; beyond them it uses UPS.
constexpr double kMgrsUtmSouthLimit = -80.0;
constexpr double kMgrsUtmNorthLimit = 84.0;
constexpr int kUpsNorthEpsg = 32661;
constexpr int kUpsSouthEpsg = 32761;

// The sign carries the hemisphere, so -33 is zone 33 south and 0 names no zone.
bool isValidZone(int32_t zone) {
    return zone != 0 && zone >= -kMaxUtmZone && zone <= kMaxUtmZone;
}

// The WKT of a system, empty when it cannot be exported. Call inside a geo
// section.
std::string exportWkt(const OGRSpatialReference& srs) {
    char* text = nullptr;
    const OGRErr err = srs.exportToWkt(&text);
    // The text is copied into the string before GDAL's buffer is freed; the free also runs when
    // the export failed.
    std::string wkt = err == OGRERR_NONE && text != nullptr ? text : "";
    CPLFree(text);
    return wkt;
}

// UTM of the zone on WGS 84.
std::string utmWkt(int32_t zone) {
    OGRSpatialReference srs;
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // SetUTM wants a positive number and a separate hemisphere flag: -33 is passed as 33 and
    // FALSE.
    if (srs.SetUTM(std::abs(zone), zone > 0 ? TRUE : FALSE) != OGRERR_NONE) {
        return {};
    }
    return exportWkt(srs);
}

std::string epsgWkt(int code) {
    OGRSpatialReference srs;
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (srs.importFromEPSG(code) != OGRERR_NONE) {
        return {};
    }
    return exportWkt(srs);
}

// The MGRS polar areas start with these band letters and carry no zone.
bool namesPolarArea(const char* text) {
    // The casts keep characters above 127 from reaching isspace and toupper as negative values,
    // which is undefined. An empty text stops at its terminator and is not polar.
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    const char band = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
    return band == 'A' || band == 'B' || band == 'Y' || band == 'Z';
}

// A grid point's easting and northing through the transformer (inverse
// when asked); *y and *x are set only on success. A point the transformer
// cannot place is a malformed reference.
[[nodiscard]] int32_t transformGridPoint(const ZVReprojectionTransformer& transformer, bool inverse,
                                         const ZVMgrsGridPoint& grid, double* y, double* x) {
    double outX = grid.easting;
    double outY = grid.northing;
    int success = 0;
    // Two kinds of failure are kept apart: a false return means the transform could not run and is
    // reported as a GDAL failure, while a cleared success flag means this one point has no
    // position and blames the MGRS text.
    if (!transformer.transform(inverse, 1, &outX, &outY, nullptr, &success)) {
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_ReprojectionError);
    }
    if (success == 0) {
        return zvReportStatus(ZVI_STS_GeoMetadata_MalformedMgrs);
    }
    *x = outX;
    *y = outY;
    return 0;
}

} // namespace

int32_t ZVCoordinateConverter::utmZoneOf(double longitude, double latitude) {
    if (!std::isfinite(longitude) || !std::isfinite(latitude)) {
        return 0;
    }
    // Wraps the longitude into 0..360 counted from the antimeridian. 15.3 gives 195.3 and zone 33;
    // -190 gives -10, then 350 and zone 59; 180 gives 0 and zone 1.
    double L = std::fmod(longitude + 180.0, 360.0);
    if (L < 0.0) {
        L += 360.0;
    }
    // Without this, the rounded sum of exactly 360 would give zone 61.
    if (L >= 360.0) { // a tiny negative brought up by 360
        L = 0.0;
    }
    const int32_t zone = static_cast<int32_t>(std::floor(L / 6.0)) + 1;
    // The equator itself counts as north, which matches the hemisphere test in toMgrs.
    return latitude < 0.0 ? -zone : zone;
}

ZVReprojectionTransformer ZVCoordinateConverter::createTransformer(const char* sourceWkt,
                                                                   const char* targetWkt) const {
    return ZVReprojectionTransformer::create(sourceWkt, targetWkt);
}

int32_t ZVCoordinateConverter::initialize(const char* wkt) {
    if (wkt == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    int32_t status = zvCheckGdalData();
    if (status != 0) {
        return status;
    }
    ZVGeoSection section;
    const std::size_t size = std::strlen(wkt) + 1;
    // The copy is taken before release frees the old text, so a caller may pass this converter's
    // own getWkt() pointer.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[size]);
    if (!copy) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    std::memcpy(copy.get(), wkt, size);
    ZVReprojectionTransformer toWgs84 = createTransformer(copy.get(), kWgs84Wkt);
    if (!toWgs84) {
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_TransformerCreation);
    }
    OGRSpatialReference srs;
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (srs.importFromWkt(copy.get()) != OGRERR_NONE) {
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_InvalidWKT);
    }

    // Nothing below can fail, so a failed call has left the old state whole. Releasing also drops
    // the UTM transformer and zone of the previous system; if they stayed, setUtmZone would take a
    // repeated zone as already set and keep a transformer with the wrong source.
    release();
    wkt_ = std::move(copy);
    toWgs84_ = std::move(toWgs84);
    int north = 0;
    // GDAL returns 0 for a system that is not UTM. The hemisphere it reports is not kept.
    isUtm_ = srs.GetUTMZone(&north) != 0;
    isGeographic_ = srs.IsGeographic() != 0;
    // Only the values getDistance needs for this kind of system are read; the other kind's stay at
    // the zero set by release.
    if (isGeographic_) {
        semiMajor_ = srs.GetSemiMajor();
        semiMinor_ = srs.GetSemiMinor();
        angularUnits_ = srs.GetAngularUnits();
    } else {
        linearUnits_ = srs.GetLinearUnits();
    }
    return 0;
}

int32_t ZVCoordinateConverter::initializeWgs84() {
    return initialize(kWgs84Wkt);
}

void ZVCoordinateConverter::release() {
    wkt_.reset();
    toWgs84_.reset();
    toUtm_.reset();
    utmZone_ = 0;
    isUtm_ = false;
    isGeographic_ = false;
    semiMajor_ = 0.0;
    semiMinor_ = 0.0;
    angularUnits_ = 0.0;
    linearUnits_ = 0.0;
}

int32_t ZVCoordinateConverter::setUtmZone(int32_t zone) {
    // A run of points in one zone reuses the transformer instead of building it for each point.
    if (zone == utmZone_) {
        return 0;
    }
    if (!wkt_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (!isValidZone(zone)) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    ZVGeoSection section;
    const std::string target = utmWkt(zone);
    // Built in a local, so that a zone WKT that could not be made and a transformer that could not
    // be made end in the same failure with the current pair untouched.
    ZVReprojectionTransformer toUtm;
    if (!target.empty()) {
        toUtm = createTransformer(wkt_.get(), target.c_str());
    }
    if (!toUtm) {
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_TransformerCreation);
    }
    // Transformer and zone number change together, because the early return above trusts the
    // number to describe the transformer.
    toUtm_ = std::move(toUtm);
    utmZone_ = zone;
    return 0;
}

// Expects a point in the converter's own system, not longitude and latitude, and a zone already
// set by the caller.
int32_t ZVCoordinateConverter::toCurrentUtm(double* x, double* y) const {
    double easting = *x;
    double northing = *y;
    if (!toUtm_.transformPoint(false, &easting, &northing)) {
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_ReprojectionError);
    }
    *x = easting;
    *y = northing;
    return 0;
}

int32_t ZVCoordinateConverter::toUtm(double* x, double* y) {
    if (x == nullptr || y == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (!toWgs84_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // setUtmZone opens its own section inside this one, so geo sections must be able to nest on a
    // thread.
    ZVGeoSection section;
    double longitude = *x;
    double latitude = *y;
    if (!toWgs84_.transformPoint(false, &longitude, &latitude)) {
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_ReprojectionError);
    }
    const int32_t zone = utmZoneOf(longitude, latitude);
    if (zone == 0) {
        return zvReportStatus(ZVI_STS_GeoMetadata_ReprojectionError);
    }
    const int32_t status = setUtmZone(zone);
    // x and y still hold the original coordinates here; longitude and latitude served only to pick
    // the zone.
    return status != 0 ? status : toCurrentUtm(x, y);
}

int32_t ZVCoordinateConverter::toUtmZone(double* x, double* y, int32_t zone) {
    if (x == nullptr || y == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (!toWgs84_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    ZVGeoSection section;
    // The point must lie where WGS 84 is defined, whatever zone it goes to.
    double longitude = *x;
    double latitude = *y;
    if (!toWgs84_.transformPoint(false, &longitude, &latitude)) {
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_ReprojectionError);
    }
    const int32_t status = setUtmZone(zone);
    return status != 0 ? status : toCurrentUtm(x, y);
}

int32_t ZVCoordinateConverter::toMgrs(double x, double y, double* latitude, double* longitude,
                                      char* text, std::size_t length) {
    if (latitude == nullptr || longitude == nullptr || text == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (!toWgs84_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    ZVGeoSection section;
    double lon = x;
    double lat = y;
    if (!toWgs84_.transformPoint(false, &lon, &lat)) {
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_ReprojectionError);
    }
    *latitude = lat;
    *longitude = lon;
    const int32_t zone = utmZoneOf(lon, lat);
    // The lower limit is included and the upper is not: -80 gets a text, 84 is refused. Latitude
    // and longitude have been handed out by then, so the caller has them even with this failure.
    if (zone == 0 || !(lat >= kMgrsUtmSouthLimit && lat < kMgrsUtmNorthLimit)) {
        return zvReportStatus(ZVI_STS_GeoMetadata_ReprojectionError);
    }
    int32_t status = setUtmZone(zone);
    if (status != 0) {
        return status;
    }
    ZVMgrsGridPoint grid;
    grid.zone = std::abs(zone);
    grid.north = lat >= 0.0;
    // Starts as the source point and is overwritten with UTM easting and northing by toCurrentUtm.
    grid.easting = x;
    grid.northing = y;
    status = toCurrentUtm(&grid.easting, &grid.northing);
    if (status != 0) {
        return status;
    }
    std::string mgrs;
    status =
        zvGridToMgrs(grid, lat, kMgrsMetrePrecision, &mgrs, ZVI_STS_GeoMetadata_ReprojectionError);
    if (status != 0) {
        return status;
    }
    // Equality is refused too, since the terminator needs a place: 33UVT with ten digits is 15
    // characters and needs a length of 16.
    if (mgrs.size() >= length) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    std::memcpy(text, mgrs.c_str(), mgrs.size() + 1);
    return 0;
}

int32_t ZVCoordinateConverter::fromWgs84(double* x, double* y) {
    if (x == nullptr || y == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    double outX = *x;
    double outY = *y;
    // Runs the WGS 84 transformer backwards. Whether the failure comes from a missing initialize
    // or from the transform is sorted out only afterwards.
    if (!toWgs84_.transformPoint(true, &outX, &outY)) {
        return toWgs84_ ? zvReportGdalFailure(ZVI_STS_GeoMetadata_ReprojectionError)
                        : zvReportStatus(ZVI_STS_BadContext);
    }
    *x = outX;
    *y = outY;
    return 0;
}

int32_t ZVCoordinateConverter::fromMgrs(const char* text, double* y, double* x) {
    if (text == nullptr) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    if (x == nullptr || y == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (!wkt_) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    ZVGeoSection section;
    if (std::strlen(text) >= kMgrsTextLength) {
        return zvReportStatus(ZVI_STS_GeoMetadata_MalformedMgrs);
    }
    const bool polar = namesPolarArea(text);
    ZVMgrsGridPoint grid;
    if (int32_t status = zvMgrsToGrid(text, &grid, ZVI_STS_GeoMetadata_MalformedMgrs);
        status != 0) {
        return status;
    }
    // Zone 0 in the parsed grid stands for a polar position, and it must agree with the first
    // letter. A text without a zone that starts with a letter such as U is refused here, so zone 0
    // does not reach fromUtmGrid.
    if ((grid.zone == 0) != polar) {
        return zvReportStatus(ZVI_STS_GeoMetadata_MalformedMgrs);
    }
    return polar ? fromUpsGrid(grid, y, x) : fromUtmGrid(grid, y, x);
}

// Polar areas: from the UPS system of the hemisphere straight to the
// converter's system, so the result is in the same system as elsewhere.
int32_t ZVCoordinateConverter::fromUpsGrid(const ZVMgrsGridPoint& grid, double* y, double* x) {
    // The polar transformer lives for this call only and leaves the current UTM zone alone.
    const std::string ups = epsgWkt(grid.north ? kUpsNorthEpsg : kUpsSouthEpsg);
    const ZVReprojectionTransformer fromUps =
        ups.empty() ? ZVReprojectionTransformer() : createTransformer(ups.c_str(), wkt_.get());
    return transformGridPoint(fromUps, false, grid, y, x);
}

int32_t ZVCoordinateConverter::fromUtmGrid(const ZVMgrsGridPoint& grid, double* y, double* x) {
    // Makes the text's zone the current one, so a later call in the same zone reuses it; zone 33
    // with north false becomes -33.
    const int32_t status = setUtmZone(grid.north ? grid.zone : -grid.zone);
    if (status != 0) {
        return status;
    }
    return transformGridPoint(toUtm_, true, grid, y, x);
}

double ZVCoordinateConverter::getDistance(double x1, double y1, double x2, double y2) const {
    if (!wkt_) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (!isGeographic_) {
        // The linear unit is metres per coordinate unit: offsets of 3 and 4 in a system with unit
        // 0.3048 give 5 * 0.3048 = 1.524 m.
        return std::hypot(x1 - x2, y1 - y2) * linearUnits_;
    }
    // Geographic coordinates are taken as degrees.
    return zvVincentyInverse(semiMajor_, semiMinor_, x1, y1, x2, y2).distance;
}

} // namespace Zenvarlabs
