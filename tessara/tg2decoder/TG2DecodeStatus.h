// Status codes of the TG2 decoder (messages in the status table).
#pragma once

#include <cstdint>

namespace Zenvarlabs {

// Inconsistencies of the subband tree and its sample planes ("tg2d internal
// error" in the table): a wrong band, rectangle or level for a node, trees of
// different shapes or band counts combined, planes that do not fit.
constexpr int32_t ZVI_STS_TG2_BadBand = 8001;
constexpr int32_t ZVI_STS_TG2_BadSubbandRect = 8008;
constexpr int32_t ZVI_STS_TG2_BadLevel = 8009;
constexpr int32_t ZVI_STS_TG2_MergeShape = 8011;
constexpr int32_t ZVI_STS_TG2_IntersectBands = 8012;
constexpr int32_t ZVI_STS_TG2_IntersectShape = 8013;
constexpr int32_t ZVI_STS_TG2_OverlapRows = 8014;
constexpr int32_t ZVI_STS_TG2_RemainderBands = 8015;
constexpr int32_t ZVI_STS_TG2_RemainderShape = 8016;
constexpr int32_t ZVI_STS_TG2_BadPlane = 8017;
constexpr int32_t ZVI_STS_TG2_CopyOutOfRange = 8018;
constexpr int32_t ZVI_STS_TG2_CopyBadPlane = 8019;
constexpr int32_t ZVI_STS_TG2_MissingSubblockMarker = 8021;
constexpr int32_t ZVI_STS_TG2_DecodeError = 8022;
constexpr int32_t ZVI_STS_TG2_MergeOutside = 8023;
constexpr int32_t ZVI_STS_TG2_LowColumns = 8024;
constexpr int32_t ZVI_STS_TG2_LowStride = 8025;
constexpr int32_t ZVI_STS_TG2_HighColumns = 8026;
constexpr int32_t ZVI_STS_TG2_HighStride = 8027;
constexpr int32_t ZVI_STS_TG2_SynthesisSize = 8028;
constexpr int32_t ZVI_STS_TG2_Interrupt = 8040;
constexpr int32_t ZVI_STS_TG2_ReadError = 8101;
constexpr int32_t ZVI_STS_TG2_IOError = 8103;
constexpr int32_t ZVI_STS_TG2_NotTG2 = 8104;
constexpr int32_t ZVI_STS_TG2_BadVersion = 8105;
constexpr int32_t ZVI_STS_TG2_BadMarker = 8106;
constexpr int32_t ZVI_STS_TG2_UnknownException = 8114;
constexpr int32_t ZVI_STS_TG2_SupportTooLarge = 8117;
constexpr int32_t ZVI_STS_TG2_BadColorConversion = 8118;
constexpr int32_t ZVI_STS_TG2_BlockOutsideSubband = 8119;
constexpr int32_t ZVI_STS_TG2_MemAlloc = 9014;

// Records a TG2 failure (no message parameters) and throws it; the entry
// points of the decoder catch it and return its code.
[[noreturn]] void zvTG2Throw(int32_t code);

} // namespace Zenvarlabs
