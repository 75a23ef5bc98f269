// Filters that present a source stage in another georeferenced grid: another
// coordinate system (reprojection) or the same one without rotation or flip
// (unrotation). The base holds the output grid, maps every output strip back
// to the window of source pixels under it, reads that window at the source
// magnification the biased power-of-two rule picks, and hands it to GDAL's
// warp kernel. Subclasses supply the coordinate transformers.
//
// Transformers are made once per output magnification (the first read at a
// magnification makes them, later reads reuse them) and live until the
// magnification changes or the filter goes. Queries that need a plan
// (modifications, scene size, source scene) use short-lived ones of their own.
//
// A strip is warped in bands of rows, each a task of the process's oneTBB
// pool, so the thread count the program sets (-j) is the filter's too. Each
// band that runs at the same time as another warps with its own copy of the
// kernel's transformer; the bands do not depend on how many run at once, so
// the output is the same whatever the thread count. A band's failure reaches
// the reading thread with its whole status.
#pragma once

#include "core/ZVIGeoCoord.h"
#include "core/ZVIImageFilter.h"
#include "core/ZVIPropertyMixins.h"
#include "support/ZVStatus.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zenvarlabs {

// The resampling a warp filter asks the kernel for (the values of
// ZVIResamplerKind).
enum ZVIWarpResampler : int32_t {
    ZVI_WARP_NEAREST = 1,
    ZVI_WARP_BILINEAR = 2,
    ZVI_WARP_CUBIC = 3,
};

// GDAL's transformer signature: points from source to destination pixels,
// or back with dstToSrc, success flags per point.
using ZVIWarpTransformFunc = int (*)(void* arg, int dstToSrc, int count, double* x, double* y,
                                     double* z, int* success);

// The transformers of one output magnification.
struct ZVIWarpTransformers {
    // Exact: points of strip outlines and areas of interest.
    ZVIWarpTransformFunc exactFunction = nullptr;
    void* exact = nullptr;
    // What the kernel uses: an approximation of the exact one, or it.
    ZVIWarpTransformFunc warpFunction = nullptr;
    void* warp = nullptr;
    // The magnification the source is read at for these transformers.
    double sourceMagnification = 0.0;
};

class ZVIWarpTransformerPool;

using ZVIBaseWarpFilterProperties = ZVIOverrideMetadata<ZVIOverrideGeoCoord<
    ZVIOverrideDimensions<ZVIOverridePixelProps<ZVIOverrideStripHeight<ZVIImageFilter>>>>>;

class ZVIBaseWarpFilter : public ZVIBaseWarpFilterProperties {
public:
    static constexpr double kDefaultLevelBias = 0.4150374992788438;

    // The output grid (dest at full resolution, with its WKT) of width x
    // height; properties, background pixel and metadata from the source, the
    // no-data pixel from the source or every band at its type minimum. Areas
    // of interest are carried into output pixels; rational-polynomial
    // records of the source are dropped. 51306 without GDAL data.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source, const ZVIGeoCoord& dest, int32_t width,
                                      int32_t height, int32_t resamplerKind, bool useSourceValidity,
                                      double levelBias);

    // Rows of a strip warped by one task.
    static constexpr uint32_t kRowsPerBand = 8;

    [[nodiscard]] int32_t getResamplerKind() const { return resamplerKind_; }
    bool getUseSourceValidity() const { return useSourceValidity_; }
    double getLevelBias() const { return levelBias_; }
    const ZVIGeoCoord& getDestGeoCoord() const { return dest_; }
    // How many transformer sets this filter made, plans for queries included.
    int64_t getTransformerCreations() const { return creations_; }
    // Copies of the kernel's transformer made for bands that ran at the same
    // time as others, at the current magnification.
    std::size_t getTransformerCopies() const;
    // The source magnification of the cached transformers (0 before a read).
    double getSourceMagnification() const { return cached_.sourceMagnification; }

    // The source window under an output strip at the cached transformers'
    // source magnification: the outline sampled every 512 output pixels (at
    // least 3 steps per edge), taken to source pixels, widened by the
    // kernel's reach (0, 1, 2 pixels) and clamped to the source; the extra
    // sizes are that widening, less what the clamp cut. 51105 when no
    // outline point transforms, 51106 for an unknown resampler.
    struct SourceWindow {
        ZVIPixelRect rect;
        double extraX = 0.0;
        double extraY = 0.0;
        double magnification = 1.0;
    };
    [[nodiscard]] ZVStatus computeSourceWindow(const ZVIWarpTransformers& transformers,
                                               const ZVIScene& strip, SourceWindow* window) const;

    // --- Stage slots ---
    [[nodiscard]] ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                                        int32_t* height) const override;
    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;
    int64_t getSceneSizeKB(const ZVIScene& scene) const override;
    bool mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const override;
    bool supportsFeature(int32_t feature) const override;
    ZVIMaskSource* getMaskSource() const override { return nullptr; }

protected:
    ZVIBaseWarpFilter();
    ~ZVIBaseWarpFilter() override;

    // Makes the transformers for an output magnification, with the source
    // magnification they read at.
    [[nodiscard]] virtual ZVStatus createTransformers(double outputMagnification,
                                                      ZVIWarpTransformers* transformers) const = 0;
    // Destroys what createTransformers made and clears the slots.
    [[nodiscard]] virtual ZVStatus destroyTransformers(ZVIWarpTransformers* transformers) const = 0;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

    // Subclasses call this from their destructor: the slots are theirs.
    void releaseCachedTransformers();

private:
    // The source scene under a scene, with transformers made for the query.
    bool planSourceScene(const ZVIScene& scene, ZVIScene* source) const;
    [[nodiscard]] ZVStatus transformAreasOfInterest();
    [[nodiscard]] ZVStatus removeModelRecords();
    [[nodiscard]] ZVStatus warpStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene);
    [[nodiscard]] ZVStatus measureScale(const ZVIScene& scene);

    ZVIGeoCoord dest_;
    int32_t resamplerKind_ = ZVI_WARP_NEAREST;
    bool useSourceValidity_ = true;
    double levelBias_ = kDefaultLevelBias;
    ZVIWarpTransformers cached_;
    // cached_.warp and its copies, lent to the bands.
    std::unique_ptr<ZVIWarpTransformerPool> pool_;
    // Output magnification of the cached transformers (0: none).
    double transformerMagnification_ = 0.0;
    // Destination pixels per source pixel over the whole read scene, given
    // to the kernel so that every strip resamples alike (a strip's own
    // window would make the kernel see a different scale in each strip).
    double scaleX_ = 1.0;
    double scaleY_ = 1.0;
    mutable int64_t creations_ = 0;
};

} // namespace Zenvarlabs
