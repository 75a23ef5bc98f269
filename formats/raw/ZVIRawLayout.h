// Band layouts of raw sample files, and the byte arithmetic they share.
//
//   BIP: rows; each row W pixels; each pixel its B samples in band order.
//   BIL: rows; each row B band lines; each line W samples.
//   BSQ: B band planes; each plane H rows of W samples.
//
// Nothing pads rows, lines or planes; multi-byte samples are stored in the
// file's byte order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenvarlabs {

enum ZVIRawLayout : int32_t {
    ZVI_RAW_LAYOUT_BIP = 1,
    ZVI_RAW_LAYOUT_BSQ = 2,
    ZVI_RAW_LAYOUT_BIL = 3,
};

inline bool zvIsRawLayout(int32_t layout) {
    return layout == ZVI_RAW_LAYOUT_BIP || layout == ZVI_RAW_LAYOUT_BSQ ||
           layout == ZVI_RAW_LAYOUT_BIL;
}

// Reverses the bytes of each of `count` samples of `sampleSize` bytes (2, 4
// or 8; other sizes are left alone) lying packed in memory.
void zvRawSwapSamples(void* samples, std::size_t count, uint32_t sampleSize);

} // namespace Zenvarlabs
