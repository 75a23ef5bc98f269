/*
 * Works out, without touching pixels, how a scene at one magnification is read from a source stage
 * at another. zvPlanMultiResScene clips the scene, chooses the source magnification, derives the
 * source pixels per output pixel on each axis and from them the source rectangle and read mode.
 * ZVIMultiResAxis then answers which source pixels a given output row or column touches, using the
 * support and alignment of the resampler it was built from, so it must be rebuilt when either
 * changes.
 */
#include "filters/multires/ZVIMultiResPlan.h"

#include "core/ZVIImageStage.h"
#include "filters/resample/ZVIResampler.h"

#include <algorithm>
#include <cmath>

namespace Zenvarlabs {

namespace {

// Positions are running sums in the kernels and products here; the margin
// keeps a position that lands on a pixel boundary inside the window either
// way it rounds.
constexpr double kPositionMargin = 1e-6;

// Beyond this many source pixels per output pixel a single-resolution
// selective source is cheaper to read row by row.
constexpr double kRowByRowRatio = 16.0;

// The negated test sends NaN to low as well, and comparing as double before the cast keeps values
// beyond int32_t from overflowing.
[[nodiscard]] int32_t clampToInt(double value, int32_t low, int32_t high) {
    if (!(value >= low)) {
        return low;
    }
    return value >= high ? high : static_cast<int32_t>(value);
}

bool isUnitRatio(double ratio) {
    return std::fabs(ratio - 1.0) < 1e-12;
}

} // namespace

ZVIMultiResAxis::ZVIMultiResAxis(const ZVIResampler& resampler, double origin, double step,
                                 int32_t size)
    : origin_(origin), step_(step), supportBefore_(resampler.getSupportBefore()),
      supportAfter_(resampler.getSupportAfter()), size_(size) {
    // The centre of output pixel i lies at edge(i) + step/2, and source pixel centres lie half a
    // pixel in, which leaves (step - 1)/2. With step 2 and origin 0, output pixel 0 samples at
    // 0.5, midway between source pixels 0 and 1.
    if (resampler.isCentred()) {
        shift_ += (step - 1.0) / 2.0;
    }
    // Only the nearest kernel reads no neighbour; it rounds instead of
    // flooring.
    if (supportBefore_ == 0 && supportAfter_ == 0) {
        shift_ += 0.5;
    }
}

double ZVIMultiResAxis::base(int64_t i) const {
    return edge(i) + shift_;
}

// supportBefore_ is added, so a kernel that reaches back has a negative value here. A base of
// exactly 3.0 floors to 2 here and to 3 in lastNeeded, so the window may be a pixel wider than
// needed but not narrower.
int32_t ZVIMultiResAxis::firstNeeded(int64_t i) const {
    return clampToInt(std::floor(base(i) - kPositionMargin) + supportBefore_, 0, size_ - 1);
}

int32_t ZVIMultiResAxis::lastNeeded(int64_t i) const {
    return clampToInt(std::floor(base(i) + kPositionMargin) + supportAfter_, 0, size_ - 1);
}

// The plan is written only on success; a false return leaves it as it was.
bool zvPlanMultiResScene(const ZVIMultiResPlanInputs& inputs, const ZVIScene& scene,
                         ZVIMultiResPlan* plan) {
    const ZVIImageStage& source = *inputs.source;
    const double m = scene.getMagnification();
    if (!(m > 0.0) || !std::isfinite(m)) {
        return false;
    }
    ZVIPixelRect rect = scene.toPixelRect();
    rect.firstCol = std::max(rect.firstCol, 0);
    rect.firstRow = std::max(rect.firstRow, 0);
    rect.lastCol = std::min(rect.lastCol, inputs.width - 1);
    rect.lastRow = std::min(rect.lastRow, inputs.height - 1);
    if (rect.lastCol < rect.firstCol || rect.lastRow < rect.firstRow) {
        return false;
    }

    // One source magnification must serve both axes, so the geometric mean of the scales is used.
    // With m = 1, scales 1 and 0.25 and a source that can deliver 0.5, the ratios become 0.5 in x
    // and 2 in y.
    double sourceMagnification = m * std::sqrt(inputs.xScale * inputs.yScale);
    if (source.supportsFeature(ZVI_FEATURE_ANY_MAGNIFICATION)) {
        sourceMagnification = std::clamp(sourceMagnification, source.getMinMagnification(),
                                         source.getMaxMagnification());
    } else {
        sourceMagnification =
            zvSnapMagnificationToStage(sourceMagnification, &source, inputs.levelBias);
    }
    const double xRatio = sourceMagnification / (m * inputs.xScale);
    const double yRatio = sourceMagnification / (m * inputs.yScale);
    // A zero scale ends here, since the division above then gives infinity or NaN.
    if (!std::isfinite(xRatio) || !std::isfinite(yRatio) || !(xRatio > 0.0) || !(yRatio > 0.0)) {
        return false;
    }

    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    if (source.getDimensionsAtMagnification(sourceMagnification, &sourceWidth, &sourceHeight) !=
            ZVI_STS_Success ||
        sourceWidth <= 0 || sourceHeight <= 0) {
        return false;
    }
    // Last columns and rows are inclusive, so the far edge is taken at last + 1, rounded, and
    // stepped back by one. With ratio 2, columns 10 to 19 map to 20 to 39.
    ZVIPixelRect sourceRect;
    sourceRect.firstCol = clampToInt(std::floor(rect.firstCol * xRatio), 0, sourceWidth - 1);
    sourceRect.firstRow = clampToInt(std::floor(rect.firstRow * yRatio), 0, sourceHeight - 1);
    sourceRect.lastCol =
        clampToInt(std::floor((rect.lastCol + 1.0) * xRatio + 0.5) - 1, 0, sourceWidth - 1);
    sourceRect.lastRow =
        clampToInt(std::floor((rect.lastRow + 1.0) * yRatio + 0.5) - 1, 0, sourceHeight - 1);

    ZVIMultiResReadMode mode = ZVI_MULTIRES_MODE_STREAMING;
    const bool sameExtent =
        sourceRect.lastCol - sourceRect.firstCol == rect.lastCol - rect.firstCol &&
        sourceRect.lastRow - sourceRect.firstRow == rect.lastRow - rect.firstRow;
    // The product is the source area under one output pixel: ratios of 5 by 5 give 25 and qualify,
    // 4 by 4 give exactly 16 and do not.
    if (source.getMinMagnification() == source.getMaxMagnification() &&
        xRatio * yRatio > kRowByRowRatio && source.isSelective()) {
        mode = ZVI_MULTIRES_MODE_ROW_BY_ROW;
    } else if (sameExtent && isUnitRatio(xRatio) && isUnitRatio(yRatio)) {
        // Equal extents alone would hand out unscaled pixels for a ratio
        // slightly off 1 on a small scene.
        mode = ZVI_MULTIRES_MODE_PASS_THROUGH;
    }

    plan->mode = mode;
    plan->magnification = m;
    plan->sourceMagnification = sourceMagnification;
    plan->xRatio = xRatio;
    plan->yRatio = yRatio;
    plan->clippedRect = rect;
    plan->sourceRect = sourceRect;
    plan->sourceWidth = sourceWidth;
    plan->sourceHeight = sourceHeight;
    return true;
}

} // namespace Zenvarlabs
