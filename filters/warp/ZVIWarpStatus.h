// Status codes of the reprojection code: the warp filters and the output
// geometry that is computed before them.
#pragma once

#include "support/ZVStatus.h"

namespace Zenvarlabs {

constexpr ZVStatus ZVI_STS_Warp_KernelFailure = 51101;
constexpr ZVStatus ZVI_STS_Warp_UnsupportedDataType = 51103;
constexpr ZVStatus ZVI_STS_Warp_TransformerError = 51105;
constexpr ZVStatus ZVI_STS_Warp_UnsupportedResampler = 51106;
constexpr ZVStatus ZVI_STS_Warp_SourceWktNotSet = 51109;
constexpr ZVStatus ZVI_STS_Warp_DestWktNotSet = 51110;
constexpr ZVStatus ZVI_STS_Warp_ProjectionError = 51111;
constexpr ZVStatus ZVI_STS_Warp_NoOutputBounds = 51112;
constexpr ZVStatus ZVI_STS_Warp_TransformerCreation = 51113;
constexpr ZVStatus ZVI_STS_Warp_OutOfMemory = 51114;

} // namespace Zenvarlabs
