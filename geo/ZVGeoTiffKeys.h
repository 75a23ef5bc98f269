// GeoTIFF georeferencing kept in a TIFF directory: the model tags
// (ModelPixelScale, ModelTiepoint, ModelTransformation) and the key tags
// (GeoKeyDirectory, GeoDoubleParams, GeoAsciiParams). Converts them to and
// from metadata records ("GEOTIFF_NUM::<id>::<name>" per key, the model tags
// as the image's geographic coordinates) and to and from WKT through
// libgeotiff and GDAL.
//
// Half-pixel rule: with raster type 1 (pixel is area, the default) the model
// tags locate the outer corner of the upper-left pixel while ZVIGeoCoord
// holds its centre, so the origin moves by half a pixel along both pixel
// axes (rotation terms included) on the way in and back on the way out; with
// any other raster type both share the origin. A grid that is rotated or not
// north-up is written as ModelTransformation, any other as ModelPixelScale
// and ModelTiepoint.
//
// New WKT texts are new[]-allocated; the caller delete[]s them.
#pragma once

#include "core/ZVIGeoCoord.h"
#include "geo/ZVGeoTiffTags.h"
#include "metadata/ZVIIFD.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "support/ZVIOStream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

// Keys this code looks at by number.
constexpr uint16_t ZVI_GEOKEY_MODEL_TYPE = 1024;
constexpr uint16_t ZVI_GEOKEY_RASTER_TYPE = 1025;
constexpr uint16_t ZVI_GEOKEY_PROJECTED_CS_TYPE = 3072;
constexpr uint16_t ZVI_GEOKEY_PCS_CITATION = 3073;

// Raster types (values of key 1025).
constexpr int32_t ZVI_GEOTIFF_RASTER_PIXEL_IS_AREA = 1;
constexpr int32_t ZVI_GEOTIFF_RASTER_PIXEL_IS_POINT = 2;

// One GeoTIFF key: SHORT (3), DOUBLE (12) or ASCII (2) values. An ASCII key
// holds its text with the terminating NUL, counted.
class ZVIGeoKey {
public:
    // Copies count values of the type (ASCII: count bytes, the last one is
    // made NUL). 8 when memory runs out, 1 for another type.
    [[nodiscard]] static int32_t create(uint16_t id, uint16_t type, uint16_t count,
                                        const void* values, std::unique_ptr<ZVIGeoKey>* key);

    uint16_t getId() const { return id_; }
    uint16_t getType() const { return type_; }
    uint16_t getCount() const { return count_; }
    const uint16_t* getShorts() const;
    const double* getDoubles() const;
    // The text of an ASCII key, else null.
    const char* getText() const;

private:
    ZVIGeoKey() = default;

    uint16_t id_ = 0;
    uint16_t type_ = 0;
    uint16_t count_ = 0;
    std::unique_ptr<uint8_t[]> values_;
};

// The keys of one directory, in ascending id order, one per id.
class ZVIGeoKeyList {
public:
    // A key with an id already present replaces the old one.
    void insert(std::unique_ptr<ZVIGeoKey> key);
    const ZVIGeoKey* find(uint16_t id) const;
    const ZVIGeoKey* getAt(std::size_t position) const;
    uint16_t getCount() const { return static_cast<uint16_t>(keys_.size()); }

    // Replaces the list with the keys of the directory (none without a
    // GeoKeyDirectory). Groups past the end of the directory are not read;
    // 1 for a key whose location is unknown, whose params tag is missing or
    // whose values lie outside it; 8 when memory runs out.
    [[nodiscard]] int32_t readFromIfd(const ZVIIFD& directory);
    // Writes GeoKeyDirectory and, when needed, GeoDoubleParams and
    // GeoAsciiParams; nothing for an empty list. 8 when memory runs out.
    [[nodiscard]] int32_t writeToIfd(ZVIIFD& directory) const;

private:
    std::vector<std::unique_ptr<ZVIGeoKey>> keys_;
};

// Any of the GeoTIFF tags present.
bool zvIfdHasGeoTIFFTags(const ZVIIFD& directory);

// Keys to "GEOTIFF_NUM::" (and "GEOTIFF_CHAR::") records; model tags to the
// geographic coordinates, also stored in the database, with the WKT of the
// keys. *hasTransform tells whether the directory gave a transform.
[[nodiscard]] int32_t zvIfdToMetadata(const ZVIIFD& directory, ZVIMetadataDatabase& database,
                                      ZVIGeoCoord& geoCoord, bool* hasTransform);
// The database's coordinates to model tags and its key records (or, without
// any, its IMAGE::WKT) to key tags.
[[nodiscard]] int32_t zvMetadataToIfd(const ZVIMetadataDatabase& database, ZVIIFD& directory);

// The directory's keys as WKT; 0 with a null *newWkt when the keys describe
// no coordinate system. 51306 without GDAL data, 1 when libgeotiff cannot
// read the keys or GDAL makes no WKT of them.
[[nodiscard]] int32_t zvIfdToWkt(const ZVIIFD& directory, char** newWkt);
// The keys as GDAL's GeoTIFF driver reads them from a file: zvIfdToWkt,
// without the vertical part of keys older than GeoTIFF 1.1 (key revision
// 1.0), which GDAL leaves out unless told otherwise (GTIFF_REPORT_COMPD_CS).
[[nodiscard]] int32_t zvIfdToWktAsGdalReadsIt(const ZVIIFD& directory, char** newWkt);
// Adds the keys of the WKT to the directory's key tags.
[[nodiscard]] int32_t zvWktToIfd(const char* wkt, ZVIIFD& directory);
// The key records of the WKT; the coordinates are left alone.
[[nodiscard]] int32_t zvWktToMetadata(const char* wkt, ZVIMetadataDatabase& database);
// The WKT of the database's key records.
[[nodiscard]] int32_t zvMetadataGeoTIFFToWkt(const ZVIMetadataDatabase& database, char** newWkt);

bool zvMetadataHasGeoTIFFKeys(const ZVIMetadataDatabase& database);
[[nodiscard]] int32_t zvMetadataRemoveGeoTIFFKeys(ZVIMetadataDatabase& database);

// The raster type the database's records give (key 1025), 1 when absent.
[[nodiscard]] int32_t zvMetadataGeoTiffRasterType(const ZVIMetadataDatabase& database);

// A RATIONAL entry for a resolution: the denominator a power of 8 up to
// 2^30 that keeps the numerator below 2^28 where possible; values at or
// below 0 give numerator/1, values beyond the 32-bit range are clamped.
[[nodiscard]] int32_t zvIfdSetResolutionRational(ZVIIFD& directory, uint16_t tag, double value);

// A little-endian TIFF of one 1 x 1 pixel carrying the database's
// georeferencing; nothing written (0) when the database has none, nor when it
// cannot all be carried over (zvMetadataToIfd's failure).
[[nodiscard]] int32_t zvWriteDegenerateGeoTiff(const ZVIMetadataDatabase& database,
                                               ZVIOStreamInf* stream);

} // namespace Zenvarlabs
