#include "mosaics/ZVTileReprojection.h"

#include "core/ZVIDataTypes.h"
#include "core/ZVIImageStage.h"
#include "support/ZVStatusData.h"

#include <cmath>

namespace Zenvarlabs {

double zvPixelArea(const ZVIGeoCoord& geo) {
    return std::fabs(geo.getXRes() * geo.getYRes() - geo.getXRot() * geo.getYRot());
}

double zvIndexTileStep(double tilePixelArea, double combinedPixelArea) {
    if (!(tilePixelArea > 0.0) || !(combinedPixelArea > 0.0)) {
        return 1.0;
    }
    return zvSnapMagnification(std::sqrt(tilePixelArea / combinedPixelArea), kZVIndexLevelBias);
}

ZVIGeoCoord zvIndexTileTarget(const ZVIGeoCoord& combined, const char* indexWkt,
                              double tilePixelArea) {
    const double step = zvIndexTileStep(tilePixelArea, zvPixelArea(combined));
    ZVIGeoCoord target;
    target.set(0.0, 0.0, combined.getXRes() * step, combined.getYRes() * step,
               combined.getXRot() * step, combined.getYRot() * step);
    target.setWKT(indexWkt);
    return target;
}

ZVStatus zvReprojectTile(const ZVTileReprojection& request, ZVIRef<ZVIImageStage>* stage) {
    (void)stage;
    zvStatusDataReset(ZVI_STS_SdkApps_TileReprojectionUnavailable);
    zvStatusDataAddString(request.file.getPath());
    zvStatusDataEnd();
    return ZVI_STS_SdkApps_TileReprojectionUnavailable;
}

} // namespace Zenvarlabs
