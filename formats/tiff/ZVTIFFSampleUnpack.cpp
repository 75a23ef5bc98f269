/*
 * Spreads rows of packed samples into whole bytes or 16-bit words, with one loop for each width.
 * The width test and the switch in the row function must accept the same widths, or a caller would
 * be told a row can be widened and then get false.
 */
#include "formats/tiff/ZVTIFFSampleUnpack.h"

#include <cstring>

namespace Zenvarlabs {

namespace {

void unpackOneBit(const uint8_t* packed, uint32_t samples, uint8_t* out) {
    for (uint32_t i = 0; i < samples; ++i) {
        // Sample 10 sits in byte 10 >> 3 = 1 and is shifted down by 7 - 2 = 5.
        const uint8_t bit = (packed[i >> 3] >> (7 - (i & 7))) & 1;
        out[i] = bit != 0 ? 255 : 0;
    }
}

void unpackFourBits(const uint8_t* packed, uint32_t samples, uint8_t* out) {
    for (uint32_t i = 0; i < samples; ++i) {
        const uint8_t byte = packed[i >> 1];
        out[i] = (i & 1) == 0 ? (byte >> 4) : (byte & 0x0F);
    }
}

void unpackTwelveBits(const uint8_t* packed, uint32_t samples, uint16_t* out) {
    uint32_t i = 0;
    for (; i + 1 < samples; i += 2) {
        const uint8_t* b = packed + (i / 2) * 3;
        out[i] = static_cast<uint16_t>((b[0] << 4) | (b[1] >> 4));
        out[i + 1] = static_cast<uint16_t>(((b[1] & 0x0F) << 8) | b[2]);
    }
    // With 3 samples the row has (36 + 7) / 8 = 5 bytes: the last sample uses bytes 3 and 4, and
    // reading a third byte would overrun.
    if (i < samples) {
        const uint8_t* b = packed + (i / 2) * 3;
        out[i] = static_cast<uint16_t>((b[0] << 4) | (b[1] >> 4));
    }
}

} // namespace

bool tiffIsPackedWidth(uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 12;
}

uint64_t tiffPackedRowBytes(uint32_t bits, uint64_t samples) {
    return (uint64_t{bits} * samples + 7) / 8;
}

bool tiffUnpackRow(uint32_t bits, const uint8_t* packed, uint32_t samples, void* unpacked) {
    switch (bits) {
    case 1:
        unpackOneBit(packed, samples, static_cast<uint8_t*>(unpacked));
        return true;
    case 4:
        unpackFourBits(packed, samples, static_cast<uint8_t*>(unpacked));
        return true;
    case 12:
        unpackTwelveBits(packed, samples, static_cast<uint16_t*>(unpacked));
        return true;
    default:
        return false;
    }
}

} // namespace Zenvarlabs
