/*
 * Turns Imagine projection records into WKT by way of a GDAL spatial reference. The metadata route
 * reads the name, the units and, when a projection type is present, a filled info structure, then
 * joins the direct route in zvImagineProjectionToWkt. There the order of calls matters: the kind
 * of system is chosen first, then the linear units, then the projection, and the spheroid last,
 * since a projection may bring its own datum or fall back to a local system. The finished text is
 * copied out of GDAL's memory into a new[] buffer for the caller.
 */
#include "geo/ZVImagineProjection.h"

#include "core/ZVIMetadataAccessor.h"
#include "geo/ZVGeoLock.h"
#include "geo/ZVImagineTables.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "metadata/ZVIMetadataStatus.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstring>
#include <new>

namespace Zenvarlabs {
namespace {

// 180 / pi: the parameters hold angles in radians, while the GDAL setters take degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;
// Stands in for a missing semi-major axis and is also the value that applyProjection compares with
// to choose between NAD83 and NAD27.
constexpr double kDefaultSemiMajor = 6378137.0;
constexpr double kDefaultSemiMinor = 6356752.3;
constexpr const char* kUnnamed = "unnamed";

// The projection's name and units; with the definition below, every tag of
// the projection.
constexpr int32_t kImagineNamingTags[] = {ZVI_TAG_IMG_PROJECTION_NAME,
                                          ZVI_TAG_IMG_HORIZONTAL_UNITS};

// The full set that describes a projection without its name and units.
constexpr int32_t kImagineDefinitionTags[] = {ZVI_TAG_IMG_PROJECTION_TYPE,
                                              ZVI_TAG_IMG_PROJECTION_NUMBER,
                                              ZVI_TAG_IMG_PROJECTION_ZONE,
                                              ZVI_TAG_IMG_PROJECTION_PARAMETERS,
                                              ZVI_TAG_IMG_SPHEROID_NAME,
                                              ZVI_TAG_IMG_SPHEROID_SEMI_MAJOR_AXIS,
                                              ZVI_TAG_IMG_SPHEROID_SEMI_MINOR_AXIS,
                                              ZVI_TAG_IMG_SPHEROID_ECCENTRICITY_SQUARED,
                                              ZVI_TAG_IMG_SPHEROID_RADIUS};

// Typed reads that leave the value as it was when the tag is absent or of
// another type.
const char* readText(const ZVIMetadataAccessor& accessor, int32_t tag) {
    const char* text = nullptr;
    return accessor.getString(tag, &text) == 0 ? text : nullptr;
}

void readInt(const ZVIMetadataAccessor& accessor, int32_t tag, int32_t* value) {
    // Read into a local first, so that a failed read cannot disturb the caller's default.
    int32_t read = 0;
    if (accessor.getInt(tag, &read) == 0) {
        *value = read;
    }
}

void readDouble(const ZVIMetadataAccessor& accessor, int32_t tag, double* value) {
    double read = 0.0;
    float single = 0.0f;
    // FLOAT64 is tried first; a FLOAT32 value is the fallback and is widened.
    if (accessor.getFloat64(tag, &read) == 0) {
        *value = read;
    } else if (accessor.getFloat32(tag, &single) == 0) {
        *value = single;
    }
}

// The parameters as FLOAT64 or FLOAT32 values; 50029 for more than 15.
[[nodiscard]] int32_t readParameters(const ZVIMetadataAccessor& accessor,
                                     ZVImagineProjectionInfo* info) {
    const double* doubles = nullptr;
    const float* singles = nullptr;
    uint32_t count = 0;
    // The FLOAT32 read runs only when the FLOAT64 read fails; the loop below then tells the two
    // apart by whether the double pointer was set.
    if (accessor.getFloat64Array(ZVI_TAG_IMG_PROJECTION_PARAMETERS, &doubles, &count) != 0 &&
        accessor.getFloat32Array(ZVI_TAG_IMG_PROJECTION_PARAMETERS, &singles, &count) != 0) {
        return 0; // absent or unreadable: every parameter stays 0
    }
    // Checked before copying, because the parameter array has a fixed size and a larger count
    // would write past its end.
    if (count > ZVImagineProjectionInfo::kMaxParameters) {
        return zvReportStatus(ZVI_STS_Metadata_UnexpectedValueCount);
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Parameters beyond the count keep their initial 0, which applyProjection reads as a real
        // value: a missing parameter 3 means the northern hemisphere for UTM.
        info->parameters[i] = doubles != nullptr ? doubles[i] : singles[i];
    }
    return 0;
}

// Expects the projection type record to be present, which the caller checks. Only an unreadable
// type or a bad parameter count stops the read; the other fields keep their defaults when their
// tag cannot be read. The string assignments may throw std::bad_alloc, which the caller catches.
[[nodiscard]] int32_t readProjectionInfo(const ZVIMetadataAccessor& accessor,
                                         ZVImagineProjectionInfo* info) {
    const char* type = nullptr;
    int32_t status = accessor.getString(ZVI_TAG_IMG_PROJECTION_TYPE, &type);
    if (status != 0) {
        return status; // present but not text
    }
    // The comparison is exact and case-sensitive: any text other than "Internal" makes the
    // projection external.
    info->external = std::strcmp(type, "Internal") != 0;
    readInt(accessor, ZVI_TAG_IMG_PROJECTION_NUMBER, &info->number);
    if (const char* name = readText(accessor, ZVI_TAG_IMG_PROJECTION_NAME)) {
        info->name = name;
    }
    readInt(accessor, ZVI_TAG_IMG_PROJECTION_ZONE, &info->zone);
    status = readParameters(accessor, info);
    if (status != 0) {
        return status;
    }
    if (const char* spheroid = readText(accessor, ZVI_TAG_IMG_SPHEROID_NAME)) {
        info->spheroidName = spheroid;
    }
    readDouble(accessor, ZVI_TAG_IMG_SPHEROID_SEMI_MAJOR_AXIS, &info->semiMajor);
    readDouble(accessor, ZVI_TAG_IMG_SPHEROID_SEMI_MINOR_AXIS, &info->semiMinor);
    readDouble(accessor, ZVI_TAG_IMG_SPHEROID_ECCENTRICITY_SQUARED, &info->eccentricitySquared);
    readDouble(accessor, ZVI_TAG_IMG_SPHEROID_RADIUS, &info->radius);
    return 0;
}

// A local system of the name in the unit; replaces whatever the reference
// held (GDAL does not turn a projected system into a local one).
void makeLocal(OGRSpatialReference& srs, const char* name) {
    const char* unitName = nullptr;
    const double unitFactor = srs.GetLinearUnits(&unitName);
    // Copied before Clear, because GDAL's unit name points into the reference that is about to be
    // emptied.
    const std::string unit = unitName != nullptr ? unitName : "";
    srs.Clear();
    srs.SetLocalCS(name);
    if (!unit.empty()) {
        srs.SetLinearUnits(unit.c_str(), unitFactor);
    }
}

// Needs a projected or local system to be in place already. The unit keeps the name it was given,
// and its factor comes from the table, so "feet" is stored with 0.3048006096012192.
void setLinearUnits(OGRSpatialReference& srs, const char* units) {
    if (units != nullptr && units[0] != '\0') {
        srs.SetLinearUnits(units, zvImagineLinearUnitFactor(units));
    } else {
        srs.SetLinearUnits("Meter", 1.0);
    }
}

// Sets the projection of the number; true when it brought a datum of its own.
bool applyProjection(OGRSpatialReference& srs, const ZVImagineProjectionInfo& info,
                     const char* name, double semiMajor) {
    // Parameter places shared by most cases: 2 and 3 standard parallels, 4 central longitude, 5
    // latitude of origin, 6 and 7 false easting and northing. Some numbers use 2 or 3 differently,
    // so check the case before relying on this.
    const auto& p = info.parameters;
    // For angles only: -1.5707963 radians in place 4 becomes a central longitude of about -90
    // degrees. Scale factors and false origins are passed on unconverted.
    auto deg = [&p](std::size_t i) { return p[i] * kDegreesPerRadian; };
    switch (info.number) {
    case 0:
        break;
    case 1:
        // Parameter 3 serves only as a hemisphere sign here: 0 or more is north, below 0 is south.
        srs.SetUTM(info.zone, p[3] >= 0.0 ? TRUE : FALSE);
        break;
    case 2: {
        const char* unitName = nullptr;
        const double unitFactor = srs.GetLinearUnits(&unitName);
        // The units set earlier are read back and passed along, so that State Plane keeps the
        // caller's linear unit.
        const std::string unit = unitName != nullptr ? unitName : "Meter";
        // One metre of tolerance separates the two datums: NAD83's axis is 6378137 m, while the
        // Clarke 1866 axis of NAD27, 6378206.4 m, is about 69 m longer. A missing axis was already
        // replaced by the default and so counts as NAD83.
        const bool nad83 = std::fabs(semiMajor - kDefaultSemiMajor) < 1.0;
        // True only when GDAL accepted the zone; otherwise the caller still puts the spheroid
        // under the system.
        return srs.SetStatePlane(zvImagineStatePlaneZone(info.zone), nad83 ? TRUE : FALSE,
                                 unit.c_str(), unitFactor) == OGRERR_NONE;
    }
    case 3:
        srs.SetACEA(deg(2), deg(3), deg(5), deg(4), p[6], p[7]);
        break;
    case 4:
        srs.SetLCC(deg(2), deg(3), deg(5), deg(4), p[6], p[7]);
        break;
    case 5:
        srs.SetMercator(deg(5), deg(4), 1.0, p[6], p[7]);
        break;
    case 6:
        srs.SetPS(deg(5), deg(4), 1.0, p[6], p[7]);
        break;
    case 7:
        srs.SetPolyconic(deg(5), deg(4), p[6], p[7]);
        break;
    case 8:
        // Parameter 8 tells whether there is a second standard parallel; at 0 the first is used
        // for both.
        srs.SetEC(deg(2), p[8] == 0.0 ? deg(2) : deg(3), deg(5), deg(4), p[6], p[7]);
        break;
    case 9:
        // Here parameter 2 is the scale factor at the central meridian, not an angle, so it must
        // not go through deg.
        srs.SetTM(deg(5), deg(4), p[2], p[6], p[7]);
        break;
    case 10:
        srs.SetStereographic(deg(5), deg(4), 1.0, p[6], p[7]);
        break;
    case 11:
        srs.SetLAEA(deg(5), deg(4), p[6], p[7]);
        break;
    case 12:
        srs.SetAE(deg(5), deg(4), p[6], p[7]);
        break;
    case 13:
        srs.SetGnomonic(deg(5), deg(4), p[6], p[7]);
        break;
    case 14:
        srs.SetOrthographic(deg(5), deg(4), p[6], p[7]);
        break;
    case 16:
        srs.SetSinusoidal(deg(4), p[6], p[7]);
        break;
    case 17:
        srs.SetEquirectangular(deg(5), deg(4), p[6], p[7]);
        break;
    case 18:
        srs.SetMC(0.0, deg(4), p[6], p[7]);
        break;
    case 19:
        srs.SetVDG(deg(4), p[6], p[7]);
        break;
    case 20:
        if (p[12] > 0.0) {
            srs.SetHOM(deg(5), deg(4), deg(3), 0.0, p[2], p[6], p[7]);
        }
        break;
    default: // 15, above 20: no projection GDAL can describe
        // The caller sees IsLocal afterwards and leaves the spheroid out.
        makeLocal(srs, name);
        break;
    }
    return false;
}

// A new[] copy of the reference's WKT; 1 when there is none.
[[nodiscard]] int32_t exportNewWkt(const OGRSpatialReference& srs, char** newWkt) {
    // GDAL allocates this text, so every path has to release it with CPLFree, also after a failed
    // export.
    char* text = nullptr;
    const OGRErr err = srs.exportToWkt(&text);
    if (err != OGRERR_NONE || text == nullptr || text[0] == '\0') {
        CPLFree(text);
        return zvReportGdalFailure(ZVI_STS_Failure);
    }
    const std::size_t size = std::strlen(text) + 1;
    // The caller releases the result with delete[], which must not be used on GDAL's own buffer;
    // hence the copy.
    char* copy = new (std::nothrow) char[size];
    if (copy == nullptr) {
        CPLFree(text);
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    std::memcpy(copy, text, size);
    CPLFree(text);
    *newWkt = copy;
    return 0;
}

} // namespace

bool zvMetadataHasImagineProjection(const ZVIMetadataDatabase& database) {
    // Name and units alone are enough, since a local system can be built from them; without both,
    // the whole definition set has to be there.
    if (database.hasRecordByTag(ZVI_TAG_IMG_PROJECTION_NAME) &&
        database.hasRecordByTag(ZVI_TAG_IMG_HORIZONTAL_UNITS)) {
        return true;
    }
    for (int32_t tag : kImagineDefinitionTags) {
        if (!database.hasRecordByTag(tag)) {
            return false;
        }
    }
    return true;
}

int32_t zvMetadataImagineToWkt(const ZVIMetadataDatabase& database, char** newWkt) {
    if (newWkt == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *newWkt = nullptr;
    const ZVIMetadataAccessor accessor(&database);
    const char* name = readText(accessor, ZVI_TAG_IMG_PROJECTION_NAME);
    const char* units = readText(accessor, ZVI_TAG_IMG_HORIZONTAL_UNITS);
    // Without a type the other definition tags are not looked at, and the null info leads to a
    // local system of the name.
    if (!database.hasRecordByTag(ZVI_TAG_IMG_PROJECTION_TYPE)) {
        return zvImagineProjectionToWkt(nullptr, name, units, newWkt);
    }
    ZVImagineProjectionInfo info;
    try {
        const int32_t status = readProjectionInfo(accessor, &info);
        if (status != 0) {
            return status;
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return zvImagineProjectionToWkt(&info, name, units, newWkt);
}

int32_t zvImagineProjectionToWkt(const ZVImagineProjectionInfo* info, const char* name,
                                 const char* units, char** newWkt) {
    if (newWkt == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    *newWkt = nullptr;
    const int32_t status = zvCheckGdalData();
    if (status != 0) {
        return status;
    }
    const char* csName = name != nullptr ? name : kUnnamed;
    // Declared before the reference and therefore destroyed after it, so the section spans the
    // whole life of the GDAL object. Keep this order.
    ZVGeoSection section;
    OGRSpatialReference srs;
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // An external projection is known by its name only.
    const bool described = info != nullptr && !info->external;
    if (!described) {
        srs.SetLocalCS(csName);
    } else if (info->number != 0) {
        srs.SetProjCS(csName);
    }
    // Number 0 is skipped, as a geographic system has no linear unit. This has to come before
    // applyProjection, where State Plane and the local fallback read the unit back.
    if (srs.IsProjected() || srs.IsLocal()) {
        setLinearUnits(srs, units);
    }
    if (!described) {
        return srs.IsLocal() ? exportNewWkt(srs, newWkt) : zvReportStatus(ZVI_STS_Failure);
    }

    // An axis of 0 means not given. Each axis is replaced on its own, so a lone semi-major axis is
    // paired with the default semi-minor one.
    const double a = info->semiMajor != 0.0 ? info->semiMajor : kDefaultSemiMajor;
    const double b = info->semiMinor != 0.0 ? info->semiMinor : kDefaultSemiMinor;
    const bool ownDatum = applyProjection(srs, *info, csName, a);
    // A local system has no geographic base to replace, and the datum that State Plane brought
    // must not be overwritten.
    if (!srs.IsLocal() && !ownDatum) {
        // GDAL puts a WGS 84 base under any projection; the spheroid replaces
        // it. 0 is GDAL's inverse flattening of a sphere.
        const double inverseFlattening = b < a ? 1.0 / (1.0 - b / a) : 0.0;
        const char* spheroid = info->spheroidName.empty() ? kUnnamed : info->spheroidName.c_str();
        // The spheroid's name serves for the geographic system, the datum and the ellipsoid alike.
        // The null meridian and unit names leave GDAL at its defaults, Greenwich and degrees.
        srs.SetGeogCS(spheroid, spheroid, spheroid, a, inverseFlattening, nullptr, 0.0, nullptr,
                      0.0);
    }
    return exportNewWkt(srs, newWkt);
}

int32_t zvMetadataRemoveImagineProjection(ZVIMetadataDatabase& database) {
    // The naming tags go first; if that fails, the definition tags are not attempted and remain in
    // the database.
    const int32_t status = database.removeRecordsByTag(kImagineNamingTags);
    return status != 0 ? status : database.removeRecordsByTag(kImagineDefinitionTags);
}

} // namespace Zenvarlabs
