// Image-core range codes (50000-50199) that several layers report: the value
// types, the read protocol, writers, metadata access and the readers. Codes
// only one stage kind reports stay in that stage's header.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

constexpr int32_t ZVI_STS_Core_UnsupportedDataType = 50001;
constexpr int32_t ZVI_STS_Core_InvalidArgument = 50003;
constexpr int32_t ZVI_STS_Core_AllocationFailed = 50008;
constexpr int32_t ZVI_STS_Core_InvalidScene = 50013;
constexpr int32_t ZVI_STS_Core_DataTypeMismatch = 50021;
// Fewer bands than the colour space has.
constexpr int32_t ZVI_STS_Core_ColorSpaceBandsMismatch = 50022;

} // namespace Zenvarlabs
