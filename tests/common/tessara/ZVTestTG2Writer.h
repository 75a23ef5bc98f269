// Test-only TG2 writer, coding half: quantised coefficients become run and
// value symbols, a length-limited canonical Huffman code per block band, 0xFF
// stuffed subblock data and the file layout around them. Written with its own
// big-endian emitters, independent of the decoder's readers.
#pragma once

#include "core/ZVIScene.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zenvarlabs {

// One image band of one block: its quantised coefficients in raster order
// over the block.
struct ZVTestTG2Band {
    std::vector<int32_t> coefficients;
    float step = 1.0f;
    int32_t subblockWidth = 8;
    int32_t subblockHeight = 8;
};

struct ZVTestTG2Block {
    ZVIPixelRect rect;                               // in subband coordinates
    std::vector<std::optional<ZVTestTG2Band>> bands; // nullopt: band absent
};

struct ZVTestTG2Subband {
    bool present = false;
    uint8_t ditherColumnOffset = 0;
    uint8_t ditherRowOffset = 0;
    std::vector<ZVTestTG2Block> blocks; // none: a header with block count 0
};

struct ZVTestTG2Image {
    uint8_t version[3] = {1, 0, 1};
    uint32_t bands = 1;
    uint32_t levels = 1;
    int32_t width = 1;
    int32_t height = 1;
    std::vector<ZVTestTG2Subband> subbands; // 3 x levels + 1
    std::optional<std::string> metadata;    // written after the coded data
    std::optional<ZVIPixelRect> support;    // with the level offset below
    int32_t levelOffset = 0;
};

// Where the pieces landed, for tests that patch the bytes.
struct ZVTestTG2File {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> subbandOffsets;
    uint32_t metadataOffset = 0;
    // [subband][block][band] offset of the band header, 0 when absent.
    std::vector<std::vector<std::vector<uint32_t>>> bandOffsets;
};

ZVTestTG2File zvTestWriteTG2(const ZVTestTG2Image& image);

// An image whose every subband is cut into blocks of at most `blockSize`
// square from plain arrays: coefficients[subband][band] in raster order over
// the subband (an empty subband list entry leaves the subband absent).
ZVTestTG2Image
zvTestTG2FromSubbands(int32_t width, int32_t height, uint32_t levels, uint32_t bands,
                      const std::vector<std::vector<std::vector<int32_t>>>& coefficients,
                      float step, int32_t blockSize, int32_t subblockSize);

// Columns and rows of a subband, computed independently of the decoder.
void zvTestTG2SubbandSize(uint32_t index, uint32_t levels, int32_t width, int32_t height,
                          int32_t* columns, int32_t* rows);

// The coded data of one subblock (marker, stuffed bits; the empty form for an
// all-zero subblock) under a given code: lengths[symbol] (0 = no code).
std::vector<uint8_t> zvTestTG2EncodeSubblock(const std::vector<int32_t>& coefficients,
                                             const std::vector<int>& codeLengths);

// Code lengths (at most 16) for symbol frequencies of 256 symbols.
std::vector<int> zvTestTG2CodeLengths(const std::vector<uint64_t>& frequencies);

// The counts per length and the values in canonical order of code lengths.
void zvTestTG2CanonicalTable(const std::vector<int>& codeLengths, uint8_t counts[16],
                             std::vector<uint8_t>* values);

// A small three-band TG2 image (33 x 21, 2 levels) of seeded random
// coefficients.
ZVTestTG2Image zvTestSmallTG2Image();

} // namespace Zenvarlabs
