// A filter that lays a second image, the watermark, over its input at one of
// nine reference positions (ZVIImagePosition), a margin away from the edges
// it is aligned to. Each strip is read from the input and then overwritten by
// the watermark's pixels where the watermark covers it; watermark pixels that
// hold no data (its no-data value, transparent alpha, outside its mask) leave
// the input visible.
//
//     ZVIRef<ZVIWatermarkFilter> filter(ZVIWatermarkFilter::create());
//     filter->initialize(input, watermark, ZVI_POSITION_LOWER_RIGHT, 0);
//     ... read filter like the input ...
//
// The filter presents the input's size, pixel properties and coordinates.
#pragma once

#include "core/ZVIImageFilter.h"
#include "core/ZVIRef.h"
#include "filters/embed/ZVIEmbeddedImage.h"
#include "support/ZVStatus.h"

#include <cstdint>

namespace Zenvarlabs {

class ZVIWatermarkFilter : public ZVIImageFilter {
public:
    // A filter without a watermark (count 1); null when out of memory.
    static ZVIWatermarkFilter* create();

    // Retains the input and the watermark. The two must have the same pixel
    // properties (50018, 50017, 50016); the watermark plus the margin must fit
    // the input (50208); the position must be 1 .. 9 (50203). On failure the
    // caller releases the filter.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* input, ZVIImageStage* watermark,
                                      int32_t position, uint32_t margin);

    // The full-resolution column and row of the watermark's upper-left pixel
    // on the input for an image of width x height, a watermark of wmWidth x
    // wmHeight and a margin that fits; false for a position outside 1 .. 9.
    static bool placeWatermark(int32_t position, uint32_t width, uint32_t height, uint32_t wmWidth,
                               uint32_t wmHeight, uint32_t margin, uint32_t* x, uint32_t* y);

    // The input's flags with WATERMARKED added.
    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;

protected:
    ZVIWatermarkFilter() = default;
    ~ZVIWatermarkFilter() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    // The watermark on a canvas of the input's size, without background fill.
    ZVIRef<ZVIEmbeddedImage> layer_;
};

} // namespace Zenvarlabs
