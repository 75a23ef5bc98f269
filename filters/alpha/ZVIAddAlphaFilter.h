// A filter that gives an image without an alpha band one. The filter's
// pixel properties are its source's plus a last, non-premultiplied alpha band
// of the same data type; each strip's alpha comes from one of eleven modes:
// constant opaque or transparent, the source's mask source, a comparison with
// the source's no-data or background pixel (exact, within a tolerance, or by
// a 3 x 3 edge test cleaned by an opening and a closing), or a test ramp.
//
//     ZVIRef<ZVIAddAlphaFilter> alpha(ZVIAddAlphaFilter::create());
//     alpha->initialize(stage);
//     alpha->setAlphaMode(ZVI_ADDALPHA_NODATA_TOLERANCE);
//     ... read alpha with props that carry the alpha band ...
//
// A read without an alpha band in its properties, or of a source that already
// has one, passes straight through to the source. Colour bands go straight
// into the caller's planes; the alpha band is written in place.
#pragma once

#include "core/ZVIImageFilter.h"
#include "core/ZVIMaskSource.h"
#include "core/ZVIPixel.h"
#include "core/ZVIPropertyMixins.h"
#include "core/ZVIRef.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

enum ZVIAddAlphaMode : int32_t {
    ZVI_ADDALPHA_OPAQUE = 1,
    ZVI_ADDALPHA_TRANSPARENT = 2,
    ZVI_ADDALPHA_NODATA = 3,
    ZVI_ADDALPHA_BACKGROUND = 4,
    ZVI_ADDALPHA_MASK = 5,
    ZVI_ADDALPHA_MASK_FILL = 6,
    ZVI_ADDALPHA_NODATA_EDGES = 7,
    ZVI_ADDALPHA_BACKGROUND_EDGES = 8,
    ZVI_ADDALPHA_NODATA_TOLERANCE = 9,
    ZVI_ADDALPHA_BACKGROUND_TOLERANCE = 10,
    ZVI_ADDALPHA_RAMP = 11,
};

// True for the modes that compare pixels with a reference pixel (3, 4, 7-10).
bool zvIsComparingAlphaMode(int32_t mode);

// A copy of the pixel with an alpha band added when it has none: colour
// space + 0x10000, band index = the old band count, colour alpha, the
// pixel's data type (its last band's when the bands differ), value 0.
// Throws ZVUtilException (8) when out of memory.
ZVIPixel zvAddAlphaBand(const ZVIPixel& pixel);

class ZVIAlphaStripCache;

using ZVIAddAlphaFilterProperties = ZVIOverridePixelProps<ZVIImageFilter>;

class ZVIAddAlphaFilter : public ZVIAddAlphaFilterProperties {
public:
    static constexpr double kDefaultTolerance = 3.0;

    using StripCache = ZVIAlphaStripCache;

    // Mode 1, no mask source, tolerance 3 (count 1); null when out of memory.
    static ZVIAddAlphaFilter* create();

    // Takes the source's properties with an alpha band added (background and
    // no-data pixels get alpha 0), retains its mask source, then mode 1.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source);
    // 1 for a mode outside 1 .. 11 (the field keeps it and a later read with
    // alpha fails with 1). A mode whose prerequisite is missing (no-data
    // pixel, background pixel, mask source) becomes mode 1.
    [[nodiscard]] ZVStatus setAlphaMode(int32_t mode);
    [[nodiscard]] int32_t getAlphaMode() const { return mode_; }
    // The tolerance of modes 9 and 10 and of the edge test.
    [[nodiscard]] ZVStatus setTolerance(double tolerance);
    double getTolerance() const { return tolerance_; }
    [[nodiscard]] ZVStatus setMaskSource(ZVIMaskSource* maskSource);
    // The pixel the alpha is compared with or filled from; null before a mode.
    const ZVIPixel* getReferencePixel() const { return reference_.get(); }
    bool isEdgeTestOn() const { return edges_; }

    // The comparing computation of one strip: the source's bands into the
    // buffer's colour planes (bands it lacks into a scratch buffer), then the
    // alpha band from the comparison. 4 outside the comparing modes or
    // without an alpha band in the buffer.
    [[nodiscard]] ZVStatus computeAlphaByReference(ZVISceneBuffer& buffer,
                                                   const ZVIScene& stripScene);

    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;
    ZVIMaskSource* getMaskSource() const override;

protected:
    ZVIAddAlphaFilter();
    ~ZVIAddAlphaFilter() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    bool sourceHasAlpha() const;
    [[nodiscard]] ZVStatus referenceAtTypeLimit(bool maximum);
    [[nodiscard]] ZVStatus fillAlphaBand(ZVISceneBuffer& buffer, const ZVIScene& stripScene);

    int32_t mode_ = ZVI_ADDALPHA_OPAQUE;
    ZVIRef<ZVIMaskSource> maskSource_;
    std::unique_ptr<ZVIPixel> reference_;
    bool edges_ = false;
    double tolerance_ = kDefaultTolerance;
    std::unique_ptr<StripCache> cache_;
    // Whether the read in progress began a read of the source.
    bool sourceReading_ = false;
};

// Replaces *stage by an add-alpha filter over it in the given mode when the
// wanted properties have an alpha band and the stage's have none; the
// caller's reference passes to the filter. Otherwise 0 and nothing changes.
// 8 when the filter cannot be made; an initialisation or mode failure leaves
// the stage as it was.
[[nodiscard]] ZVStatus zvAddAlphaForPixelProps(ZVIImageStage** stage, const ZVIPixel& wanted,
                                               int32_t mode);

// ---- The per-type comparisons (one instance per data type) ----------------

// view: the n source bands and an alpha band last (n + 1 bands of one data
// type). The alpha of each of the cols x rows pixels is `transparent` when
// every band lies within reference +- tolerance (clamped to the type's range;
// integer types truncate the tolerance, float types always compare exactly,
// a NaN never matches), else `opaque`. Nothing happens unless the view has
// exactly one band more than the reference pixel. 50201 for another type.
[[nodiscard]] ZVStatus zvAlphaFromReference(ZVISceneBuffer& view, uint32_t cols, uint32_t rows,
                                            double transparent, double opaque, double tolerance,
                                            const ZVIPixel& reference);

// The 3 x 3 edge test over a cache buffer that holds the strip with one more
// column on each side and one more row above and below (cacheRows rows of it
// are used), then an opening and a closing of the mask; the top-left
// view-sized part goes into the view's alpha band. Nothing happens unless
// the cache has as many bands as the view has colour bands.
[[nodiscard]] ZVStatus zvAlphaFromReferenceEdges(ZVISceneBuffer& view, const ZVISceneBuffer& cache,
                                                 uint32_t cacheRows, double transparent,
                                                 double opaque, double tolerance,
                                                 const ZVIPixel& reference);

// 3 x 3 minimum and maximum filters of single-band buffers of one type,
// clipped at the edges; dest must be at least cols x rows.
[[nodiscard]] ZVStatus zvErode3x3(const ZVISceneBuffer& source, ZVISceneBuffer& dest, uint32_t cols,
                                  uint32_t rows);
[[nodiscard]] ZVStatus zvDilate3x3(const ZVISceneBuffer& source, ZVISceneBuffer& dest,
                                   uint32_t cols, uint32_t rows);

} // namespace Zenvarlabs
