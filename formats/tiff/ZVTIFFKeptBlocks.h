// The decoded blocks (strips or tiles) of a TIFF kept between reads, so that
// reads of any size and in any order decode each block once while they fit.
//
// Blocks are found by number in constant time in one ZVIDecodedBlockCache
// (bounded in bytes, the least recently used given up first). Each records
// which of its pixels the reads have delivered:
// - a block with pixels left to deliver stays;
// - a block all delivered goes at once when it lies inside the read's scene
//   (reads in order do not come back to it); at the edge of a read, which
//   the next read may overlap, it is done;
// - a read in order (one with the columns of the read before it) passes the
//   blocks wholly behind it in its columns that only reads of those columns
//   used (the columns beside a part of the image, the rows a reduction
//   skips): they are done too.
// Done blocks stay while they take no more than one row of blocks across the
// image, the first done given up first; one found again is no longer done,
// so reads that only looked as if in order (a column of small reads, reads in
// no order) lose nothing while the done blocks fit.
#pragma once

#include "core/ZVIDecodedBlockCache.h"
#include "formats/tiff/ZVTIFFBlockLayout.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

namespace Zenvarlabs {

class ZVTIFFKeptBlocks {
public:
    // Pixels of the image, bounds inclusive.
    struct Area {
        uint32_t firstCol, firstRow, lastCol, lastRow;

        bool operator==(const Area& other) const = default;
    };
    // A read: its pixels, and those of the scene of which they are a strip
    // (the same for a read of one strip).
    struct Read {
        Area window;
        Area scene;
    };

    // Bounded by the strip memory limit.
    ZVTIFFKeptBlocks();
    explicit ZVTIFFKeptBlocks(uint64_t limit);
    ZVTIFFKeptBlocks(const ZVTIFFKeptBlocks&) = delete;
    ZVTIFFKeptBlocks& operator=(const ZVTIFFKeptBlocks&) = delete;

    // The blocks of the layout of an image of that size; blocks kept for
    // another layout are given up.
    void setLayout(const ZVTIFFBlockLayout& layout, uint32_t imageWidth, uint32_t imageHeight);

    // The most memory the kept blocks take, with what their user holds
    // beside them (the reserve of keep); a lower limit gives up blocks at
    // once.
    void setLimit(uint64_t bytes) { cache_.setLimit(bytes); }
    uint64_t getBytes() const { return cache_.getBytes(); }
    std::size_t getCount() const { return cache_.getCount(); }
    // Bytes of the kept blocks the reads seem done with.
    uint64_t getDoneBytes() const { return doneBytes_; }

    // The pixels of block `index` that lie inside the image.
    Area blockArea(uint32_t index) const;
    // Whether a block of the layout, with `reserve` bytes held beside it,
    // fits the limit at all.
    bool fits(uint64_t reserve) const;
    // Whether a read that delivers all of block `index` still keeps it.
    bool keepsWhole(uint32_t index, const Read& read) const;

    // The kept block `index` (rows of the layout's unpackedRowBytes), now
    // the most recently used; null when it is not kept.
    const uint8_t* find(uint32_t index);
    bool contains(uint32_t index) const;

    // Notes that `read` delivered `part` of the kept block `index`.
    void deliver(uint32_t index, const Area& part, const Read& read);
    // Keeps the decoded block `index`, of which `read` delivered `part`; the
    // least recently used blocks are given up for room beside `reserve`. A
    // block that does not fit, or that the read was all of and lies inside
    // its scene, is freed.
    void keep(uint32_t index, std::unique_ptr<uint8_t[]> data, const Area& part, const Read& read,
              uint64_t reserve);

    // A read in order, after `before` with the same columns: passes the
    // blocks between them wholly above `read` (below it when `upward`) that
    // share columns with it and that only reads of its columns have used.
    void pass(const Area& before, const Area& read, bool upward);
    void clear();

private:
    class Block;

    static ZVIDecodedBlockKey keyOf(uint32_t index) { return {0, index}; }
    // Marks the part delivered; true when the block has no pixel left.
    static bool markDelivered(Block& block, const Area& part, const Area& window);
    // Gives up a block with no pixel left that lies inside the read's
    // scene, else counts it done.
    void settleFinished(uint32_t index, Block& block, const Read& read);
    void markDone(uint32_t index, Block& block);
    // Gives up done blocks while they take more than their allowance.
    void trimDone();

    ZVTIFFBlockLayout layout_{};
    uint32_t imageWidth_ = 0;
    uint32_t imageHeight_ = 0;
    // Done blocks in the order they became done, each with the number of
    // that marking (a block marked again has a later one). Kept blocks
    // subtract their bytes from doneBytes_ when they stop being done or are
    // given up, so these are declared before the cache.
    std::deque<std::pair<uint32_t, uint64_t>> done_;
    uint64_t doneBytes_ = 0;
    uint64_t markings_ = 0;
    uint64_t doneAllowance_ = 0;
    ZVIDecodedBlockCache cache_;
};

} // namespace Zenvarlabs
