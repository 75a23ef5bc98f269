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
#include <string>

namespace Zenvarlabs {

namespace {

// The written file says "pixel is area": its model tags hold the outer
// corner of the upper-left pixel.
constexpr const char* kRasterTypeRecord = "GEOTIFF_NUM::1025::GTRasterTypeGeoKey";
constexpr uint16_t kRasterPixelIsArea = 1;

// What the keys of the directory hold of the stated system, as GDAL reads
// them back; empty when all of it.
[[nodiscard]] ZVStatus checkKeysHold(const char* wkt, const ZVIIFD& directory,
                                     std::optional<ZVUnheldSystem>* unheld) {
    char* readBack = nullptr;
    // Keys GDAL cannot read back hold no system a reader could use.
    if (zvIfdToWktAsGdalReadsIt(directory, &readBack) != ZVI_STS_Success) {
        zvStatusDataClear();
    }
    const std::unique_ptr<char[]> owned(readBack);
    *unheld = zvUnheldSystem(wkt, readBack);
    return ZVI_STS_Success;
}

} // namespace

ZVStatus zvTiffBuildGeoDirectory(const ZVIImage& source, const ZVIScene& scene, ZVIIFD* directory,
                                 std::optional<ZVUnheldSystem>* unheld) {
    if (directory == nullptr || unheld == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    unheld->reset();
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
        const char* stated = nullptr;
        if (const ZVIGeoCoord* geo = source.getGeoCoord(); geo != nullptr) {
            ZVIGeoCoord sceneGeo;
            geo->getSceneGeoCoord(&sceneGeo, scene);
            if (ZVStatus status = records.setGeoCoord(sceneGeo); status != ZVI_STS_Success) {
                return status;
            }
            if (const char* wkt = geo->getWKT(); wkt != nullptr && *wkt != '\0') {
                if (ZVStatus status = zvWktToMetadata(wkt, *metadata); status != ZVI_STS_Success) {
                    return status;
                }
                stated = wkt;
            }
        }
        if (ZVStatus status = zvMetadataToIfd(*metadata, *directory); status != ZVI_STS_Success) {
            return status;
        }
        return stated != nullptr ? checkKeysHold(stated, *directory, unheld) : ZVI_STS_Success;
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
}

} // namespace Zenvarlabs
