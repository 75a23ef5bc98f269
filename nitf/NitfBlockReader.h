// The common part of the readers that assemble a blocked (or masked) NITF
// image segment block by block: a cache of the block-aligned scene of the
// last strip, so that the strips which fall into the same blocks decode them
// once, and the copy from the cache into the caller's strip.
//
// Absent blocks of a masked segment are neither read nor decoded: their
// pixels are the pad pixel (the reader's no-data pixel) when the segment has
// one, else the background pixel, else 0. Stored pixels are delivered as they
// are, pad pixels included, exactly as the single-block readers deliver them.
#pragma once

#include "core/ZVISceneBuffer.h"
#include "nitf/NitfImageReader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zenvarlabs::Nitf {

class BlockReader : public ImageReader {
public:
    // Where block i lies in the image data window: false for a block the
    // mask marks absent; a segment without a table has one block covering the
    // whole window.
    bool getBlockPlace(uint32_t index, uint64_t* start, uint64_t* end) const;

    // Block-aligned scenes decoded so far (a strip inside the last one
    // decodes nothing).
    uint64_t getCacheFills() const { return cacheFills_; }

protected:
    BlockReader() : ImageReader(false) {}

    // Fills the cache, all of whose bands are the reader's and whose
    // upper-left sample is that of block (firstRow, firstCol), with blockRows
    // x blockCols blocks. Absent blocks are filled by the caller.
    [[nodiscard]] virtual ZVStatus fillCache(ZVISceneBuffer& cache, uint32_t firstRow,
                                             uint32_t firstCol, uint32_t blockRows,
                                             uint32_t blockCols) = 0;

    // Grows the byte buffer of one block; 51207 when it cannot.
    [[nodiscard]] ZVStatus reserveBlockBytes(uint64_t bytes);
    uint8_t* blockBytes() { return blockBytes_.data(); }
    // Reads exactly count bytes at the window offset into the block bytes.
    [[nodiscard]] ZVStatus readBlockBytes(uint64_t offset, uint64_t count);
    // Fills the block's place in the cache with the absent-block pixel: one
    // band, or every band for a band of -1.
    void fillAbsentBlock(ZVISceneBuffer& cache, uint32_t blockRowInCache, uint32_t blockColInCache,
                         int32_t band = -1) const;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    [[nodiscard]] ZVStatus endDecode() override;

private:
    [[nodiscard]] ZVStatus assembleStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene);

    std::vector<uint8_t> blockBytes_;
    std::unique_ptr<ZVISceneBuffer> cache_;
    // The cached block-aligned area in pixels (valid with cache_).
    uint32_t cacheCol_ = 0;
    uint32_t cacheRow_ = 0;
    uint64_t cacheFills_ = 0;
};

} // namespace Zenvarlabs::Nitf
