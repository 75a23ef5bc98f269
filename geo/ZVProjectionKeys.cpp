/*
 * Runs three removals in order, each only if the one before returned 0; after a failure, keys
 * already removed are not put back.
 */
#include "geo/ZVProjectionKeys.h"

#include "geo/ZVClassicalGeoKeys.h"
#include "geo/ZVGeoTiffKeys.h"
#include "geo/ZVImagineProjection.h"

namespace Zenvarlabs {

int32_t zvMetadataRemoveProjectionKeys(ZVIMetadataDatabase& database) {
    int32_t status = zvMetadataRemoveGeoTIFFKeys(database);
    if (status == 0) {
        status = zvMetadataRemoveClassicalGeoKeys(database);
    }
    if (status == 0) {
        status = zvMetadataRemoveImagineProjection(database);
    }
    return status;
}

} // namespace Zenvarlabs
