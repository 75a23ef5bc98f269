// Erdas Imagine style projections kept in metadata (the IMG:: tags): a
// projection number, zone, up to 15 parameters and a spheroid, turned into
// WKT.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Zenvarlabs {

class ZVIMetadataDatabase;

struct ZVImagineProjectionInfo {
    static constexpr std::size_t kMaxParameters = 15;

    bool external = false; // defined outside Imagine: only its name is known
    int32_t number = 0;    // Imagine's projection number (1 UTM, 2 State Plane ...)
    std::string name;
    int32_t zone = 0;
    std::array<double, kMaxParameters> parameters{}; // angles in radians
    std::string spheroidName;
    double semiMajor = 0.0; // 0: WGS 84's
    double semiMinor = 0.0; // 0: 6356752.3
    double eccentricitySquared = 0.0;
    double radius = 0.0;
};

// 403 and 401 present, or all of 404, 416, 417, 405, 406, 408, 409, 410, 411.
bool zvMetadataHasImagineProjection(const ZVIMetadataDatabase& database);

// The WKT of the projection in the metadata, as a new[] text. The projection
// name (403) and unit name (401) are texts; with a projection type (404) the
// other tags fill a ZVImagineProjectionInfo, absent ones staying 0 or empty.
// A type that is not text gives 50021, more than 15 parameters 50029;
// otherwise the status of zvImagineProjectionToWkt.
[[nodiscard]] int32_t zvMetadataImagineToWkt(const ZVIMetadataDatabase& database, char** newWkt);

// The WKT of a projection, as a new[] text. Without info (or for an external
// projection) a local system of the name; otherwise a projected system of the
// name by projection number, in the named linear unit ("Meter" when none), on
// the spheroid unless the projection brings its own datum (State Plane).
// Numbers 15, above 20 and below 0 give a local system. 51306 without GDAL
// data, 1 when no WKT results, 8 when the copy cannot be made.
[[nodiscard]] int32_t zvImagineProjectionToWkt(const ZVImagineProjectionInfo* info,
                                               const char* name, const char* units, char** newWkt);

// Removes 403, 401, 404, 416, 417, 405, 406, 408, 409, 410 and 411 where
// present; the first failed removal's status.
[[nodiscard]] int32_t zvMetadataRemoveImagineProjection(ZVIMetadataDatabase& database);

} // namespace Zenvarlabs
