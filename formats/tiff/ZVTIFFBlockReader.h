// Reads one block (strip or tile) of an open TIFF into memory, with packed
// samples widened to whole bytes.
#pragma once

#include "formats/tiff/ZVTIFFBlockLayout.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class ZVTIFFClientHandle;

class ZVTIFFBlockReader {
public:
    // Buffers for blocks of the layout; 8 when they cannot be allocated.
    [[nodiscard]] ZVStatus allocate(const ZVTIFFBlockLayout& layout);
    void release();
    bool isAllocated() const { return block_ != nullptr; }

    // Reads block `index` of `rows` rows. Any read that does not deliver the
    // whole block fails: with libtiff's message when it gave one, 7351 (the
    // file is damaged or truncated) when libtiff has the file's codec, else
    // 7349; 7014 without a message. 7346 for a packed sample width that
    // cannot be widened.
    [[nodiscard]] ZVStatus read(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows);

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

private:
    // libtiff's read of a block as stored, into target.
    [[nodiscard]] ZVStatus readStored(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows,
                                      uint8_t* target);

    ZVTIFFBlockLayout layout_;
    std::unique_ptr<uint8_t[]> block_;
    // Where packed blocks are read before they are widened; null when the
    // samples are whole bytes already.
    std::unique_ptr<uint8_t[]> packed_;
};

} // namespace Zenvarlabs
