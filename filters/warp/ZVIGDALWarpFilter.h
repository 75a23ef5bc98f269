// The warp filter whose transformers come from GDAL: a generic image-to-image
// transformer between the source grid (read at the source magnification) and
// the output grid (at the read's magnification), optionally approximated
// within an error threshold in pixels, which is what the kernel uses.
//
//     ZVIGeoCoord target;
//     target.setWKT(destWkt);
//     int32_t width = 0, height = 0;
//     zvComputeWarpOutputGeometry(stage->getWidth(), stage->getHeight(), *source,
//                                 nullptr, &target, false, 1.0, false, &width, &height);
//     ZVIRef<ZVIGDALWarpFilter> warp(ZVIGDALWarpFilter::create());
//     warp->initialize(stage, *source, target, width, height, ZVI_WARP_BILINEAR, 0.125,
//                      nullptr, true, ZVIBaseWarpFilter::kDefaultLevelBias);
//
// zvReprojectStage does all of this (alpha band included) in one call.
#pragma once

#include "filters/warp/ZVIBaseWarpFilter.h"

namespace Zenvarlabs {

class ZVIGDALWarpFilter : public ZVIBaseWarpFilter {
public:
    static constexpr double kDefaultErrorThreshold = 0.125;

    // An uninitialised filter (count 1, threshold 0); null when out of memory.
    static ZVIGDALWarpFilter* create();

    // With a destination WKT the source needs one (51109); datum grids, when
    // named, are attached to the source WKT. Without a destination WKT only
    // a rotated or flipped source without WKT can be unrotated (51110).
    // Threshold 0 makes the kernel use the exact transformer. The output's
    // metadata carries the destination's projection keys.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source, const ZVIGeoCoord& sourceGeoCoord,
                                      const ZVIGeoCoord& dest, int32_t width, int32_t height,
                                      int32_t resamplerKind, double errorThreshold,
                                      const char* datumGrids, bool useSourceValidity,
                                      double levelBias);

    double getErrorThreshold() const { return errorThreshold_; }
    const ZVIGeoCoord& getSourceGeoCoord() const { return source_; }

protected:
    ZVIGDALWarpFilter() = default;
    ~ZVIGDALWarpFilter() override;

    [[nodiscard]] ZVStatus createTransformers(double outputMagnification,
                                              ZVIWarpTransformers* transformers) const override;
    [[nodiscard]] ZVStatus destroyTransformers(ZVIWarpTransformers* transformers) const override;

private:
    ZVIGeoCoord source_;
    double errorThreshold_ = 0.0;
};

// The GDAL geotransform of a grid at a magnification: pixel corners, with
// the corner of pixel (0, 0) where it lies at full resolution.
void zvWarpGeoTransform(const ZVIGeoCoord& grid, double magnification, double transform[6]);

// Replaces *stage by its reprojection into target's coordinate system (or
// its unrotation when target has no WKT): an alpha band from the no-data
// pixel within the tolerance when the stage has none (add-alpha mode 9),
// the output grid from zvComputeWarpOutputGeometry (keepResolution and snap
// as given; target carries the resolution to keep and receives the grid),
// then a ZVIGDALWarpFilter with threshold 0.125, no datum grids, source
// validity on and the default level bias. The caller's reference passes to
// the new stage; on failure *stage and target are left as they were. 4 for a
// stage without geographic coordinates.
[[nodiscard]] ZVStatus zvReprojectStage(ZVIImageStage** stage, ZVIGeoCoord* target,
                                        bool keepResolution, bool snap, int32_t resamplerKind,
                                        int32_t* width, int32_t* height);

} // namespace Zenvarlabs
