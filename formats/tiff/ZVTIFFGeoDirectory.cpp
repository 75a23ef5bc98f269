#include "formats/tiff/ZVTIFFGeoDirectory.h"

#include "core/ZVIGeoCoord.h"
#include "core/ZVIImage.h"
#include "core/ZVIMetadataAccessor.h"
#include "geo/ZVGeoTiffKeys.h"
#include "metadata/ZVIIFD.h"
#include "metadata/ZVIMetadataDatabase.h"
#include "support/ZVStatusData.h"

#include <memory>
#include <new>

namespace Zenvarlabs {

namespace {

// The written file says "pixel is area": its model tags hold the outer
// corner of the upper-left pixel.
constexpr const char* kRasterTypeRecord = "GEOTIFF_NUM::1025::GTRasterTypeGeoKey";
constexpr uint16_t kRasterPixelIsArea = 1;

} // namespace

ZVStatus zvTiffBuildGeoDirectory(const ZVIImage& source, const ZVIScene& scene, ZVIIFD* directory) {
    if (directory == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    try {
        // A copy: the source's own metadata stays as it is.
        const ZVIMetadataDatabase* sourceMetadata = source.getMetadata();
        auto metadata = sourceMetadata != nullptr
                            ? std::make_unique<ZVIMetadataDatabase>(*sourceMetadata)
                            : std::make_unique<ZVIMetadataDatabase>();
        ZVIMetadataWriteAccessor records(metadata.get());
        if (ZVStatus status = records.setUint16Named(kRasterTypeRecord, kRasterPixelIsArea);
            status != ZVI_STS_Success) {
            return status;
        }
        if (const ZVIGeoCoord* geo = source.getGeoCoord(); geo != nullptr) {
            ZVIGeoCoord sceneGeo;
            geo->getSceneGeoCoord(&sceneGeo, scene);
            if (ZVStatus status = records.setGeoCoord(sceneGeo); status != ZVI_STS_Success) {
                return status;
            }
            if (const char* wkt = sceneGeo.getWKT(); wkt != nullptr && *wkt != '\0') {
                if (ZVStatus status = zvWktToMetadata(wkt, *metadata); status != ZVI_STS_Success) {
                    return status;
                }
            }
        }
        return zvMetadataToIfd(*metadata, *directory);
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

} // namespace Zenvarlabs
