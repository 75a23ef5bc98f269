// The fixed part of a TG2 file: magic, version, geometry, the subband offset
// table and the optional metadata and support records after it.
#pragma once

#include "core/ZVIScene.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

class ZVIOStreamInf;

// Deepest decomposition accepted: every level shift stays inside an int32.
constexpr uint32_t kTG2MaxLevels = 30;

struct TG2FileHeader {
    uint8_t version[3] = {};
    uint32_t bands = 0;
    uint32_t levels = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> subbandOffsets; // 3 x levels + 1; 0 = absent
    uint32_t metadataOffset = 0;          // 0 = none
    bool hasSupport = false;
    ZVIPixelRect support; // the whole image without a support record
    int32_t levelOffset = 0;
};

// Reads the header at the stream's current position. 0; 8101 short read, a
// width or height that is not positive, more than kTG2MaxLevels levels or an
// offset table longer than the stream; 8103 when the stream has no size;
// 8104 wrong magic; 8105 unsupported version.
[[nodiscard]] int32_t tg2ReadFileHeader(ZVIOStreamInf* stream, TG2FileHeader* header);

// The metadata offset of the header at the stream's current position (0 when
// there is none); the statuses of tg2ReadFileHeader.
[[nodiscard]] int32_t zvTG2ReadMetadataOffset(ZVIOStreamInf* stream, uint32_t* offset);

// Columns and rows of subband `index` of an image of `width` x `height` with
// `levels` levels (index 0 the low-low band, then three detail bands per
// level from the coarsest).
void tg2SubbandSize(uint32_t index, uint32_t levels, int32_t width, int32_t height,
                    int32_t* columns, int32_t* rows);

// The stream's size in bytes, its position kept; 8103 when it cannot be told.
[[nodiscard]] int32_t tg2StreamSize(ZVIOStreamInf* stream, int64_t* size);

// Big-endian reads from a stream; false on a short read.
bool tg2ReadU8(ZVIOStreamInf* stream, uint8_t* value);
bool tg2ReadU32(ZVIOStreamInf* stream, uint32_t* value);
bool tg2ReadI32(ZVIOStreamInf* stream, int32_t* value);
bool tg2ReadF32(ZVIOStreamInf* stream, float* value);
bool tg2ReadBytes(ZVIOStreamInf* stream, uint8_t* bytes, uint32_t count);

} // namespace Zenvarlabs
