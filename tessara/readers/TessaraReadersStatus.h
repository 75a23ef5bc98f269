// Status codes of the Tessara readers (the rest of the range lives with the
// file header).
#pragma once

#include "support/ZVCoreStatus.h"
#include "tessara/container/TessaraFileHeader.h"

#include <cstdint>

namespace Zenvarlabs {

constexpr int32_t ZVI_STS_TessaraReaders_UnsupportedColorSpace = 50601;
constexpr int32_t ZVI_STS_TessaraReaders_UnsupportedDataType = 50602;
constexpr int32_t ZVI_STS_TessaraReaders_InvalidMemoryModel = 50603;
constexpr int32_t ZVI_STS_TessaraReaders_MetadataRead = 50605;
constexpr int32_t ZVI_STS_TessaraReaders_TG2InitError = 50608;
constexpr int32_t ZVI_STS_TessaraReaders_TG2Decoding = 50610;
constexpr int32_t ZVI_STS_TessaraReaders_UnknownTileFormat = 50612;
constexpr int32_t ZVI_STS_TessaraReaders_LiDARFile = 50617;

} // namespace Zenvarlabs
