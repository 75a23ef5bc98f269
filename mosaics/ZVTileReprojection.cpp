/*
 * Works out the grid for an index tile and reprojects tiles. The tile's pixel area against the
 * index's gives a step, and the step scales the index's resolution into a target; zvReprojectTile
 * then warps a stage to the target in its request.
 */
#include "mosaics/ZVTileReprojection.h"

#include "core/ZVIDataTypes.h"
#include "core/ZVIImageStage.h"
#include "filters/warp/ZVIGDALWarpFilter.h"
#include "support/ZVStatusData.h"

#include <cmath>

namespace Zenvarlabs {

double zvPixelArea(const ZVIGeoCoord& geo) {
    return std::fabs(geo.getXRes() * geo.getYRes() - geo.getXRot() * geo.getYRot());
}

// Area grows with the square of the pixel side, hence the root: areas 16 and 4 give 2 before
// snapping. The negated tests also send NaN to step 1.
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
    // The rotation terms scale with the resolutions, which keeps the grid's orientation.
    target.set(0.0, 0.0, combined.getXRes() * step, combined.getYRes() * step,
               combined.getXRot() * step, combined.getYRot() * step);
    target.setWKT(indexWkt);
    return target;
}

ZVStatus zvReprojectTile(const ZVTileReprojection& request, ZVIRef<ZVIImageStage>* stage) {
    if (stage == nullptr || !*stage) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    ZVIGeoCoord target(request.target);
    int32_t width = 0;
    int32_t height = 0;
    // Handed over as a raw pointer so that zvReprojectStage can put another stage in its place.
    ZVIImageStage* chain = stage->detach();
    const ZVStatus status = zvReprojectStage(&chain, &target, request.keepDestinationResolution,
                                             request.snap, request.resamplerKind, &width, &height);
    // On failure chain is still the tile itself; either way the reference
    // goes back to the caller's holder.
    stage->reset(chain);
    return status;
}

} // namespace Zenvarlabs
