/*
 * Turns the directory values of an open TIFF into the geometry its strips or tiles are read by.
 * fromHandle asks libtiff for the values, and tiffComputeBlockLayout checks them and derives the
 * layout without touching the file. Sizes are built from samples to rows to blocks, each bounded
 * before the next product. With the finished layout, rowsInBlockRow and blockIndex place one block
 * within the image and in libtiff's numbering.
 */
#include "formats/tiff/ZVTIFFBlockLayout.h"

#include "formats/tiff/ZVTIFFReaderStatus.h"
#include "formats/tiff/ZVTIFFSampleUnpack.h"
#include "support/ZVStatusData.h"

#include <tiffio.h>

#include <algorithm>

namespace Zenvarlabs {

namespace {

// Rounds up, so a partly filled last block counts: 100 pixels in blocks of 16 give 115 / 16 = 7.
// The sum is 64-bit because a value near 2^32 would wrap; divisor must not be 0.
uint32_t ceilDiv(uint32_t value, uint32_t divisor) {
    return static_cast<uint32_t>((uint64_t{value} + divisor - 1) / divisor);
}

} // namespace

// A field that libtiff does not return keeps its struct default, since the shared value variables
// are copied only after a successful call.
ZVTIFFBlockTags ZVTIFFBlockTags::fromHandle(TIFF* tiff) {
    ZVTIFFBlockTags tags;
    uint32_t value32 = 0;
    uint16_t value16 = 0;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &value32) == 1) {
        tags.width = value32;
    }
    if (TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &value32) == 1) {
        tags.height = value32;
    }
    tags.tiled = TIFFIsTiled(tiff) != 0;
    if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &value32) == 1) {
        tags.tileWidth = value32;
    }
    if (TIFFGetField(tiff, TIFFTAG_TILELENGTH, &value32) == 1) {
        tags.tileLength = value32;
    }
    // Without the tag a strip holds the whole image (libtiff's default of
    // 2^32 - 1 rows).
    if (TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &value32) == 1) {
        tags.rowsPerStrip = value32;
    }
    if (TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &value16) == 1) {
        tags.bitsPerSample = value16;
    }
    if (TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &value16) == 1) {
        tags.samplesPerPixel = value16;
    }
    if (TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &value16) == 1) {
        tags.planarConfig = value16;
    }
    tags.blockCount = tags.tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    return tags;
}

// With blocks of 16 rows and a height of 100, block row 6 starts at 96 and has 4 rows; block row 7
// starts at 112 and has none.
uint32_t ZVTIFFBlockLayout::rowsInBlockRow(uint32_t blockRow, uint32_t imageHeight) const {
    const uint64_t top = uint64_t{blockRow} * blockHeight;
    if (top >= imageHeight) {
        return 0;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(blockHeight, imageHeight - top));
}

// Planes follow one another: with 7 blocks across and 5 down, column 3 of row 2 in plane 1 is (5 +
// 2) * 7 + 3 = 52.
uint32_t ZVTIFFBlockLayout::blockIndex(uint32_t blockCol, uint32_t blockRow, uint32_t plane) const {
    return (plane * blocksDown + blockRow) * blocksAcross + blockCol;
}

// On failure the caller's layout stays untouched, as only the last step assigns it.
ZVStatus tiffComputeBlockLayout(const ZVTIFFBlockTags& tags, ZVTIFFBlockLayout* layout) {
    if (tags.planarConfig != PLANARCONFIG_CONTIG && tags.planarConfig != PLANARCONFIG_SEPARATE) {
        zvStatusDataReset(ZVI_STS_TIFFRead_UnsupportedPlanarConfig);
        zvStatusDataAddInt(static_cast<int32_t>(tags.planarConfig));
        zvStatusDataEnd();
        return ZVI_STS_TIFFRead_UnsupportedPlanarConfig;
    }
    ZVTIFFBlockLayout result;
    result.tiled = tags.tiled;
    result.samplesPerPixel = std::max<uint32_t>(tags.samplesPerPixel, 1);
    result.bitsPerSample = tags.bitsPerSample;
    result.interleaved = result.samplesPerPixel > 1 && tags.planarConfig == PLANARCONFIG_CONTIG;
    if (tags.tiled) {
        result.blockWidth = tags.tileWidth;
        result.blockHeight = tags.tileLength;
    } else {
        result.blockWidth = tags.width;
        // Caps the strip at the image, so the default of 2^32 - 1 rows becomes one strip of the
        // full height.
        result.blockHeight = std::min(tags.rowsPerStrip, tags.height);
    }
    // Must come before the ceilDiv calls, which divide by the block sizes.
    if (result.blockWidth == 0 || result.blockHeight == 0 || tags.width == 0 || tags.height == 0 ||
        tags.bitsPerSample == 0) {
        return zvReportStatus(ZVI_STS_Image_CannotReadFile);
    }
    result.blocksAcross = ceilDiv(tags.width, result.blockWidth);
    result.blocksDown = ceilDiv(tags.height, result.blockHeight);
    result.planes = result.interleaved ? 1 : result.samplesPerPixel;
    // Rounds up to whole bytes: 12 bits take 19 / 8 = 2.
    result.sampleBytes = (tags.bitsPerSample + 7) / 8;

    // The block width is below 2^32, the samples per pixel below 2^16 and the
    // sample size below 2^13, so a row stays within 64 bits; the whole block
    // is multiplied out only once its row is known to be small.
    const uint64_t rowSamples =
        uint64_t{result.blockWidth} * (result.interleaved ? result.samplesPerPixel : 1);
    result.packedRowBytes = tiffPackedRowBytes(tags.bitsPerSample, rowSamples);
    result.unpackedRowBytes = rowSamples * result.sampleBytes;
    if (rowSamples > UINT32_MAX || result.unpackedRowBytes > kZVTIFFMaxBlockBytes) {
        return zvReportStatus(ZVI_STS_Image_CannotReadFile);
    }
    result.samplesPerBlockRow = static_cast<uint32_t>(rowSamples);
    const uint64_t blockBytes = result.unpackedRowBytes * result.blockHeight;
    const uint64_t blocksNeeded = uint64_t{result.blocksAcross} * result.blocksDown * result.planes;
    if (blockBytes > kZVTIFFMaxBlockBytes || blocksNeeded > tags.blockCount ||
        blocksNeeded > UINT32_MAX) {
        return zvReportStatus(ZVI_STS_Image_CannotReadFile);
    }
    result.blockBytes = blockBytes;
    *layout = result;
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
