// What was done to an image's pixels on their way from the source data, as a
// bitmask, and the keyword that names each bit in the image history.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenvarlabs {

using ZVIModificationFlags = uint32_t;

constexpr ZVIModificationFlags ZVI_MODIFICATION_LOSSLESS = 0;
constexpr ZVIModificationFlags ZVI_MODIFICATION_UNKNOWN = 0x1;
constexpr ZVIModificationFlags ZVI_MODIFICATION_COMPRESSED = 0x2;
constexpr ZVIModificationFlags ZVI_MODIFICATION_CROPPED = 0x4;
constexpr ZVIModificationFlags ZVI_MODIFICATION_EMBEDDED = 0x8;
constexpr ZVIModificationFlags ZVI_MODIFICATION_SCALED = 0x10;
constexpr ZVIModificationFlags ZVI_MODIFICATION_MASKED = 0x20;
constexpr ZVIModificationFlags ZVI_MODIFICATION_INTERPRETED_ALPHA = 0x40;
constexpr ZVIModificationFlags ZVI_MODIFICATION_REORDERED_BANDS = 0x80;
constexpr ZVIModificationFlags ZVI_MODIFICATION_TRANSFORMED_COLORSPACE = 0x100;
constexpr ZVIModificationFlags ZVI_MODIFICATION_CHANGED_DATATYPE = 0x200;
constexpr ZVIModificationFlags ZVI_MODIFICATION_ALTERED_COLOR = 0x400;
constexpr ZVIModificationFlags ZVI_MODIFICATION_MOSAICKED = 0x800;
constexpr ZVIModificationFlags ZVI_MODIFICATION_REPROJECTED = 0x1000;
constexpr ZVIModificationFlags ZVI_MODIFICATION_WATERMARKED = 0x2000;
constexpr ZVIModificationFlags ZVI_MODIFICATION_OVERLAID = 0x4000;
constexpr ZVIModificationFlags ZVI_MODIFICATION_COMPRESSED_PER_BAND = 0x8000;
constexpr ZVIModificationFlags ZVI_MODIFICATION_QUANTIZED = 0x10000;
constexpr ZVIModificationFlags ZVI_MODIFICATION_OPAQUE_ALPHA = 0x20000;

struct ZVIModificationKeyword {
    ZVIModificationFlags flag;
    const char* keyword;
};

// The keywords of the bits 0x2 to 0x20000, in increasing order of the bits.
const ZVIModificationKeyword* zvModificationKeywords(std::size_t* count);

} // namespace Zenvarlabs
