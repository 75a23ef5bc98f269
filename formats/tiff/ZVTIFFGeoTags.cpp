/*
 * Forwards a TIFF directory unchanged to the general GeoTIFF key functions, which do the work;
 * geoCoord is dereferenced here and must not be null.
 */
#include "formats/tiff/ZVTIFFGeoTags.h"

#include "geo/ZVGeoTiffKeys.h"

namespace Zenvarlabs {

bool tiffHasGeoTags(const ZVIIFD& directory) {
    return zvIfdHasGeoTIFFTags(directory);
}

ZVStatus tiffGeoTagsToMetadata(const ZVIIFD& directory, ZVIMetadataDatabase& database,
                               ZVIGeoCoord* geoCoord, bool* hasTransform) {
    return zvIfdToMetadata(directory, database, *geoCoord, hasTransform);
}

} // namespace Zenvarlabs
