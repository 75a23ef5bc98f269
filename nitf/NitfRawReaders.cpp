/*
 * Reads uncompressed segments, either as one whole image or block by block. RawSimpleReader
 * configures an inner ZVIRawImageReader with the band layout, the big-endian byte order and the
 * trailing bytes to skip. RawBlockReader::fillCache walks the requested blocks, looks up where
 * each is stored and loads its bytes into a block buffer. From there unpackBlock spreads bit
 * fields, or copyBlock whole-byte samples, into the band planes of the cache. The buffer is
 * reused, so a block must be spread before the next one is read.
 */
#include "nitf/NitfRawReaders.h"

#include "core/ZVIDataTypes.h"
#include "nitf/NitfBandPlaneCursor.h"
#include "support/ZVIOStreamUtils.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <bit>
#include <cstring>
#include <new>

namespace Zenvarlabs::Nitf {

RawSimpleReader* RawSimpleReader::create() {
    return new (std::nothrow) RawSimpleReader();
}

ZVStatus RawSimpleReader::initializeInner() {
    inner_.reset(ZVIRawImageReader::create());
    if (!inner_) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    const ImageSegment* segment = getSegment();
    // With a single band every layout describes the same bytes, so the image mode is consulted
    // only for several bands.
    int32_t layout = ZVI_RAW_LAYOUT_BIP;
    if (segment->getNumBands() > 1) {
        switch (segment->getImageMode()) {
        case kModePixel:
            layout = ZVI_RAW_LAYOUT_BIP;
            break;
        case kModeRow:
            layout = ZVI_RAW_LAYOUT_BIL;
            break;
        // Modes "B" and "S" both end here: when one block spans the whole image, either stores the
        // bands as full planes one after another.
        default:
            layout = ZVI_RAW_LAYOUT_BSQ;
            break;
        }
    }
    // The window stays with this reader, which passes it on as a plain pointer; an inner reader
    // that owned it would free it as well.
    inner_->setOwnsStream(false);
    inner_->setLayout(layout);
    inner_->setByteOrder(ZVI_BYTEORDER_BIG_ENDIAN);
    // Bytes after the block (a segment may be longer than its pixels) are
    // not part of the image.
    const ZVIPixel& props = getPixelProps();
    // The first factor is widened so that the whole product is computed in 64 bits. For 100
    // columns, 50 rows, 3 bands and 2-byte samples it is 30000 bytes; a window of 30010 bytes then
    // leaves 10 to skip.
    const uint64_t samples = uint64_t{segment->getNumColumns()} * segment->getNumRows() *
                             static_cast<uint64_t>(segment->getNumBands()) *
                             props.getMaxSampleSize();
    const uint64_t length = segment->getDataLength() - segment->getDataOffsetInSegment();
    // The test also keeps the unsigned subtraction from wrapping when the window is shorter than
    // the pixels need.
    if (length > samples) {
        inner_->setSkipBytes(0, length - samples);
    }
    return inner_->initializeFromStream(getWindow(), props, segment->getNumColumns(),
                                        segment->getNumRows(), false);
}

RawBlockReader* RawBlockReader::create() {
    return new (std::nothrow) RawBlockReader();
}

ZVStatus RawBlockReader::fillCache(ZVISceneBuffer& cache, uint32_t firstRow, uint32_t firstCol,
                                   uint32_t blockRows, uint32_t blockCols) {
    const ImageSegment* segment = getSegment();
    const uint16_t bands = getPixelProps().getNumBands();
    const bool sequential = segment->getImageMode() == kModeSequential;
    // This is the step of the band loop below: in mode "S" the loop runs once per band, in the
    // other modes once for the whole block.
    const uint16_t bandsPerBlock = sequential ? 1 : bands;
    const uint64_t blockSize = segment->getRawBlockBytes();
    // All blocks have the same size, so one reservation before the loops serves every read.
    if (ZVStatus status = reserveBlockBytes(blockSize); status != ZVI_STS_Success) {
        return status;
    }
    const uint64_t blocksPerBand =
        uint64_t{segment->getBlocksPerRow()} * segment->getBlocksPerColumn();
    for (uint32_t r = 0; r < blockRows; ++r) {
        for (uint32_t c = 0; c < blockCols; ++c) {
            const uint64_t position =
                uint64_t{firstRow + r} * segment->getBlocksPerRow() + (firstCol + c);
            // The place in the cache counts from the first requested block, while the position
            // above counts from the image's first block.
            const uint32_t x0 = c * segment->getBlockWidth();
            const uint32_t y0 = r * segment->getBlockHeight();
            for (uint16_t band = 0; band < bands;
                 band = static_cast<uint16_t>(band + bandsPerBlock)) {
                // Mode "S" stores all blocks of band 0, then all of band 1, and so on. With 4 x 3
                // blocks per band, block row 1, column 2 is position 6, and its band 2 is entry 6
                // + 2 x 12 = 30.
                const uint64_t index = position + (sequential ? band * blocksPerBand : 0);
                uint64_t start = 0;
                uint64_t end = 0;
                // An index beyond 32 bits is treated as absent, since narrowing it would select
                // some other block.
                if (index > UINT32_MAX ||
                    !getBlockPlace(static_cast<uint32_t>(index), &start, &end)) {
                    // In mode "S" one band of a block can be absent while the others are stored,
                    // so only that band is named; otherwise -1 goes with a block that holds every
                    // band.
                    fillAbsentBlock(cache, r, c, sequential ? band : -1);
                    continue;
                }
                if (ZVStatus status = readBlockBytes(start, blockSize); status != ZVI_STS_Success) {
                    return status;
                }
                if (segment->isPacked()) {
                    unpackBlock(cache, x0, y0, band, bandsPerBlock);
                } else {
                    copyBlock(cache, x0, y0, band, bandsPerBlock);
                }
            }
        }
    }
    return ZVI_STS_Success;
}

namespace {

// Sample index of (band, row, column) in a block of the mode.
struct BlockOrder {
    int32_t mode;
    uint32_t width;
    uint32_t height;
    uint16_t bands;

    // For a block 4 wide and 2 high with 3 bands, band 1, row 1, column 2 is sample (4 + 2) x 3 +
    // 1 = 19 in mode "P", (3 + 1) x 4 + 2 = 18 in mode "R" and (2 + 1) x 4 + 2 = 14 otherwise.
    uint64_t index(uint16_t band, uint32_t row, uint32_t col) const {
        switch (mode) {
        case kModePixel:
            return (uint64_t{row} * width + col) * bands + band;
        case kModeRow:
            return (uint64_t{row} * bands + band) * width + col;
        default:
            return (uint64_t{band} * height + row) * width + col;
        }
    }
};

// The bits-wide field at bit position `bit`, most significant bit first.
uint32_t bitField(const uint8_t* bytes, uint64_t bit, uint32_t bits) {
    // For the second 12-bit field of the bytes 0xBC 0xAE 0xFD, bit is 12: reading starts at byte 1
    // with skip 4, takes two bytes (0xAEFD), shifts by 16 - 4 - 12 = 0 and masks to 0xEFD.
    const uint8_t* p = bytes + bit / 8;
    const uint32_t skip = static_cast<uint32_t>(bit % 8);
    // skip + bits <= 7 + 32 bits lie in at most five bytes.
    const uint32_t count = (skip + bits + 7) / 8;
    uint64_t window = 0;
    // Only the bytes the field touches are read, so the last field of a block does not reach past
    // the block's end.
    for (uint32_t i = 0; i < count; ++i) {
        window = (window << 8) | p[i];
    }
    window >>= count * 8 - skip - bits;
    // The mask is built in 64 bits because a 32-bit one cannot be shifted by 32, the widest field.
    return static_cast<uint32_t>(window & ((uint64_t{1} << bits) - 1));
}

// A 12-bit field holds its value's low eight bits first, then its high
// four: the samples 0xABC and 0xDEF are stored as the bytes 0xBC 0xAE 0xFD
// (the layout of 12-bit NITF files in use, as GDAL reads them).
uint32_t twelveBitValue(uint32_t field) {
    // The field 0xEFD gives 0xEF from the shift and 0xD00 from the low four bits, together 0xDEF.
    return (field >> 4) | ((field & 0xFu) << 8);
}

template <typename T>
void storeField(uint8_t* to, uint32_t value, uint32_t bits, bool isSigned) {
    // A 12-bit 0xFFE has its top bit set, becomes 0xFFFFFFFE and is stored in 16 bits as 0xFFFE,
    // that is -2. A 32-bit field needs no extension, and shifting by its width would be undefined.
    if (isSigned && bits < 32 && (value >> (bits - 1)) != 0) {
        // Two's complement of the field's width.
        value |= ~((uint32_t{1} << bits) - 1);
    }
    const auto sample = static_cast<T>(value);
    std::memcpy(to, &sample, sizeof sample);
}

} // namespace

void RawBlockReader::unpackBlock(ZVISceneBuffer& cache, uint32_t x0, uint32_t y0,
                                 uint16_t firstBand, uint16_t bands) {
    const ImageSegment* segment = getSegment();
    const BandPlaneCursor planes(cache);
    const uint32_t size = planes.getSampleSize();
    const uint32_t bits = segment->getBitsPerPixel();
    const ZVIDataType type = getPixelProps().getDataType();
    const bool isSigned =
        type == ZVI_DATATYPE_SINT8 || type == ZVI_DATATYPE_SINT16 || type == ZVI_DATATYPE_SINT32;
    // A block of one band gives the same index under all three formulas, so the plain block order
    // serves. Here b counts bands inside the block, and firstBand moves it to the right plane of
    // the cache.
    const BlockOrder order{bands == 1 ? kModeBlock : segment->getImageMode(),
                           segment->getBlockWidth(), segment->getBlockHeight(), bands};
    const uint8_t* block = blockBytes();
    for (uint16_t b = 0; b < bands; ++b) {
        for (uint32_t row = 0; row < order.height; ++row) {
            uint8_t* to = planes.row<uint8_t>(static_cast<uint16_t>(firstBand + b), y0 + row) +
                          std::size_t{x0} * size;
            for (uint32_t col = 0; col < order.width; ++col, to += size) {
                // Rows follow each other without padding: in a 1-bit block 10 wide, row 1 starts
                // at bit 10, the third bit of byte 1.
                uint32_t value = bitField(block, order.index(b, row, col) * bits, bits);
                // The reordering has to precede storeField, which looks for the sign in the
                // value's top bit.
                if (bits == 12) {
                    value = twelveBitValue(value);
                }
                // Unsigned types are enough for signed samples too, because storeField has already
                // extended the sign and only the low bytes are kept.
                switch (size) {
                case 1:
                    storeField<uint8_t>(to, value, bits, isSigned);
                    break;
                case 2:
                    storeField<uint16_t>(to, value, bits, isSigned);
                    break;
                default:
                    storeField<uint32_t>(to, value, bits, isSigned);
                    break;
                }
            }
        }
    }
}

void RawBlockReader::copyBlock(ZVISceneBuffer& cache, uint32_t x0, uint32_t y0, uint16_t firstBand,
                               uint16_t bands) {
    const ImageSegment* segment = getSegment();
    const BandPlaneCursor planes(cache);
    const uint32_t size = planes.getSampleSize();
    const uint32_t width = segment->getBlockWidth();
    const uint32_t height = segment->getBlockHeight();
    const uint8_t* block = blockBytes();
    // Byte offset of sample (band, row, col) of the block: base + col x step.
    const int32_t mode = bands == 1 ? kModeBlock : segment->getImageMode();
    // In mode "P" the next sample of a band lies one whole pixel further on: 6 bytes for 3 bands
    // of 2 bytes.
    const std::size_t step = mode == kModePixel ? std::size_t{size} * bands : size;
    // Stored samples are big-endian, so only multi-byte samples on a little-endian machine need
    // their bytes reversed.
    const bool swap = size > 1 && std::endian::native == std::endian::little;
    for (uint16_t b = 0; b < bands; ++b) {
        for (uint32_t row = 0; row < height; ++row) {
            std::size_t base = 0;
            // For a block 4 wide and 2 high with 3 bands of 2 bytes, row 1 of band 1 starts at
            // byte (12 + 1) x 2 = 26 in mode "P", (3 + 1) x 4 x 2 = 32 in mode "R" and (2 + 1) x 4
            // x 2 = 24 otherwise.
            switch (mode) {
            case kModePixel:
                base = (std::size_t{row} * width * bands + b) * size;
                break;
            case kModeRow:
                base = ((std::size_t{row} * bands + b) * width) * size;
                break;
            default:
                base = ((std::size_t{b} * height + row) * width) * size;
                break;
            }
            const uint8_t* from = block + base;
            uint8_t* to = planes.row<uint8_t>(static_cast<uint16_t>(firstBand + b), y0 + row) +
                          std::size_t{x0} * size;
            // A row can be copied in one piece only when its samples lie next to each other and
            // already have the machine's byte order.
            if (!swap && step == size) {
                std::memcpy(to, from, std::size_t{width} * size);
                continue;
            }
            for (uint32_t col = 0; col < width; ++col, from += step, to += size) {
                // Working byte by byte handles any sample size and needs no alignment: the stored
                // pair 0x12 0x34 is written as 0x34 0x12 when swapping.
                for (uint32_t i = 0; i < size; ++i) {
                    to[i] = swap ? from[size - 1 - i] : from[i];
                }
            }
        }
    }
}

} // namespace Zenvarlabs::Nitf
