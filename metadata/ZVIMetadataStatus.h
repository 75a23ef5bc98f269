// Status codes reported by the metadata model (records, database, typed
// access, image properties, structured and descriptive tags, the classical
// block reader). Messages are in the status-message table.
#pragma once

#include "support/ZVCoreStatus.h"

#include <cstdint>

namespace Zenvarlabs {

// Image-core range codes that only metadata access reports (the shared ones
// are in ZVCoreStatus.h).
constexpr int32_t ZVI_STS_Metadata_FormatError = 50028;
constexpr int32_t ZVI_STS_Metadata_UnexpectedValueCount = 50029;
constexpr int32_t ZVI_STS_Metadata_AOINotRectangular = 50112;

// Metadata range codes.
constexpr int32_t ZVI_STS_Metadata_InternalError = 50501;
// A metadata value type that an operation has no form for.
constexpr int32_t ZVI_STS_Metadata_UnsupportedDataType = 50502;
constexpr int32_t ZVI_STS_Metadata_TagNotFound = 50503;
constexpr int32_t ZVI_STS_Metadata_DuplicateTag = 50504;
constexpr int32_t ZVI_STS_Metadata_BadTagFormat = 50507;
constexpr int32_t ZVI_STS_Metadata_ReadFailed = 50508;
constexpr int32_t ZVI_STS_Metadata_Corrupt = 50510;
constexpr int32_t ZVI_STS_Metadata_VersionUnsupported = 50511;

// Reports a code that needs no message parameter in the thread's status
// record and returns it, so failures read `return zvMetadataFail(code);`.
int32_t zvMetadataFail(int32_t code);

} // namespace Zenvarlabs
