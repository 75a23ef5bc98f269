// Status codes of the NITF model and readers (messages in the status table).
#pragma once

#include <cstdint>

namespace Zenvarlabs::Nitf {

// Gives the NITF model and readers their own failure numbers, as int32_t constants that can be
// returned wherever a general status is. The numbers from 51201 to 51230 have gaps, such as 51208
// and 51221, so they must not be treated as a continuous range.
constexpr int32_t ZVI_STS_NITF_UnsupportedDataType = 51201;
constexpr int32_t ZVI_STS_NITF_UnsupportedColorSpace = 51202;
constexpr int32_t ZVI_STS_NITF_OpenFailed = 51203;
// Also reported when a subheader's fields run past its window, not just when the stream fails.
constexpr int32_t ZVI_STS_NITF_ReadFailed = 51204;
constexpr int32_t ZVI_STS_NITF_LutsUnsupported = 51205;
constexpr int32_t ZVI_STS_NITF_BadImageSegmentNumber = 51206;
constexpr int32_t ZVI_STS_NITF_OutOfMemory = 51207;
constexpr int32_t ZVI_STS_NITF_InvalidFile = 51210;
constexpr int32_t ZVI_STS_NITF_Encrypted = 51211;
constexpr int32_t ZVI_STS_NITF_Streaming = 51212;
constexpr int32_t ZVI_STS_NITF_Version11 = 51213;
// Result of zvNitfCreateSegmentReader for a segment that is neither raw nor JPEG.
constexpr int32_t ZVI_STS_NITF_FormatUnsupported = 51214;
constexpr int32_t ZVI_STS_NITF_BilevelUnsupported = 51215;
constexpr int32_t ZVI_STS_NITF_JpegModeUnsupported = 51216;
constexpr int32_t ZVI_STS_NITF_VqUnsupported = 51217;
constexpr int32_t ZVI_STS_NITF_LosslessJpegUnsupported = 51218;
constexpr int32_t ZVI_STS_NITF_DownsampledJpegUnsupported = 51219;
constexpr int32_t ZVI_STS_NITF_GraphicVersion = 51220;
constexpr int32_t ZVI_STS_NITF_JpegParse = 51222;
constexpr int32_t ZVI_STS_NITF_BadString = 51223;
constexpr int32_t ZVI_STS_NITF_PjustLeft = 51225;
constexpr int32_t ZVI_STS_NITF_DuplicateFailed = 51230;

} // namespace Zenvarlabs::Nitf
