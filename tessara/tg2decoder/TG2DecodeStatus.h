// Status codes of the TG2 decoder (messages in the status table).
#pragma once

#include <cstdint>

namespace Zenvarlabs {

constexpr int32_t ZVI_STS_TG2_CopyOutOfRange = 8018;
constexpr int32_t ZVI_STS_TG2_CopyBadPlane = 8019;
constexpr int32_t ZVI_STS_TG2_MissingSubblockMarker = 8021;
constexpr int32_t ZVI_STS_TG2_DecodeError = 8022;
constexpr int32_t ZVI_STS_TG2_Interrupt = 8040;
constexpr int32_t ZVI_STS_TG2_ReadError = 8101;
constexpr int32_t ZVI_STS_TG2_IOError = 8103;
constexpr int32_t ZVI_STS_TG2_NotTG2 = 8104;
constexpr int32_t ZVI_STS_TG2_BadVersion = 8105;
constexpr int32_t ZVI_STS_TG2_BadMarker = 8106;
constexpr int32_t ZVI_STS_TG2_UnknownException = 8114;
constexpr int32_t ZVI_STS_TG2_SupportTooLarge = 8117;
constexpr int32_t ZVI_STS_TG2_BlockOutsideSubband = 8119;
constexpr int32_t ZVI_STS_TG2_MemAlloc = 9014;

// Records a TG2 failure (no message parameters) and throws it; the entry
// points of the decoder catch it and return its code.
[[noreturn]] void zvTG2Throw(int32_t code);

} // namespace Zenvarlabs
