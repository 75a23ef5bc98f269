/*
 * Removes the GeoTIFF, classical and Imagine projection records in that order and stops at the
 * first nonzero status, so a failure leaves the later groups in place.
 */
#include "metadata/geo/ZVProjectionKeys.h"

#include "metadata/geo/ZVClassicalGeoKeys.h"
#include "metadata/geo/ZVGeoTiffKeys.h"
#include "metadata/geo/ZVImagineProjection.h"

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
