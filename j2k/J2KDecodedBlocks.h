// The blocks a codestream keeps decoded between its decodes: whole tiles,
// bands of rows of an untiled image, or the whole image, each with the
// samples of every component at one resolution and layer count, so that
// reads of any size and in any order decode each block once.
//
// One cache (core/ZVIDecodedBlockCache.h) holds them, bounded in bytes (the
// strip memory limit unless set) beside what the decode in progress holds,
// the least recently used given up first. Blocks the reads have passed, or
// left behind, are dropped as soon as an area shows it (ZVIReadCourse.h):
// a read going down, or up, the image holds the blocks of the rows it is in,
// not those it has read. Blocks of another resolution, layer count or kind
// are dropped when the reads turn to a new one.
//
// Not thread-safe: blocks decoded on several threads are kept from the
// thread that waits for them.
#pragma once

#include "core/ZVIDecodedBlockCache.h"
#include "core/ZVIReadCourse.h"
#include "j2k/J2KCodestreamInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Zenvarlabs {

// Frees a sample buffer the decoder allocated.
struct J2KSampleBufferFree {
    void operator()(int32_t* samples) const;
};

// The samples of every component over an area of the reference grid (at
// the resolution decoded), each kept as narrow as its values allow: a byte
// for samples of up to 8 bits, two for up to 16, else four, so that a kept
// block of 8-bit samples takes a quarter of what the decoder delivers.
class J2KDecodedBlock : public ZVIDecodedBlock {
public:
    J2KGridRect area{0, 0, 0, 0};

    // Makes room for `count` components, after which different components
    // may be stored on different threads at once: false when memory cannot
    // be had.
    [[nodiscard]] bool setComponents(std::size_t count);
    // Stores component `i` (width x height samples, row by row, of that
    // precision and sign): false when memory cannot be had.
    [[nodiscard]] bool store(std::size_t i, const int32_t* samples, uint64_t width, uint64_t height,
                             uint32_t precision, bool isSigned);
    std::size_t components() const { return planes_.size(); }
    uint64_t width(std::size_t i) const { return planes_[i].width; }
    uint64_t height(std::size_t i) const { return planes_[i].height; }
    // Copies `count` samples of component i's row y, from column x on.
    void read(std::size_t i, uint64_t x, uint64_t y, uint64_t count, int32_t* out) const;
    uint64_t getBytes() const;

private:
    struct Plane {
        uint64_t width = 0;
        uint64_t height = 0;
        uint8_t size = 4; // bytes a sample
        bool isSigned = false;
        // Not cleared when allocated: every byte is written when stored.
        std::unique_ptr<uint8_t[]> data;
        uint64_t bytes = 0;
    };
    std::vector<Plane> planes_;
};

enum class J2KBlockKind : uint8_t {
    Tile,
    Band,
    WholeImage,
};

// What a block was decoded as: its kind, the levels discarded and the layers
// decoded (0 = all).
struct J2KBlockGroup {
    J2KBlockKind kind = J2KBlockKind::Tile;
    uint32_t reduce = 0;
    uint32_t layers = 0;

    bool operator==(const J2KBlockGroup&) const = default;
};

class J2KDecodedBlocks {
public:
    // The area a block of the group covers on the reference grid.
    using AreaOf = std::function<J2KGridRect(const J2KBlockGroup&, uint64_t index)>;

    explicit J2KDecodedBlocks(AreaOf areaOf);

    // The most bytes the kept blocks and a decode beside them take.
    void setLimit(uint64_t bytes) { cache_.setLimit(bytes); }
    uint64_t getLimit() const { return cache_.getLimit(); }
    uint64_t getBytes() const { return cache_.getBytes(); }
    std::size_t getCount() const { return cache_.getCount(); }

    // Begins serving an area from blocks of the group: the blocks of any
    // other group are dropped, the area joins the reads' course, and the
    // blocks it leaves behind are dropped.
    void beginArea(const J2KBlockGroup& group, const J2KGridRect& area);
    // The block of that index kept for the current group, or null.
    J2KDecodedBlock* find(uint64_t index);
    // Whether the reads after the current area may need the block.
    bool isNeeded(uint64_t index) const;
    // Drops the block when the current area has passed it.
    void dropIfPassed(uint64_t index);
    // Keeps a block of the current group, beside `reserve` bytes of the
    // decode in progress; false when it does not fit (it is then freed).
    bool keep(uint64_t index, std::unique_ptr<J2KDecodedBlock> block, uint64_t reserve);
    void clear();

private:
    ZVIDecodedBlockKey keyOf(uint64_t index) const;

    AreaOf areaOf_;
    ZVIDecodedBlockCache cache_;
    ZVIReadCourse course_;
    J2KBlockGroup group_;
    bool hasGroup_ = false;
};

} // namespace Zenvarlabs
