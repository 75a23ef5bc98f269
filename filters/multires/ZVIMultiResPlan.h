// The geometry of one read through the multi-resolution filter: which source
// magnification serves a requested scene, how many source pixels one output
// pixel spans, which source rows and columns each output row and column
// samples, and how the read is carried out.
#pragma once

#include "core/ZVIScene.h"

#include <cstdint>

namespace Zenvarlabs {

class ZVIImageStage;
class ZVIResampler;

enum ZVIMultiResReadMode : int32_t {
    ZVI_MULTIRES_MODE_NONE = 0,
    // Two source strips held; the output streams through them.
    ZVI_MULTIRES_MODE_STREAMING = 1,
    // The source delivers the request as it is; strips go straight through.
    ZVI_MULTIRES_MODE_PASS_THROUGH = 2,
    // Only the source rows under each output row are read, one row at a time.
    ZVI_MULTIRES_MODE_ROW_BY_ROW = 3,
    // The source read fits one strip, which serves every output strip.
    ZVI_MULTIRES_MODE_ONE_STRIP = 4,
};

// Where the output pixels of one axis sample the source, in source pixels at
// the source magnification, counted from the source image's edge. Mirrors
// the resampler's own position arithmetic so that the rows and columns a
// kernel touches are known before it runs.
class ZVIMultiResAxis {
public:
    ZVIMultiResAxis() = default;
    // origin: source position of output pixel 0's leading edge; step: source
    // pixels per output pixel; size: source pixels on this axis.
    ZVIMultiResAxis(const ZVIResampler& resampler, double origin, double step, int32_t size);

    double getOrigin() const { return origin_; }
    double getStep() const { return step_; }
    // Source position of output pixel i's leading edge.
    double edge(int64_t i) const { return origin_ + double(i) * step_; }
    // The first and last source pixel the kernel reads for output pixel i,
    // limited to the image (the kernel replicates the edge beyond it).
    [[nodiscard]] int32_t firstNeeded(int64_t i) const;
    [[nodiscard]] int32_t lastNeeded(int64_t i) const;

private:
    double base(int64_t i) const;

    double origin_ = 0.0;
    double step_ = 1.0;
    // Added to the edge before the floor: pixel-centre alignment and the
    // nearest kernel's rounding.
    double shift_ = 0.0;
    int32_t supportBefore_ = 0;
    int32_t supportAfter_ = 0;
    int32_t size_ = 0;
};

// The plan of a scene: the requested scene clipped to the filter's image, the
// source magnification and ratios, the matching source rectangle and the
// read mode.
struct ZVIMultiResPlan {
    ZVIMultiResReadMode mode = ZVI_MULTIRES_MODE_NONE;
    double magnification = 1.0;
    double sourceMagnification = 1.0;
    // Source pixels per output pixel.
    double xRatio = 1.0;
    double yRatio = 1.0;
    // At the requested magnification, inside the filter's image.
    ZVIPixelRect clippedRect;
    // At the source magnification, inside the source image.
    ZVIPixelRect sourceRect;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;

    ZVIScene sourceScene() const { return ZVIScene(sourceRect, sourceMagnification); }
    bool isPassThroughAtFullResolution() const {
        return mode == ZVI_MULTIRES_MODE_PASS_THROUGH && sourceMagnification == 1.0;
    }
};

// Inputs of planning that belong to the filter rather than the scene.
struct ZVIMultiResPlanInputs {
    const ZVIImageStage* source = nullptr;
    // The filter's own dimensions at the scene's magnification.
    int32_t width = 0;
    int32_t height = 0;
    double xScale = 1.0;
    double yScale = 1.0;
    double levelBias = 0.0;
};

// False when the scene leaves nothing of the image or the source cannot give
// its dimensions at the chosen magnification.
bool zvPlanMultiResScene(const ZVIMultiResPlanInputs& inputs, const ZVIScene& scene,
                         ZVIMultiResPlan* plan);

} // namespace Zenvarlabs
