// Row resampling: fills destination rows whose pixels lie a fixed step apart
// in source-pixel units, from a source held in one or two band-planar
// buffers, with nearest, bilinear or bicubic kernels. The base keeps the row
// table (pointers into the caller's buffers, edge rows replicated) and the
// row loop; each kernel only turns table rows into one destination row.
#pragma once

#include "core/ZVIDataTypes.h"
#include "core/ZVIImage.h"
#include "core/ZVIRStarTree.h"
#include "core/ZVIScene.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatus.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zenvarlabs {

enum ZVIResamplerKind : int32_t {
    ZVI_RESAMPLER_NEAREST_NEIGHBOR = 1,
    ZVI_RESAMPLER_BILINEAR = 2,
    ZVI_RESAMPLER_BICUBIC = 3,
};

class ZVIResampler {
public:
    ZVIResampler(int32_t supportBefore, int32_t supportAfter, bool roundPosition, bool centred);
    virtual ~ZVIResampler();
    ZVIResampler(const ZVIResampler&) = delete;
    ZVIResampler& operator=(const ZVIResampler&) = delete;

    // Stores the geometry and allocates the row table; throws
    // ZVUtilException (8) when it cannot be allocated.
    virtual void beginResample(const ZVIPixelRect& destRect, const ZVIPixelRect& sourceRect,
                               double xStart, double yStart, double xStep, double yStep);
    // One destination row of destination-width samples from the table rows
    // around sourceRow (a row number counted from the source rectangle's
    // first row), rowFraction below it.
    virtual void resampleRow(void* destRow, int32_t sourceRow, double rowFraction) = 0;
    virtual void endResample(const ZVIPixelRect& destRect, const ZVIPixelRect& sourceRect);

    // Every band of the source into the same band of the destination, inside
    // the destination rectangle.
    void resample(ZVISceneBuffer& dest, const ZVIPixelRect& destRect, const ZVISceneBuffer& source,
                  const ZVIPixelRect& sourceRect, double xStart, double yStart, double xStep,
                  double yStep);
    // The same with the source rows held by two buffers of equal width, the
    // second's rows following the first's.
    void resampleSplit(ZVISceneBuffer& dest, const ZVIPixelRect& destRect,
                       const ZVISceneBuffer& first, const ZVISceneBuffer& second,
                       const ZVIPixelRect& sourceRect, double xStart, double yStart, double xStep,
                       double yStep);
    // The whole source buffer mapped onto the destination rectangle.
    void resampleBounds(ZVISceneBuffer& dest, const ZVIPixelRect& destRect,
                        const ZVISceneBuffer& source, const ZVIGeoRect& sourceBounds);

    // The source scene a destination scene reads, kernel support included.
    ZVIScene getSourceScene(const ZVIScene& scene) const;
    // The same clipped to the image's dimensions at the scene's magnification.
    [[nodiscard]] ZVStatus getClippedSourceScene(ZVIImage* image, const ZVIScene& scene,
                                                 ZVIScene* sourceScene) const;
    static ZVIPixelRect getRelativePixelRect(const ZVIScene& a, const ZVIScene& b);
    static ZVIGeoRect getRelativeBounds(const ZVIScene& a, const ZVIScene& b);

    // The value an integer kernel writes where its arithmetic yields no
    // number (float kernels write NaN there); 0 unless set.
    void setNoDataValue(double value) { noDataValue_ = value; }

    [[nodiscard]] int32_t getSupportBefore() const { return supportBefore_; }
    [[nodiscard]] int32_t getSupportAfter() const { return supportAfter_; }
    bool isCentred() const { return centred_; }

protected:
    // The table row of a row number; numbers outside the table take its
    // nearest end.
    const uint8_t* tableRow(int64_t row) const;
    // Source x of the first destination column.
    double firstX() const { return centred_ ? xStart_ + (xStep_ - 1.0) / 2.0 : xStart_; }
    // A column position limited to the source columns (NaN gives 0).
    [[nodiscard]] int32_t clampColumn(double column) const {
        return !(column >= 0.0)               ? 0
               : column >= sourceWidth_ - 1.0 ? sourceWidth_ - 1
                                              : static_cast<int32_t>(column);
    }

    int32_t destWidth_ = 0;
    int32_t sourceWidth_ = 0;
    double xStart_ = 0.0;
    double xStep_ = 1.0;
    double noDataValue_ = 0.0;

private:
    // Points the table at the rows of one band, held by one or two buffers.
    void fillTable(uint16_t band, const ZVISceneBuffer& first, const ZVISceneBuffer* second,
                   const ZVIPixelRect& sourceRect);
    void runRows(ZVISceneBuffer& dest, const ZVIPixelRect& destRect, const ZVISceneBuffer& first,
                 const ZVISceneBuffer* second, const ZVIPixelRect& sourceRect, double xStart,
                 double yStart, double xStep, double yStep);

    const int32_t supportBefore_;
    const int32_t supportAfter_;
    const bool roundPosition_;
    const bool centred_;
    std::unique_ptr<const uint8_t*[]> rowTable_;
    std::size_t tableSize_ = 0;
    int64_t firstTableRow_ = 0;
    int32_t sourceRows_ = 0;
};

// A new kernel for the data type (1-8); null for an unknown kind or data
// type, or when it cannot be allocated.
ZVIResampler* zvCreateResampler(ZVIDataType dataType, int32_t kind, bool centred);

} // namespace Zenvarlabs
