// Status codes the coefficient path returns ("tessara kernel" range).
#pragma once

#include <cstdint>

namespace Zenvarlabs {

constexpr int32_t ZVI_STS_TG3Decoder_BadArgument = 2009;
constexpr int32_t ZVI_STS_TG3Decoder_OutOfMemory = 2012;
constexpr int32_t ZVI_STS_TG3Decoder_IntegerOverflow = 2020;

} // namespace Zenvarlabs
