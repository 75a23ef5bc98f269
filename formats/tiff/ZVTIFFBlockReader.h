// Reads one block (strip or tile) of an open TIFF into memory, with packed
// samples widened to whole bytes. Which decoded blocks stay for later reads
// is ZVTIFFKeptBlocks' business.
#pragma once

#include "formats/tiff/ZVTIFFBlockLayout.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class ZVTIFFClientHandle;

class ZVTIFFBlockReader {
public:
    // Begins reads of blocks of the layout. The buffers are made when a
    // read first needs them.
    void begin(const ZVTIFFBlockLayout& layout);
    // Ends the reads: frees the buffers.
    void end();
    bool isReading() const { return reading_; }

    // Reads block `index` of `rows` rows into the block buffer (data()); 8
    // when the buffer cannot be allocated. Any read that does not deliver
    // the whole block fails: with libtiff's message when it gave one, 7351
    // (the file is damaged or truncated) when libtiff has the file's codec,
    // else 7349; 7014 without a message. 7346 for a packed sample width that
    // cannot be widened.
    [[nodiscard]] ZVStatus read(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows);
    // read into `target` (a whole unpacked block of the layout) instead of
    // the block buffer.
    [[nodiscard]] ZVStatus readInto(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows,
                                    uint8_t* target);

    // Whether blocks are stored as they are delivered (whole-byte samples),
    // so readInPlace can put one straight into a caller's memory.
    bool deliversStoredBytes() const;
    // read into the caller's memory instead of the block buffer: `rows` rows
    // of the layout's unpackedRowBytes, without gaps. 4 unless the layout
    // deliversStoredBytes.
    [[nodiscard]] ZVStatus readInPlace(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows,
                                       uint8_t* target);

    // The block just read: rows of the layout's unpackedRowBytes.
    const uint8_t* data() const { return block_.get(); }
    // Bytes of the buffers that reads of the layout make.
    uint64_t getBufferBytes() const;

    // Blocks decoded by libtiff since this object was made.
    uint64_t getBlocksDecoded() const { return blocksDecoded_; }

private:
    [[nodiscard]] ZVStatus checkRead(uint32_t rows) const;
    // Decodes block `index` into `target` (a whole unpacked block).
    [[nodiscard]] ZVStatus decode(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows,
                                  uint8_t* target);
    // libtiff's read of a block as stored, into target.
    [[nodiscard]] ZVStatus readStored(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows,
                                      uint8_t* target);

    ZVTIFFBlockLayout layout_;
    bool reading_ = false;
    std::unique_ptr<uint8_t[]> block_;
    // Where packed blocks are read before they are widened; only for
    // samples that are not whole bytes.
    std::unique_ptr<uint8_t[]> packed_;
    uint64_t blocksDecoded_ = 0;
};

} // namespace Zenvarlabs
