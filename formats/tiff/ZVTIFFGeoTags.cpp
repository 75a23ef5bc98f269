#include "formats/tiff/ZVTIFFGeoTags.h"

#if __has_include("metadata/geo/ZVGeoTiffKeys.h")
#include "metadata/geo/ZVGeoTiffKeys.h"
#define ZV_TIFF_HAS_GEOTIFF_KEYS 1
#else
#define ZV_TIFF_HAS_GEOTIFF_KEYS 0
#endif

namespace Zenvarlabs {

#if ZV_TIFF_HAS_GEOTIFF_KEYS

bool tiffHasGeoTags(const ZVIIFD& directory) {
    return zvIfdHasGeoTIFFTags(directory);
}

ZVStatus tiffGeoTagsToMetadata(const ZVIIFD& directory, ZVIMetadataDatabase& database,
                               ZVIGeoCoord* geoCoord, bool* hasTransform) {
    return zvIfdToMetadata(directory, database, *geoCoord, hasTransform);
}

#else

// Built before the key conversions are part of the library: the tags are not
// understood, so the image reads with made-up coordinates.
bool tiffHasGeoTags(const ZVIIFD&) {
    return false;
}

ZVStatus tiffGeoTagsToMetadata(const ZVIIFD&, ZVIMetadataDatabase&, ZVIGeoCoord*,
                               bool* hasTransform) {
    *hasTransform = false;
    return ZVI_STS_Success;
}

#endif

} // namespace Zenvarlabs
