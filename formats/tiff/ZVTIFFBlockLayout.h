// How a TIFF image is cut into blocks (strips or tiles) and how large one
// block is once its samples are unpacked to whole bytes.
#pragma once

#include "support/ZVStatus.h"

#include <cstdint>

typedef struct tiff TIFF;

namespace Zenvarlabs {

// The directory values the block layout depends on.
struct ZVTIFFBlockTags {
    uint32_t width = 0;
    uint32_t height = 0;
    bool tiled = false;
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    // 0 when the file gives none.
    uint32_t rowsPerStrip = 0;
    uint32_t bitsPerSample = 1;
    uint32_t samplesPerPixel = 1;
    uint32_t planarConfig = 1;
    // Blocks libtiff knows of: strips or tiles of all planes.
    uint64_t blockCount = 0;

    static ZVTIFFBlockTags fromHandle(TIFF* tiff);
};

struct ZVTIFFBlockLayout {
    bool tiled = false;
    // Several samples per pixel stored pixel by pixel.
    bool interleaved = false;
    uint32_t samplesPerPixel = 1;
    uint32_t bitsPerSample = 1;
    uint32_t blockWidth = 0;
    uint32_t blockHeight = 0;
    uint32_t blocksAcross = 0;
    uint32_t blocksDown = 0;
    // Planes stored one after the other: the samples per pixel when separate,
    // else 1.
    uint32_t planes = 1;
    // Samples in one row of one block (all samples of a pixel when
    // interleaved).
    uint32_t samplesPerBlockRow = 0;
    // Bytes of one sample after unpacking.
    uint32_t sampleBytes = 0;
    // Bytes of one block row as stored and after unpacking.
    uint64_t packedRowBytes = 0;
    uint64_t unpackedRowBytes = 0;
    // Bytes of one whole unpacked block.
    uint64_t blockBytes = 0;

    bool operator==(const ZVTIFFBlockLayout& other) const = default;

    // Rows of block row `blockRow` that lie inside an image of that height.
    uint32_t rowsInBlockRow(uint32_t blockRow, uint32_t imageHeight) const;
    // The number libtiff gives the block at (blockCol, blockRow) of a plane.
    uint32_t blockIndex(uint32_t blockCol, uint32_t blockRow, uint32_t plane) const;
};

// Largest unpacked block the reader allocates; larger ones only come from
// damaged or hostile files.
constexpr uint64_t kZVTIFFMaxBlockBytes = uint64_t{1} << 30;

// 7340 (with the value) for a planar configuration other than 1 or 2; 7014 for
// a block of no rows or columns, a block beyond kZVTIFFMaxBlockBytes or more
// blocks than the file has.
[[nodiscard]] ZVStatus tiffComputeBlockLayout(const ZVTIFFBlockTags& tags,
                                              ZVTIFFBlockLayout* layout);

} // namespace Zenvarlabs
