/*
 * Supplies a warp stage with GDAL transformers that map between source pixels and output pixels,
 * and builds such a stage from an existing one in a single call. initialize has to succeed first:
 * it stores the source coordinates, with datum grids attached if named, and hands the output grid
 * to the base class. createTransformers reads both, turns them into geotransforms at two
 * magnifications and fills a ZVIWarpTransformers, which destroyTransformers empties again.
 * zvReprojectStage computes the output grid, adds an alpha band where none exists and swaps the
 * finished filter in for the caller's stage.
 */
#include "filters/warp/ZVIGDALWarpFilter.h"

#include "filters/alpha/ZVIAddAlphaFilter.h"
#include "filters/warp/ZVIWarpOutputGeometry.h"
#include "geo/ZVCoordSys.h"
#include "geo/ZVGeoLock.h"
#include "geo/ZVGeoTiffKeys.h"
#include "geo/ZVProjectionKeys.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <gdal_alg.h>

#include <memory>
#include <new>

namespace Zenvarlabs {

namespace {

bool hasText(const char* text) {
    return text != nullptr && text[0] != '\0';
}

} // namespace

void zvWarpGeoTransform(const ZVIGeoCoord& grid, double magnification, double transform[6]) {
    const double k = magnification;
    // The corner of pixel (0, 0) stays where it is at full resolution; only
    // the steps grow as the magnification falls.
    transform[0] = grid.getX() - (grid.getXRes() + grid.getXRot()) / 2.0;
    // A grid with x 1000, x resolution 10 and no rotation has its corner at 995 whatever the
    // magnification, while its column step is 10 at 1.0 and 40 at 0.25.
    transform[1] = grid.getXRes() / k;
    transform[2] = grid.getXRot() / k;
    transform[3] = grid.getY() - (grid.getYRes() + grid.getYRot()) / 2.0;
    transform[4] = grid.getYRot() / k;
    transform[5] = grid.getYRes() / k;
}

ZVIGDALWarpFilter* ZVIGDALWarpFilter::create() {
    return new (std::nothrow) ZVIGDALWarpFilter();
}

ZVIGDALWarpFilter::~ZVIGDALWarpFilter() {
    // Virtual calls still reach this class's destroyTransformers while this destructor runs. Once
    // the base destructor has started they no longer do, so the release cannot be left to it.
    releaseCachedTransformers();
}

ZVStatus ZVIGDALWarpFilter::initialize(ZVIImageStage* source, const ZVIGeoCoord& sourceGeoCoord,
                                       const ZVIGeoCoord& dest, int32_t width, int32_t height,
                                       int32_t resamplerKind, double errorThreshold,
                                       const char* datumGrids, bool useSourceValidity,
                                       double levelBias) {
    errorThreshold_ = errorThreshold;
    const bool destWkt = hasText(dest.getWKT());
    const bool sourceWkt = hasText(sourceGeoCoord.getWKT());
    // With no destination WKT the work is a plain unrotation, so a source that is neither rotated
    // nor flipped has nothing to undo, and one with a WKT is refused because its coordinate system
    // would be lost.
    if (!destWkt) {
        if (!sourceGeoCoord.hasRotationOrFlip() || sourceWkt) {
            return zvReportStatus(ZVI_STS_Warp_DestWktNotSet);
        }
    } else if (!sourceWkt) {
        return zvReportStatus(ZVI_STS_Warp_SourceWktNotSet);
    }
    if (ZVStatus status = zvStatusGuard([&] {
            source_ = sourceGeoCoord;
            return ZVI_STS_Success;
        });
        status != ZVI_STS_Success) {
        return status;
    }
    // The grids go into the copy in source_, so the caller's sourceGeoCoord stays unchanged. For
    // an unrotation they are ignored, since no datum shift takes place.
    if (destWkt && hasText(datumGrids)) {
        char* text = nullptr;
        if (ZVStatus status = zvWktWithNadgrids(&text, sourceGeoCoord.getWKT(), datumGrids);
            status != ZVI_STS_Success) {
            return status;
        }
        // Takes over the buffer from zvWktWithNadgrids, so it is freed on the error return below
        // as well as on success.
        std::unique_ptr<char[]> owned(text);
        if (ZVStatus status = zvStatusGuard([&] {
                source_.setWKT(text);
                return ZVI_STS_Success;
            });
            status != ZVI_STS_Success) {
            return status;
        }
    }
    if (ZVStatus status = ZVIBaseWarpFilter::initialize(source, dest, width, height, resamplerKind,
                                                        useSourceValidity, levelBias);
        status != ZVI_STS_Success) {
        return status;
    }
    if (!destWkt) {
        return ZVI_STS_Success;
    }
    // A missing metadata database is not an error; the filter then works without projection keys.
    ZVIMetadataDatabase* metadata = ZVIOverrideMetadataData::getMetadata();
    if (metadata == nullptr) {
        return ZVI_STS_Success;
    }
    // The old keys go first, so that a source key the destination does not define cannot survive
    // beside the new ones.
    if (ZVStatus status = zvMetadataRemoveProjectionKeys(*metadata); status != ZVI_STS_Success) {
        return status;
    }
    return zvWktToMetadata(dest.getWKT(), *metadata);
}

// Builds into a local and assigns it at the end, so a failure leaves *transformers as it was. On
// entry *transformers must be empty or hold an earlier result, because its contents are destroyed
// before being replaced.
ZVStatus ZVIGDALWarpFilter::createTransformers(double outputMagnification,
                                               ZVIWarpTransformers* transformers) const {
    const ZVIImageStage* source = getPreviousStage();
    if (source == nullptr || transformers == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // The source is read at a magnification that its stage offers, which may differ from the
    // output's. Each geotransform therefore gets its own magnification.
    const double sourceMagnification =
        zvSnapMagnificationToStage(outputMagnification, source, getLevelBias());
    double sourceTransform[6], destTransform[6];
    zvWarpGeoTransform(source_, sourceMagnification, sourceTransform);
    zvWarpGeoTransform(getDestGeoCoord(), outputMagnification, destTransform);
    // An empty WKT is passed as null. With both null, GDAL does no reprojection and simply chains
    // the two geotransforms, which is what an unrotation needs.
    const char* sourceWkt = hasText(source_.getWKT()) ? source_.getWKT() : nullptr;
    const char* destWkt =
        hasText(getDestGeoCoord().getWKT()) ? getDestGeoCoord().getWKT() : nullptr;
    ZVIWarpTransformers made;
    {
        // The enclosing block ends this section before destroyTransformers opens its own.
        ZVGeoSection section;
        try {
            made.exact = GDALCreateGenImgProjTransformer3(sourceWkt, sourceTransform, destWkt,
                                                          destTransform);
        } catch (...) {
            return zvStatusFromCurrentException(ZVI_STS_Warp_TransformerCreation);
        }
        if (made.exact == nullptr) {
            return zvReportGdalFailure(ZVI_STS_Warp_TransformerCreation);
        }
        made.exactFunction = GDALGenImgProjTransform;
        made.warpFunction = GDALGenImgProjTransform;
        // Without approximation warp and exact are the same pointer; destroyTransformers compares
        // them to avoid freeing it twice.
        made.warp = made.exact;
        if (errorThreshold_ > 0.0) {
            // The approximating transformer refers to the exact one without owning it, so exact
            // must outlive it and be freed separately.
            void* approx =
                GDALCreateApproxTransformer(GDALGenImgProjTransform, made.exact, errorThreshold_);
            if (approx == nullptr) {
                // The failure is reported before the cleanup, ahead of any further GDAL call.
                const ZVStatus status = zvReportGdalFailure(ZVI_STS_Warp_TransformerCreation);
                GDALDestroyGenImgProjTransformer(made.exact);
                return status;
            }
            made.warp = approx;
            made.warpFunction = GDALApproxTransform;
        }
    }
    // Source pixel positions from these transformers are valid at this magnification alone, so it
    // travels with them.
    made.sourceMagnification = sourceMagnification;
    // Only frees the GDAL objects being replaced, which always succeeds.
    (void)destroyTransformers(transformers);
    *transformers = made;
    return ZVI_STS_Success;
}

ZVStatus ZVIGDALWarpFilter::destroyTransformers(ZVIWarpTransformers* transformers) const {
    if (transformers == nullptr) {
        return ZVI_STS_Success;
    }
    if (transformers->exact != nullptr || transformers->warp != nullptr) {
        ZVGeoSection section;
        // The approximation goes before the exact transformer it refers to.
        if (transformers->warp != nullptr && transformers->warp != transformers->exact) {
            GDALDestroyApproxTransformer(transformers->warp);
        }
        if (transformers->exact != nullptr) {
            GDALDestroyGenImgProjTransformer(transformers->exact);
        }
    }
    *transformers = ZVIWarpTransformers{};
    return ZVI_STS_Success;
}

// Works on copies and on references of its own until the filter is initialised; the caller's
// stage, target and sizes are changed in the last few statements, after which nothing can return
// an error.
ZVStatus zvReprojectStage(ZVIImageStage** stage, ZVIGeoCoord* target, bool keepResolution,
                          bool snap, int32_t resamplerKind, int32_t* width, int32_t* height) {
    if (stage == nullptr || *stage == nullptr || target == nullptr || width == nullptr ||
        height == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const ZVIGeoCoord* coordinates = (*stage)->getGeoCoord();
    if (coordinates == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return zvStatusGuard([&]() -> ZVStatus {
        const ZVIGeoCoord source(*coordinates);
        ZVIGeoCoord grid(*target);
        int32_t w = 0, h = 0;
        if (ZVStatus status =
                zvComputeWarpOutputGeometry(static_cast<int32_t>((*stage)->getWidth()),
                                            static_cast<int32_t>((*stage)->getHeight()), source,
                                            nullptr, &grid, keepResolution, 1.0, snap, &w, &h);
            status != ZVI_STS_Success) {
            return status;
        }
        ZVIRef<ZVIImageStage> input = ZVIRef<ZVIImageStage>::retainedFrom(*stage);
        // The added band lets no-data pixels be told apart in the warp; a stage that already has
        // alpha is used as it is.
        if (!input->getPixelProps().hasAlphaBand()) {
            ZVIRef<ZVIAddAlphaFilter> alpha(ZVIAddAlphaFilter::create());
            if (!alpha) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
            if (ZVStatus status = alpha->initialize(input.get()); status != ZVI_STS_Success) {
                return status;
            }
            if (ZVStatus status = alpha->setAlphaMode(ZVI_ADDALPHA_NODATA_TOLERANCE);
                status != ZVI_STS_Success) {
                return status;
            }
            input.reset(alpha.detach());
        }
        ZVIRef<ZVIGDALWarpFilter> warp(ZVIGDALWarpFilter::create());
        if (!warp) {
            return zvReportStatus(ZVI_STS_OutOfMemory);
        }
        // The null datum grids match the null given to zvComputeWarpOutputGeometry above. Both
        // calls need the same grids, or the output bounds would not fit the transform that fills
        // them.
        if (ZVStatus status = warp->initialize(input.get(), source, grid, w, h, resamplerKind,
                                               ZVIGDALWarpFilter::kDefaultErrorThreshold, nullptr,
                                               true, ZVIBaseWarpFilter::kDefaultLevelBias);
            status != ZVI_STS_Success) {
            return status;
        }
        *target = std::move(grid);
        *width = w;
        *height = h;
        (*stage)->release();
        *stage = warp.detach();
        return ZVI_STS_Success;
    });
}

} // namespace Zenvarlabs
