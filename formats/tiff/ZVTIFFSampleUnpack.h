// Widening of packed TIFF samples: rows of 1-, 4- and 12-bit samples as
// stored in strips and tiles become one byte (1 and 4 bits) or one host-order
// uint16 (12 bits) per sample, so the rest of the reader only sees samples of
// whole bytes.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

// True for the packed widths that tiffUnpackRow widens.
bool tiffIsPackedWidth(uint32_t bits);

// Bytes one row of `samples` samples of `bits` each takes in the file:
// ceil(bits x samples / 8).
uint64_t tiffPackedRowBytes(uint32_t bits, uint64_t samples);

// Widens one row of `samples` samples from `packed` into `unpacked`:
//   1 bit:   each bit, most significant first, becomes the byte 0 or 255;
//   4 bits:  each byte gives two samples 0-15, high nibble first;
//   12 bits: each 3 bytes b0 b1 b2 give (b0 << 4) | (b1 >> 4) and
//            ((b1 & 15) << 8) | b2; an odd last sample takes the first form.
// `packed` holds tiffPackedRowBytes(bits, samples) bytes; `unpacked` room for
// `samples` samples (bytes, or uint16 for 12 bits). The two must not overlap.
// False, with nothing written, for any other width.
bool tiffUnpackRow(uint32_t bits, const uint8_t* packed, uint32_t samples, void* unpacked);

} // namespace Zenvarlabs
