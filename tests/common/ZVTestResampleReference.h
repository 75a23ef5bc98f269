// A plain whole-image resampler to compare the resampling filters against:
// every output sample computed on its own from the source level, by the
// kernel's formula. It runs with the shared helpers, optimised, since it
// visits every sample of images the filters resample in strips.
#pragma once

#include "core/ZVISceneBuffer.h"

#include <cstdint>

namespace Zenvarlabs {

// Compares `output`, the scene of upper-left (sceneX, sceneY) at `xRatio` x
// `yRatio` source samples an output sample, with the reference resampling of
// `level` by the kernel `kind` (ZVI_RESAMPLER_...), for every sample; adds a
// test failure for each of the first five that differ. Nearest accepts
// either neighbour of a position that lies on a pixel boundary; the
// interpolating kernels allow one unit (integers) or a rounding error
// (floats), since positions are running sums in the kernels.
void zvTestExpectResampledLike(const ZVISceneBuffer& output, const ZVISceneBuffer& level,
                               int32_t kind, double sceneX, double sceneY, double xRatio,
                               double yRatio);

} // namespace Zenvarlabs
