// Status codes: every fallible operation returns one; 0 is success.
//
// Each module owns a numeric range of codes; the message of every code is in
// the status-message table. zvStatusMessage fills a message's placeholders
// ("%d", "%u", "%f", "%s", "%F") from the calling thread's status record
// (ZVStatusData.h) when the record holds the code being formatted.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

using ZVStatus = int32_t;

// Generic codes shared by every module (there is no code 2).
constexpr ZVStatus ZVI_STS_Success = 0;
constexpr ZVStatus ZVI_STS_Failure = 1;
constexpr ZVStatus ZVI_STS_BadParameter = 3;
constexpr ZVStatus ZVI_STS_BadContext = 4;
constexpr ZVStatus ZVI_STS_ThirdPartyError = 5;
constexpr ZVStatus ZVI_STS_Unreachable = 6;
constexpr ZVStatus ZVI_STS_NullPointer = 7;
constexpr ZVStatus ZVI_STS_OutOfMemory = 8;
constexpr ZVStatus ZVI_STS_NotImplemented = 9;

// Module ranges (first code of each).
constexpr ZVStatus ZVI_STS_TessaraKernel_Base = 2000;
constexpr ZVStatus ZVI_STS_Utils_Base = 3000;
constexpr ZVStatus ZVI_STS_ImageLock_Base = 4000;
constexpr ZVStatus ZVI_STS_Image_Base = 7000;
constexpr ZVStatus ZVI_STS_TG2Decode_Base = 8000;
constexpr ZVStatus ZVI_STS_TG2Encode_Base = 9000;
constexpr ZVStatus ZVI_STS_Core_Base = 50000;
constexpr ZVStatus ZVI_STS_ImageFilters_Base = 50200;
constexpr ZVStatus ZVI_STS_ImageReaders_Base = 50300;
constexpr ZVStatus ZVI_STS_ImageWriters_Base = 50400;
constexpr ZVStatus ZVI_STS_Metadata_Base = 50500;
constexpr ZVStatus ZVI_STS_TessaraReaders_Base = 50600;
constexpr ZVStatus ZVI_STS_SdkApps_Base = 50800;
constexpr ZVStatus ZVI_STS_J2K_Base = 50900;
constexpr ZVStatus ZVI_STS_ImageWarp_Base = 51100;
constexpr ZVStatus ZVI_STS_NITF_Base = 51200;
constexpr ZVStatus ZVI_STS_GeoMetadata_Base = 51300;
constexpr ZVStatus ZVI_STS_Shape_Base = 51400;
constexpr ZVStatus ZVI_STS_IO_Base = 145000;

// The plain message of a code; "unknown status" when the table has no row.
// The text is constant and never freed.
const char* zvStatusText(int32_t code);

// The message with its placeholders filled from the thread's status record,
// followed by " [code]" and, when the record names one, " (source)". The text
// lives in a per-thread buffer of kZVStatusMessageBufferSize bytes and stays
// valid until the same thread formats again; longer results are cut at a
// character boundary.
const char* zvStatusMessage(int32_t code);

constexpr int kZVStatusMessageBufferSize = 4096;

} // namespace Zenvarlabs
