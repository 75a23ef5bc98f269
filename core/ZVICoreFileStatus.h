// Core-module status codes for failed file and stream transfers.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

constexpr int32_t ZVI_STS_Core_ErrorWritingFile = 50005;
constexpr int32_t ZVI_STS_Core_ErrorReadingFile = 50006;

} // namespace Zenvarlabs
