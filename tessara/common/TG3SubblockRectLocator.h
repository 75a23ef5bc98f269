// Which subblocks a scene touches over a range of levels: for every subband
// the rectangle of coefficients whose 5/3 synthesis support reaches the
// scene, and per subblock whether (and how much of) it lies in that
// rectangle.
#pragma once

#include "core/ZVIScene.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zenvarlabs {

class TG3ImageInfo;

class TG3SubblockLocator {
public:
    // The whole image from level 0 to the image's number of levels. The image
    // info must outlive the locator.
    explicit TG3SubblockLocator(const TG3ImageInfo& info);
    virtual ~TG3SubblockLocator() = default;
    TG3SubblockLocator(const TG3SubblockLocator&) = delete;
    TG3SubblockLocator& operator=(const TG3SubblockLocator&) = delete;

    virtual bool intersects(int subband, int64_t subblock) const = 0;
    virtual bool intersectsPartly(int subband, int64_t subblock) const = 0;
    virtual float coverage(int subband, int64_t subblock) const = 0;
    virtual bool isExcluded(int subband, int64_t subblock) const = 0;
    // Copies rows firstRow .. lastRow, columns firstCol .. lastCol of each
    // band's source plane into its destination plane; both are laid out with
    // the subblock's width as row stride.
    virtual void copyWindow(int subband, int64_t subblock, int32_t* const* destination,
                            const int32_t* const* source, int32_t firstCol, int32_t lastCol,
                            int32_t firstRow, int32_t lastRow, int bandCount) const = 0;

protected:
    const TG3ImageInfo& info_;
    ZVIPixelRect scene_;
    uint8_t firstLevel_ = 0;
    uint8_t lastLevel_ = 0;
};

class TG3SubblockRectLocator final : public TG3SubblockLocator {
public:
    explicit TG3SubblockRectLocator(const TG3ImageInfo& info);

    // The scene (relative to the image, at the first level) and the levels it
    // spans. 2009 for a negative origin, a scene beyond the image, or levels
    // beyond the image's; 2020 when the image's placement cannot be scaled;
    // 2012 when the rectangles cannot be allocated.
    [[nodiscard]] int32_t setScene(const ZVIPixelRect& scene, uint8_t firstLevel,
                                   uint8_t lastLevel);

    // The coefficient rectangle of a subband; empty (0, 1, -1, 0) before
    // setScene.
    const ZVIPixelRect& getSubbandRect(int subband) const { return rects_[subband]; }

    bool intersects(int subband, int64_t subblock) const override;
    bool intersectsPartly(int subband, int64_t subblock) const override;
    float coverage(int subband, int64_t subblock) const override;
    bool isExcluded(int subband, int64_t subblock) const override;
    void copyWindow(int subband, int64_t subblock, int32_t* const* destination,
                    const int32_t* const* source, int32_t firstCol, int32_t lastCol,
                    int32_t firstRow, int32_t lastRow, int bandCount) const override;

private:
    bool passesLevelFilter(int subband) const;
    // The overlap of the subblock with its subband's rectangle (empty when
    // filtered out or disjoint) and the subblock's own rectangle.
    bool overlap(int subband, int64_t subblock, ZVIPixelRect* block, ZVIPixelRect* common) const;

    std::vector<ZVIPixelRect> rects_;
};

} // namespace Zenvarlabs
