/*
 * Holds decoded blocks in a byte-bounded cache and tracks, one bit per pixel, what reads have
 * taken from each. A block enters through keep, is looked up with find, and deliver lowers its
 * count of pixels left; at zero it is dropped or joins a queue of done blocks. Blocks that a read
 * in order has moved beyond join the same queue through pass, and trimDone frees from its front
 * while the done bytes exceed their allowance. setLayout has to come first, because block numbers
 * are turned into pixel areas by dividing by the layout's dimensions.
 */
#include "formats/tiff/ZVTIFFKeptBlocks.h"

#include "core/ZVIStripMemoryLimit.h"

#include <algorithm>
#include <bit>
#include <new>
#include <vector>

namespace Zenvarlabs {

namespace {

constexpr uint32_t kBitsPerWord = 64;

uint32_t wordsFor(uint32_t bits) {
    // Rounds up in 64 bits, so a width near the 32-bit maximum cannot wrap; 64 bits need 1 word,
    // 65 need 2.
    return static_cast<uint32_t>((uint64_t{bits} + kBitsPerWord - 1) / kBitsPerWord);
}

// The bits [first, last] of word `word` of a row.
uint64_t maskOf(uint32_t word, uint32_t first, uint32_t last) {
    // For bits 60 to 70, word 0 gets low 60 and high 63 (4 bits) and word 1 gets low 0 and high 6
    // (7 bits), 11 in all. The word must overlap the range, or the subtractions wrap.
    const uint32_t low = std::max(first, word * kBitsPerWord) - word * kBitsPerWord;
    const uint32_t high =
        std::min(last, word * kBitsPerWord + kBitsPerWord - 1) - word * kBitsPerWord;
    // A shift by 64 is undefined, so a range reaching the word's top bit takes all ones instead.
    const uint64_t upTo = high == kBitsPerWord - 1 ? ~uint64_t{0} : (uint64_t{1} << (high + 1)) - 1;
    return upTo & ~((uint64_t{1} << low) - 1);
}

} // namespace

class ZVTIFFKeptBlocks::Block final : public ZVIDecodedBlock {
public:
    explicit Block(uint64_t* doneBytes) : doneBytes_(doneBytes) {}
    // Takes the bytes of a done block off the owner's total, however the block comes to be freed.
    ~Block() override { notDone(); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    void markDone(uint64_t marking) {
        // A block marked twice is counted once; only its number changes, which makes its earlier
        // queue entry stale. bytes must be final by now, since the same amount is subtracted
        // later.
        if (marking_ == 0) {
            *doneBytes_ += bytes;
        }
        marking_ = marking;
    }
    void notDone() {
        if (marking_ != 0) {
            *doneBytes_ -= bytes;
        }
        marking_ = 0;
    }
    // Whether the block is done, by that marking.
    bool doneBy(uint64_t marking) const { return marking_ == marking; }

    std::unique_ptr<uint8_t[]> data;
    uint64_t bytes = 0;
    // The block's pixels inside the image.
    Area area{};
    // One bit per pixel of the area, row by row, set once a read delivered
    // it.
    uint32_t wordsPerRow = 0;
    std::vector<uint64_t> delivered;
    uint64_t pixelsLeft = 0;
    // The columns of the reads that used the block, while they were one
    // span.
    uint32_t spanFirstCol = 0;
    uint32_t spanLastCol = 0;
    bool oneSpan = true;

private:
    uint64_t* doneBytes_;
    // The marking that made the block done; 0 while it is not.
    uint64_t marking_ = 0;
};

ZVTIFFKeptBlocks::ZVTIFFKeptBlocks() : ZVTIFFKeptBlocks(zvStripMemoryLimit()) {}

ZVTIFFKeptBlocks::ZVTIFFKeptBlocks(uint64_t limit) : cache_(limit) {}

void ZVTIFFKeptBlocks::setLayout(const ZVTIFFBlockLayout& layout, uint32_t imageWidth,
                                 uint32_t imageHeight) {
    // Keys hold only the block number, so a block of the old layout would otherwise be found under
    // the same number in the new one.
    if (layout != layout_ || imageWidth != imageWidth_ || imageHeight != imageHeight_) {
        clear();
    }
    layout_ = layout;
    imageWidth_ = imageWidth;
    imageHeight_ = imageHeight;
    // One row of blocks across the image, every plane, with their records.
    doneAllowance_ = uint64_t{layout.blocksAcross} * layout.planes *
                     (layout.blockBytes + sizeof(Block) +
                      uint64_t{wordsFor(layout.blockWidth)} * layout.blockHeight * 8);
}

void ZVTIFFKeptBlocks::clear() {
    cache_.clear();
    done_.clear();
}

ZVTIFFKeptBlocks::Area ZVTIFFKeptBlocks::blockArea(uint32_t index) const {
    const uint32_t blockCol = index % layout_.blocksAcross;
    // The modulo removes the plane: with 4 blocks across and 3 down, index 17 is column 1 and 17 /
    // 4 % 3 = row 1, in the second plane.
    const uint32_t blockRow = index / layout_.blocksAcross % layout_.blocksDown;
    Area area{};
    area.firstCol = blockCol * layout_.blockWidth;
    area.firstRow = blockRow * layout_.blockHeight;
    area.lastCol = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{area.firstCol} + layout_.blockWidth, imageWidth_) - 1);
    area.lastRow = area.firstRow + layout_.rowsInBlockRow(blockRow, imageHeight_) - 1;
    return area;
}

bool ZVTIFFKeptBlocks::fits(uint64_t reserve) const {
    // The first test keeps the subtraction in the second from wrapping, and subtracting avoids the
    // overflow that adding reserve could cause.
    return layout_.blockBytes <= cache_.getLimit() &&
           reserve <= cache_.getLimit() - layout_.blockBytes;
}

bool ZVTIFFKeptBlocks::keepsWhole(uint32_t index, const Read& read) const {
    // Inside the scene on every side where the image goes on: the reads
    // after it, in order, do not come back.
    const Area area = blockArea(index);
    const Area& scene = read.scene;
    // The comparisons are strict: a block ending exactly on the scene's last column is at its edge
    // and stays, unless the image ends there too.
    const bool inside = (area.firstCol > scene.firstCol || scene.firstCol == 0) &&
                        (area.firstRow > scene.firstRow || scene.firstRow == 0) &&
                        (area.lastCol < scene.lastCol || scene.lastCol + 1 == imageWidth_) &&
                        (area.lastRow < scene.lastRow || scene.lastRow + 1 == imageHeight_);
    return !inside;
}

const uint8_t* ZVTIFFKeptBlocks::find(uint32_t index) {
    auto* block = static_cast<Block*>(cache_.find(keyOf(index)));
    if (block == nullptr) {
        return nullptr;
    }
    // The block's queue entry stays behind, but marking 0 matches none, as markings start at 1.
    block->notDone();
    return block->data.get();
}

bool ZVTIFFKeptBlocks::contains(uint32_t index) const {
    return cache_.contains(keyOf(index));
}

bool ZVTIFFKeptBlocks::markDelivered(Block& block, const Area& part, const Area& window) {
    if (block.oneSpan &&
        (window.firstCol != block.spanFirstCol || window.lastCol != block.spanLastCol)) {
        // Never set back to true: once reads with different columns have used the block, pass
        // leaves it alone.
        block.oneSpan = false;
    }
    const uint32_t first = part.firstCol - block.area.firstCol;
    const uint32_t last = part.lastCol - block.area.firstCol;
    for (uint32_t row = part.firstRow; row <= part.lastRow; ++row) {
        uint64_t* words =
            block.delivered.data() + std::size_t{row - block.area.firstRow} * block.wordsPerRow;
        for (uint32_t word = first / kBitsPerWord; word <= last / kBitsPerWord; ++word) {
            // Only bits not yet set are counted, so overlapping reads do not lower pixelsLeft
            // twice for one pixel. The part must lie within the block's area, or the offsets leave
            // the bitmap.
            const uint64_t fresh = maskOf(word, first, last) & ~words[word];
            block.pixelsLeft -= static_cast<uint64_t>(std::popcount(fresh));
            words[word] |= fresh;
        }
    }
    return block.pixelsLeft == 0;
}

void ZVTIFFKeptBlocks::settleFinished(uint32_t index, Block& block, const Read& read) {
    // Either branch can free the block, as trimDone may reach the one just marked, so the
    // reference must not be used after this call.
    if (keepsWhole(index, read)) {
        markDone(index, block);
        trimDone();
    } else {
        cache_.drop(keyOf(index));
    }
}

void ZVTIFFKeptBlocks::deliver(uint32_t index, const Area& part, const Read& read) {
    // Unlike find, this leaves a done mark in place. A block already delivered in full returns
    // true again, so one revived by find is marked anew and moves to the back of the queue.
    auto* block = static_cast<Block*>(cache_.peek(keyOf(index)));
    if (block != nullptr && markDelivered(*block, part, read.window)) {
        settleFinished(index, *block, read);
    }
}

void ZVTIFFKeptBlocks::keep(uint32_t index, std::unique_ptr<uint8_t[]> data, const Area& part,
                            const Read& read, uint64_t reserve) {
    const Area area = blockArea(index);
    // Returning here frees the pixels, since data is owned by this call.
    if (part == area && !keepsWhole(index, read)) {
        return;
    }
    // Without memory for its record the block is only not kept.
    std::unique_ptr<Block> block(new (std::nothrow) Block(&doneBytes_));
    if (block == nullptr) {
        return;
    }
    block->area = area;
    block->wordsPerRow = wordsFor(area.lastCol - area.firstCol + 1);
    const uint64_t rows = uint64_t{area.lastRow} - area.firstRow + 1;
    try {
        block->delivered.assign(rows * block->wordsPerRow, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    block->pixelsLeft = rows * (uint64_t{area.lastCol} - area.firstCol + 1);
    block->spanFirstCol = read.window.firstCol;
    block->spanLastCol = read.window.lastCol;
    block->data = std::move(data);
    // The bitmap and record count towards the limit too: a 256 by 256 block has 4 words a row,
    // 1024 words or 8192 bytes.
    block->bytes = layout_.blockBytes + block->delivered.size() * sizeof(uint64_t) + sizeof(Block);
    // True only if this one read covered the whole area; the early return has already handled
    // blocks to be freed, so here the block is just marked done.
    const bool finished = markDelivered(*block, part, read.window);
    // Taken before the move empties the pointer; after the call it is valid only if the cache
    // accepted the block.
    Block& kept = *block;
    // A block that does not fit is freed by the cache.
    if (cache_.keep(keyOf(index), std::move(block), kept.bytes, reserve) && finished) {
        markDone(index, kept);
        trimDone();
    }
}

void ZVTIFFKeptBlocks::pass(const Area& before, const Area& read, bool upward) {
    const uint32_t height = layout_.blockHeight;
    // The rows of blocks the read has left behind since `before`.
    const uint32_t firstRow = upward ? read.lastRow / height + 1 : before.firstRow / height;
    // The block row that the read itself starts in is left out. With height 64, going down from
    // rows 0-99 to 100-199 passes only block row 0; going up from 100-199 to 0-99 passes rows 2
    // and 3, as row 1 is still shared.
    const uint32_t endRow =
        std::min(upward ? before.lastRow / height + 1 : read.firstRow / height, layout_.blocksDown);
    for (uint32_t plane = 0; plane < layout_.planes; ++plane) {
        for (uint32_t row = firstRow; row < endRow; ++row) {
            for (uint32_t col = read.firstCol / layout_.blockWidth;
                 col <= read.lastCol / layout_.blockWidth; ++col) {
                const uint32_t index = layout_.blockIndex(col, row, plane);
                auto* block = static_cast<Block*>(cache_.peek(keyOf(index)));
                // Pixels may still be undelivered here: blocks beside a cropped read never get
                // them all and would otherwise stay until the cache needs room.
                if (block != nullptr && block->oneSpan && block->spanFirstCol == read.firstCol &&
                    block->spanLastCol == read.lastCol) {
                    markDone(index, *block);
                }
            }
        }
    }
    trimDone();
}

void ZVTIFFKeptBlocks::markDone(uint32_t index, Block& block) {
    const uint64_t marking = ++markings_;
    block.markDone(marking);
    done_.emplace_back(index, marking);
}

void ZVTIFFKeptBlocks::trimDone() {
    while (doneBytes_ > doneAllowance_ && !done_.empty()) {
        const auto [index, marking] = done_.front();
        done_.pop_front();
        const auto* block = static_cast<const Block*>(cache_.peek(keyOf(index)));
        // A different marking means the block was found again or marked later, so this entry no
        // longer speaks for it. Dropping a matching block lowers doneBytes_, which moves the loop
        // towards its end.
        if (block != nullptr && block->doneBy(marking)) {
            cache_.drop(keyOf(index));
        }
    }
    // Entries of blocks found again or given up otherwise are only skipped;
    // they are cleared away once they outnumber the kept blocks.
    if (done_.size() > 2 * cache_.getCount() + 16) {
        // With 10 kept blocks this runs from 37 entries on. At most one entry per kept block
        // survives, so each sweep removes more than half and its cost spreads over many markings.
        std::erase_if(done_, [this](const std::pair<uint32_t, uint64_t>& entry) {
            const auto* block = static_cast<const Block*>(cache_.peek(keyOf(entry.first)));
            return block == nullptr || !block->doneBy(entry.second);
        });
    }
}

} // namespace Zenvarlabs
