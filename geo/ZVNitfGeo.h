// Georeferencing of NITF image segments: the four corners of the 60-character
// IGEOLO field in each of its forms (chosen by the ICORDS letter), the
// geographic coordinates and WKT made from them, and corners taken to UTM.
//
//   ICORDS  IGEOLO corner (15 characters)       system
//   'G'     ddmmssXdddmmssY (degrees, minutes,  WGS 84 geographic
//           seconds, hemisphere letters)
//   'C'     as 'G', geocentric latitudes        WGS 84 geographic
//   'D'     +dd.ddd+ddd.ddd (decimal degrees)   WGS 84 geographic
//   'N','S' zzeeeeeennnnnnn (zone, easting,     UTM north / south on WGS 84
//           northing)
//   'U'     MGRS text                           UTM on WGS 84
//   ' '     no georeferencing
#pragma once

#include "core/ZVIGeoCoord.h"

#include <array>
#include <cstdint>

namespace Zenvarlabs {

// One corner: y is the latitude or northing, x the longitude or easting.
struct ZVNitfCorner {
    double y = 0.0;
    double x = 0.0;

    bool operator==(const ZVNitfCorner&) const = default;
};

// In IGEOLO order: upper left, upper right, lower right, lower left.
using ZVNitfCorners = std::array<ZVNitfCorner, 4>;

// 1 / (1 - e^2) of WGS 84.
constexpr double kZVGeocentricToGeodeticFactor = 1.0067394967565868;

// atan(tan(latitude) x 1.0067394967565868), in degrees.
double zvGeocentricToGeodeticLatitude(double latitude);

// The extent given to an image whose corners all coincide, per pixel row and
// column span: 0.001 for 'C' and 'D', one second of arc for 'G', 1 for 'N',
// 'S' and 'U', 0 for any other letter.
double zvNitfDegenerateExtentUnit(char icords);

// Parses the four corners. *zone is the UTM zone of the 'N', 'S' and 'U'
// forms (negative south of the equator for 'U'), else 0. ICORDS ' ' leaves
// everything untouched; a letter without a form gives four (0, 0) corners.
//   51309  corners in different zones, a corner in an MGRS polar area, or a
//          corner whose fields do not read as numbers: the segment cannot be
//          georeferenced but is otherwise fine
//   51308  a 'U' corner that is not MGRS text
//   51311  a latitude outside [-90, 90] or a longitude outside [-180, 180]
// On failure the corners read so far are kept.
[[nodiscard]] int32_t zvParseNitfIgeolo(char icords, const char* igeolo, ZVNitfCorners* corners,
                                        int32_t* zone);

// The coordinates of an image of columns x rows pixels whose corners are
// given: origin at the upper-left corner point itself, steps from the upper
// edge and the left edge, the rotations dropped when the lower-right corner
// lies within a quarter pixel of the parallelogram's. Corners that coincide
// get the degenerate extent of the letter. The WKT follows the letter ('C'
// latitudes are made geodetic first). ICORDS ' ' leaves *geo untouched.
//   51311  'N', 'S' or 'U' without a valid zone
//   51304  the coordinate system cannot be made
//   3      no columns or rows
[[nodiscard]] int32_t zvNitfGeoCoord(char icords, const ZVNitfCorners& corners, int32_t zone,
                                     ZVIGeoCoord* geo, uint32_t columns, uint32_t rows);

// For the UTM forms ('N', 'S', 'U'): WGS 84 corners (y latitude, x longitude)
// become northings and eastings in the zone. Other letters: 0, untouched.
//   51311  zone 0, or a corner that does not transform
//   51306  no GDAL data; 51304, 51310 as the conversions give them
[[nodiscard]] int32_t zvNitfCornersToUtm(char icords, int32_t zone, ZVNitfCorners* corners);

} // namespace Zenvarlabs
