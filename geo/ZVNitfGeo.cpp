/*
 * Turns the corner text of a NITF image into numbers and then into georeferencing.
 * zvParseNitfIgeolo cuts the text into four pieces, reads each in the form of the letter and hands
 * back corners and a signed zone; zvNitfGeoCoord takes both and builds an affine grid with its
 * WKT. zvNitfCornersToUtm separately converts geographic corners to UTM. The functions share no
 * state, so the caller carries the letter, zone and corners from one to the next. Spatial
 * references are made inside a ZVGeoSection.
 */
#include "geo/ZVNitfGeo.h"

#include "geo/ZVCoordSys.h"
#include "geo/ZVGeoLock.h"
#include "geo/ZVMgrs.h"
#include "geo/ZVReproject.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cpl_conv.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace Zenvarlabs {
namespace {

constexpr std::size_t kCornerLength = 15;
constexpr int kCornerCount = 4;
constexpr double kPi = 3.141592653589793;
// A lower-right corner within this many pixels of where an unrotated grid
// puts it makes the rotations count as noise.
constexpr double kParallelogramTolerance = 0.25;

// Reads the fixed-width fields of one corner the way the C library's scanf
// reads "%2d" or "%6lf" (leading white space skipped and not counted, then at
// most `width` characters), but always in the C locale.
class CornerFieldReader {
public:
    explicit CornerFieldReader(std::string_view text) : text_(text) {}

    bool readInt(std::size_t width, int* value) { return readNumber(width, value); }
    bool readDouble(std::size_t width, double* value) { return readNumber(width, value); }

    // Takes the next character as it is, white space included, unlike the numeric reads, which
    // skip blanks first.
    bool readChar(char* value) {
        if (position_ >= text_.size()) {
            return false;
        }
        *value = text_[position_++];
        return true;
    }

private:
    // Parses at position_ and moves it just past the characters used, not by the full width, so
    // the next field starts where the number stopped. With "4530N" a width of 2 gives 45 and
    // leaves position_ at 2. A failed read leaves *value as it was.
    template <typename T>
    bool readNumber(std::size_t width, T* value) {
        while (position_ < text_.size() &&
               std::isspace(static_cast<unsigned char>(text_[position_]))) {
            ++position_;
        }
        std::string_view field = text_.substr(position_, width);
        const bool negative = !field.empty() && field[0] == '-';
        // from_chars does not accept a leading plus, so the sign is taken off here and applied to
        // the result. It still counts towards the width: "-5" fills a field of 2.
        if (!field.empty() && (field[0] == '+' || field[0] == '-')) {
            field.remove_prefix(1);
        }
        T parsed{};
        const auto [end, error] =
            std::from_chars(field.data(), field.data() + field.size(), parsed);
        // Rejects an empty or non-numeric field, a number out of range for T, and "inf" and "nan",
        // which from_chars accepts for double.
        if (error != std::errc() || end == field.data() || !std::isfinite(double(parsed))) {
            return false;
        }
        // field views the same characters as text_, so the pointer difference is an index into
        // text_.
        position_ = static_cast<std::size_t>(end - text_.data());
        *value = negative ? -parsed : parsed;
        return true;
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

double degreesMinutesSeconds(int degrees, int minutes, int seconds) {
    return degrees + minutes / 60.0 + seconds / 3600.0;
}

// "ddmmssXdddmmssY".
bool readDmsCorner(std::string_view text, ZVNitfCorner* corner) {
    // The widths 2+2+2+1 and 3+2+2+1 fill the 15 characters, and the && chain stops at the first
    // field that fails. "382336N0770030W" gives y = 38 + 23/60 + 36/3600 = 38.39333 and x = -(77 +
    // 30/3600) = -77.00833.
    CornerFieldReader reader(text);
    int latDegrees = 0, latMinutes = 0, latSeconds = 0;
    int lonDegrees = 0, lonMinutes = 0, lonSeconds = 0;
    char latHemisphere = 0;
    char lonHemisphere = 0;
    const bool complete = reader.readInt(2, &latDegrees) && reader.readInt(2, &latMinutes) &&
                          reader.readInt(2, &latSeconds) && reader.readChar(&latHemisphere) &&
                          reader.readInt(3, &lonDegrees) && reader.readInt(2, &lonMinutes) &&
                          reader.readInt(2, &lonSeconds) && reader.readChar(&lonHemisphere);
    if (!complete) {
        return false;
    }
    // The sign goes on the finished sum; negating the degrees alone would let minutes and seconds
    // pull a southern latitude towards the equator.
    corner->y = degreesMinutesSeconds(latDegrees, latMinutes, latSeconds);
    if (latHemisphere == 'S' || latHemisphere == 's') {
        corner->y = -corner->y;
    }
    corner->x = degreesMinutesSeconds(lonDegrees, lonMinutes, lonSeconds);
    if (lonHemisphere == 'W' || lonHemisphere == 'w') {
        corner->x = -corner->x;
    }
    return true;
}

// "+dd.ddd+ddd.ddd".
bool readDecimalCorner(std::string_view text, ZVNitfCorner* corner) {
    // Each sign is read as a character of its own, so the number widths cover digits and point
    // only: 1+6+1+7 characters. "+38.393-077.008" gives y = 38.393 and x = -77.008.
    CornerFieldReader reader(text);
    char latSign = 0;
    char lonSign = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    if (!(reader.readChar(&latSign) && reader.readDouble(6, &latitude) &&
          reader.readChar(&lonSign) && reader.readDouble(7, &longitude))) {
        return false;
    }
    corner->y = latSign == '-' ? -latitude : latitude;
    corner->x = lonSign == '-' ? -longitude : longitude;
    return true;
}

// "zzeeeeeennnnnnn".
bool readUtmCorner(std::string_view text, ZVNitfCorner* corner, int* zone) {
    // The form has no separators, so the widths alone split the digits: "183235004306500" is zone
    // 18, easting 323500 and northing 4306500.
    CornerFieldReader reader(text);
    int cornerZone = 0;
    double easting = 0.0;
    double northing = 0.0;
    if (!(reader.readInt(2, &cornerZone) && reader.readDouble(6, &easting) &&
          reader.readDouble(7, &northing))) {
        return false;
    }
    *zone = cornerZone;
    corner->x = easting;
    corner->y = northing;
    return true;
}

// Stops at the first corner whose zone differs from the first corner's.
[[nodiscard]] int32_t checkSameZone(int k, int32_t cornerZone, int32_t* zone) {
    // Corner 0 sets the zone the others are compared with, so corners must be passed in order from
    // 0.
    if (k == 0) {
        *zone = cornerZone;
        return 0;
    }
    return cornerZone == *zone ? 0 : zvReportStatus(ZVI_STS_GeoMetadata_UnsupportedIgeolo);
}

bool inGeographicRange(const ZVNitfCorner& corner) {
    // Both limits are inclusive, and a NaN fails the comparisons.
    return corner.y >= -90.0 && corner.y <= 90.0 && corner.x >= -180.0 && corner.x <= 180.0;
}

bool isUtmLetter(char icords) {
    return icords == 'N' || icords == 'S' || icords == 'U';
}

bool isValidUtmZone(int32_t zone) {
    return zone != 0 && zone >= -60 && zone <= 60;
}

// A new WGS 84 spatial reference, UTM of |zone| when zone is not 0; null
// when GDAL refuses. Call inside a geo section.
OGRSpatialReferenceH newWgs84Reference(int32_t zone, bool north) {
    OGRSpatialReferenceH reference = OSRNewSpatialReference(nullptr);
    if (reference == nullptr) {
        return nullptr;
    }
    // Keeps x as longitude and y as latitude; by its authority's definition WGS 84 would put
    // latitude first.
    OSRSetAxisMappingStrategy(reference, OAMS_TRADITIONAL_GIS_ORDER);
    bool ok = OSRSetWellKnownGeogCS(reference, "WGS84") == OGRERR_NONE;
    if (ok && zone != 0) {
        // OSRSetUTM takes the hemisphere as a flag, so a signed zone of -33 is passed as 33.
        ok = OSRSetUTM(reference, std::abs(zone), north ? TRUE : FALSE) == OGRERR_NONE;
    }
    if (!ok) {
        OSRDestroySpatialReference(reference);
        return nullptr;
    }
    return reference;
}

// The WKT of a reference (consumed) as a string.
[[nodiscard]] int32_t referenceWkt(OGRSpatialReferenceH reference, std::string* wkt) {
    if (reference == nullptr) {
        return zvReportGdalFailure(ZVI_STS_GeoMetadata_InvalidSRS);
    }
    // text stays null until the conversion fills it, and CPLFree accepts null, so one release
    // serves success and failure.
    char* text = nullptr;
    const int32_t status = zvSpatialReferenceToWkt(reference, &text);
    if (status == 0) {
        *wkt = text;
    }
    CPLFree(text);
    return status;
}

// The system of the letter: empty for letters without one.
[[nodiscard]] int32_t wktOfLetter(char icords, int32_t zone, std::string* wkt) {
    switch (icords) {
    case 'C':
    case 'D':
    case 'G': {
        ZVGeoSection section;
        return referenceWkt(newWgs84Reference(0, true), wkt);
    }
    case 'N':
    case 'S':
        // Here the hemisphere comes from the letter, so the zone must be positive. For 'U' below
        // it comes from the sign: -33 means zone 33 south.
        if (zone <= 0 || zone > 60) {
            return zvReportStatus(ZVI_STS_GeoMetadata_ReprojectionError);
        }
        {
            ZVGeoSection section;
            return referenceWkt(newWgs84Reference(zone, icords == 'N'), wkt);
        }
    case 'U':
        if (!isValidUtmZone(zone)) {
            return zvReportStatus(ZVI_STS_GeoMetadata_ReprojectionError);
        }
        {
            ZVGeoSection section;
            return referenceWkt(newWgs84Reference(zone, zone > 0), wkt);
        }
    default:
        return 0;
    }
}

} // namespace

double zvGeocentricToGeodeticLatitude(double latitude) {
    // The factor applies to the tangent, not the angle. A latitude of 45 becomes atan(1.0067395) =
    // 45.1924 degrees, while the equator and the poles keep their values up to rounding.
    const double radians = latitude * kPi / 180.0;
    return std::atan(std::tan(radians) * kZVGeocentricToGeodeticFactor) * 180.0 / kPi;
}

double zvNitfDegenerateExtentUnit(char icords) {
    switch (icords) {
    case 'C':
    case 'D':
        return 0.001;
    case 'G':
        return 1.0 / 3600.0;
    case 'N':
    case 'S':
    case 'U':
        return 1.0;
    default:
        return 0.0;
    }
}

int32_t zvParseNitfIgeolo(char icords, const char* igeolo, ZVNitfCorners* corners, int32_t* zone) {
    // Comes before the pointer checks, so a blank letter succeeds even with null arguments.
    if (icords == ' ') {
        return 0;
    }
    if (igeolo == nullptr || corners == nullptr || zone == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *zone = 0;
    const std::string_view field(igeolo, std::strlen(igeolo));
    for (int k = 0; k < kCornerCount; ++k) {
        const std::size_t offset = kCornerLength * static_cast<std::size_t>(k);
        // Corners start at 0, 15, 30 and 45. Text that ends early gives a shortened or empty
        // piece; the guard is needed because substr throws when the offset lies past the end.
        const std::string_view text =
            offset < field.size() ? field.substr(offset, kCornerLength) : std::string_view();
        ZVNitfCorner& corner = (*corners)[static_cast<std::size_t>(k)];
        corner = ZVNitfCorner();
        bool read = true;
        int32_t status = 0;
        switch (icords) {
        case 'N':
        case 'S': {
            int cornerZone = 0;
            read = readUtmCorner(text, &corner, &cornerZone);
            if (read) {
                status = checkSameZone(k, cornerZone, zone);
            }
            break;
        }
        case 'C':
        case 'G':
            read = readDmsCorner(text, &corner);
            break;
        case 'U': {
            ZVMgrsGridPoint grid;
            // The piece is a view that does not end in a null character, so it is copied to a
            // string; otherwise the conversion would read on into the next corner.
            if (int32_t converted = zvMgrsToGrid(std::string(text).c_str(), &grid,
                                                 ZVI_STS_GeoMetadata_MgrsConversion);
                converted != 0) {
                return converted;
            }
            if (grid.zone == 0) { // UPS: no UTM zone to give the image
                return zvReportStatus(ZVI_STS_GeoMetadata_UnsupportedIgeolo);
            }
            corner.x = grid.easting;
            corner.y = grid.northing;
            // South is carried as a negative zone, so corners in zone 18 on both sides of the
            // equator give 18 and -18 and count as different zones.
            status = checkSameZone(k, grid.north ? grid.zone : -grid.zone, zone);
            break;
        }
        case 'D':
            read = readDecimalCorner(text, &corner);
            break;
        default:
            break; // a letter without a form: the corner stays (0, 0)
        }
        if (!read) {
            return zvReportStatus(ZVI_STS_GeoMetadata_UnsupportedIgeolo);
        }
        if (status != 0) {
            return status;
        }
    }
    // Zone 0 means the corners are taken as degrees. UTM corners are metres and would fail this
    // range check, so they skip it.
    if (*zone == 0) {
        for (const ZVNitfCorner& corner : *corners) {
            if (!inGeographicRange(corner)) {
                return zvReportStatus(ZVI_STS_GeoMetadata_ReprojectionError);
            }
        }
    }
    return 0;
}

int32_t zvNitfGeoCoord(char icords, const ZVNitfCorners& corners, int32_t zone, ZVIGeoCoord* geo,
                       uint32_t columns, uint32_t rows) {
    if (icords == ' ') {
        return 0;
    }
    if (geo == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (columns == 0 || rows == 0) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    // The latitudes of 'C' are changed in a copy, so the caller's corners stay geocentric.
    ZVNitfCorners c = corners;
    if (icords == 'C') {
        for (ZVNitfCorner& corner : c) {
            corner.y = zvGeocentricToGeodeticLatitude(corner.y);
        }
    }
    std::string wkt;
    const int32_t status = wktOfLetter(icords, zone, &wkt);
    if (status != 0) {
        return status;
    }

    const double width = columns;
    const double height = rows;
    const ZVNitfCorner& ul = c[0];
    const ZVNitfCorner& ur = c[1];
    const ZVNitfCorner& lr = c[2];
    const ZVNitfCorner& ll = c[3];
    // (dx, dy) runs along the upper edge and (ex, ey) down the left edge. The corners go
    // clockwise, so the lower left one is index 3, not 2.
    const double dx = ur.x - ul.x;
    const double dy = ur.y - ul.y;
    const double ex = ll.x - ul.x;
    const double ey = ll.y - ul.y;
    double xRes = 0.0;
    double yRes = 0.0;
    double xRot = 0.0;
    double yRot = 0.0;
    // Both edges need some length; if either has none, the extent of the letter is used. For 1000
    // columns and 500 rows with corners at (-77, 39), (-76, 39) and (-77, 38), xRes is 1/1000 =
    // 0.001, yRes is -1/500 = -0.002 and both rotations are 0.
    if ((dx != 0.0 || dy != 0.0) && (ex != 0.0 || ey != 0.0)) {
        xRes = dx / width;
        yRot = dy / width;
        xRot = ex / height;
        yRes = ey / height;
        // A lower-right corner where an unrotated grid puts it: no rotation.
        if (xRes != 0.0 && yRes != 0.0 &&
            std::fabs(width - (lr.x - ul.x) / xRes) < kParallelogramTolerance &&
            std::fabs(height - (lr.y - ul.y) / yRes) < kParallelogramTolerance) {
            // In an exact parallelogram lr.x - ul.x is dx + ex, so the first test asks whether the
            // left edge drifts sideways by less than a quarter pixel over the full height. With
            // xRes 0.001, a drift of 0.0002 is 0.2 pixel and is dropped. Both axes must pass, and
            // the zero checks come first to protect the divisions.
            xRot = 0.0;
            yRot = 0.0;
        }
    } else {
        // The whole image spans one unit in each direction. yRes is negative because rows run
        // downwards while y grows upwards.
        const double unit = zvNitfDegenerateExtentUnit(icords);
        xRes = unit / width;
        yRes = -unit / height;
    }

    // The new coordinates are complete before *geo is assigned, so a constructor that throws
    // leaves *geo alone. Letters without a system pass a null WKT.
    try {
        ZVIGeoCoord result(ul.x, ul.y, xRes, yRes, xRot, yRot, wkt.empty() ? nullptr : wkt.c_str());
        *geo = std::move(result);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    return 0;
}

int32_t zvNitfCornersToUtm(char icords, int32_t zone, ZVNitfCorners* corners) {
    if (!isUtmLetter(icords)) {
        return 0;
    }
    if (corners == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (!isValidUtmZone(zone)) {
        return zvReportStatus(ZVI_STS_GeoMetadata_ReprojectionError);
    }
    int32_t status = zvCheckGdalData();
    if (status != 0) {
        return status;
    }
    // The letter decides for 'N' and 'S', the sign of the zone for 'U'.
    const bool north = icords == 'N' || (icords == 'U' && zone > 0);
    std::string utm;
    {
        ZVGeoSection section;
        status = referenceWkt(newWgs84Reference(zone, north), &utm);
    }
    if (status != 0) {
        return status;
    }
    // The points are transformed in these arrays and copied back at the end, so a failure leaves
    // the caller's corners as they were.
    double x[kCornerCount];
    double y[kCornerCount];
    uint8_t success[kCornerCount] = {};
    for (int k = 0; k < kCornerCount; ++k) {
        x[k] = (*corners)[static_cast<std::size_t>(k)].x;
        y[k] = (*corners)[static_cast<std::size_t>(k)].y;
    }
    status = zvReprojectPoints(kZVWgs84Wkt, utm.c_str(), x, y, nullptr, success, kCornerCount);
    if (status != 0) {
        return status;
    }
    // zvReprojectPoints returns 0 even when single points fail, so the flags have to be checked
    // here.
    if (!std::all_of(success, success + kCornerCount, [](uint8_t ok) { return ok != 0; })) {
        return zvReportStatus(ZVI_STS_GeoMetadata_ReprojectionError);
    }
    // ZVNitfCorner declares y before x, so the northing comes first in the braces.
    for (int k = 0; k < kCornerCount; ++k) {
        (*corners)[static_cast<std::size_t>(k)] = ZVNitfCorner{y[k], x[k]};
    }
    return 0;
}

} // namespace Zenvarlabs
