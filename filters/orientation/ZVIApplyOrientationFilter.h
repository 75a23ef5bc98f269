// Presents an image the way its TIFF or Exif orientation tag (1-8) asks:
// mirrored, turned upside down or by a quarter, so that every later stage
// sees it the right way up. Pixel properties, metadata and coordinates come
// from the source unchanged; the "exif" blob it hands out says orientation 1
// (and has its pixel dimensions swapped after a transpose).
//
//     ZVIImageStage* stage = reader;           // the caller's reference
//     zvApplyOrientation(&stage, 6);           // stage is now the filter
//
// Each strip is one complete read of the matching source scene: without a
// transpose straight into the caller's buffer, mirrored in place; with one
// through a buffer of its own (a transposed image reads as a single strip).
#pragma once

#include "core/ZVIImageFilter.h"
#include "core/ZVIPropertyMixins.h"

#include <cstdint>

namespace Zenvarlabs {

using ZVIApplyOrientationFilterProperties =
    ZVIOverrideStripHeight<ZVIOverrideDimensions<ZVIImageFilter>>;

class ZVIApplyOrientationFilter : public ZVIApplyOrientationFilterProperties {
public:
    // A filter with every flag off (count 1); null when out of memory.
    static ZVIApplyOrientationFilter* create();

    // 1 for orientation 1 (nothing to apply), 3 outside 1-8.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source, uint16_t orientation);

    bool mirrorsColumns() const { return mirrorColumns_; }
    bool mirrorsRows() const { return mirrorRows_; }
    bool transposes() const { return transpose_; }

    // The scene of this image as a scene of the source.
    [[nodiscard]] ZVStatus mapToSource(const ZVIScene& scene, ZVIScene* out) const;

    // --- Slots ---
    [[nodiscard]] ZVStatus getDimensionsAtMagnification(double magnification, int32_t* width,
                                                        int32_t* height) const override;
    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;
    [[nodiscard]] ZVStatus getMetadataStream(const char* name,
                                             ZVIOStreamInf** stream) const override;
    int64_t getSceneSizeKB(const ZVIScene& scene) const override;
    bool mapSceneToSource(const ZVIScene& scene, ZVIScene* out) const override;

protected:
    ZVIApplyOrientationFilter() = default;
    ~ZVIApplyOrientationFilter() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    bool mirrorColumns_ = false;
    bool mirrorRows_ = false;
    bool transpose_ = false;
};

// For 2-8: *stage becomes an orientation filter over it (the caller's
// reference passes to the filter). Any other value leaves *stage and returns
// 0. On failure *stage is unchanged.
[[nodiscard]] ZVStatus zvApplyOrientation(ZVIImageStage** stage, int32_t orientation);
// The Orientation tag of the stage's "exif" blob (none: -1) through
// zvApplyOrientation.
[[nodiscard]] ZVStatus zvApplyExifOrientation(ZVIImageStage** stage);

// Reverses each of rowCount rows of rowLength samples of sampleBytes bytes,
// rows rowStride samples apart.
void zvMirrorRowsInPlace(void* block, uint32_t sampleBytes, uint32_t rowLength, uint32_t rowCount,
                         uint32_t rowStride);
// The transpose of a packed block of `width` rows of `height` samples:
// target row i (rows targetStride samples apart) := source elements i,
// i + height, i + 2 x height, ... (width of them).
void zvTransposeCopy(void* target, const void* source, uint32_t sampleBytes, uint32_t width,
                     uint32_t height, uint32_t targetStride);

} // namespace Zenvarlabs
