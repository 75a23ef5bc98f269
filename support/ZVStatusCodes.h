// The named status codes, apart from their messages: the status record
// (ZVStatusData.h) needs the codes, and the message formatter (ZVStatus.h)
// needs the record.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

using ZVStatus = int32_t;

// ZVI_STS_Success, ZVI_STS_OutOfMemory, ZVI_STS_J2K_NotJpeg2000, ...: one
// constant per named row of the list.
#define ZV_STATUS(code, name, text) inline constexpr ZVStatus name = code;
#define ZV_STATUS_UNNAMED(code, text)
#include "support/ZVStatusCodes.def"
#undef ZV_STATUS
#undef ZV_STATUS_UNNAMED

} // namespace Zenvarlabs
