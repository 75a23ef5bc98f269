// Reads one block (strip or tile) of an open TIFF into memory, with packed
// samples widened to whole bytes, and keeps the decoded blocks of one row of
// blocks that later strips still need, so that strips lower than a block
// decode each block once.
#pragma once

#include "core/ZVIStripMemoryLimit.h"
#include "formats/tiff/ZVTIFFBlockLayout.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class ZVTIFFClientHandle;

class ZVTIFFBlockReader {
public:
    // No row of blocks (keepOnlyRow: keep nothing).
    static constexpr uint32_t kNoRow = UINT32_MAX;

    // Begins reads of blocks of the layout: the buffer of one block; 8 when
    // it cannot be allocated. Kept blocks of another layout are forgotten.
    [[nodiscard]] ZVStatus allocate(const ZVTIFFBlockLayout& layout);
    // Ends the reads: frees the block buffer. Kept blocks stay for the next
    // reads of the same layout (forget frees them).
    void release();
    bool isAllocated() const { return reading_; }

    // Reads block `index` of `rows` rows into the block buffer (data()). Any
    // read that does not deliver the whole block fails: with libtiff's
    // message when it gave one, 7351 (the file is damaged or truncated) when
    // libtiff has the file's codec, else 7349; 7014 without a message. 7346
    // for a packed sample width that cannot be widened.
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

    // Block `index` of `rows` rows, in *data (rows of the layout's
    // unpackedRowBytes, valid until the next call): a kept block as it is,
    // else read. With `keep` a block read is kept for the calls that follow,
    // as long as the kept blocks and the block buffer stay within the kept
    // limit (beyond it the block is read as by read); keeping a block of
    // another row of blocks forgets the blocks kept before. Failures as read.
    [[nodiscard]] ZVStatus fetch(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows, bool keep,
                                 const uint8_t** data);
    // The kept block `index`; null when it is not kept.
    const uint8_t* findKept(uint32_t index) const;
    // Forgets the kept blocks unless they belong to row of blocks `blockRow`.
    void keepOnlyRow(uint32_t blockRow);
    // Forgets every kept block.
    void forget();

    // The most memory the kept blocks and the block buffer take together;
    // the strip memory limit unless set.
    void setKeptLimit(uint64_t bytes) { keptLimit_ = bytes; }
    uint64_t getKeptBytes() const { return kept_.size() * layout_.blockBytes; }
    // Blocks decoded by libtiff since this object was made.
    uint64_t getBlocksDecoded() const { return blocksDecoded_; }

private:
    struct KeptBlock {
        uint32_t index;
        std::unique_ptr<uint8_t[]> data;
    };

    // The block buffer, made again when a kept block took it.
    [[nodiscard]] ZVStatus ensureBlockBuffer();
    // Decodes block `index` into `target` (a whole unpacked block).
    [[nodiscard]] ZVStatus decode(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows,
                                  uint8_t* target);
    // libtiff's read of a block as stored, into target.
    [[nodiscard]] ZVStatus readStored(ZVTIFFClientHandle& tiff, uint32_t index, uint32_t rows,
                                      uint8_t* target);
    uint32_t rowOf(uint32_t index) const;

    ZVTIFFBlockLayout layout_;
    bool reading_ = false;
    std::unique_ptr<uint8_t[]> block_;
    // Where packed blocks are read before they are widened; null when the
    // samples are whole bytes already.
    std::unique_ptr<uint8_t[]> packed_;
    // Blocks of the row keptRow_, decoded once for the strips that follow.
    std::vector<KeptBlock> kept_;
    uint32_t keptRow_ = kNoRow;
    uint64_t keptLimit_ = zvStripMemoryLimit();
    uint64_t blocksDecoded_ = 0;
};

} // namespace Zenvarlabs
