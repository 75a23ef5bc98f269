// The bands of whole decoded rows a JPEG reader keeps between reads, so that
// reads of any size and in any order decode each row once while the bands
// fit: a read of a 64 x 64 block takes its rows from the band decoded for
// the block before it instead of decoding the image again from the top.
//
// A band holds the rows as the decoder delivers them (every component of a
// pixel together, a sample of one or two bytes), `bandRows()` rows from a
// multiple of that number. One cache (core/ZVIDecodedBlockCache.h) holds
// them, bounded by the strip memory limit, the least recently used given up
// first; bands the reads have passed, or left behind, going down or up the
// image, are dropped as soon as an area shows it (core/ZVIReadCourse.h).
//
//     bands.beginArea(area);
//     const JpegDecodedBand* band = bands.find(index);
//     ... decode it when missing, copy from it ...
//     bands.keep(index, std::move(decoded));
#pragma once

#include "core/ZVIBlockArea.h"
#include "core/ZVIDecodedBlockCache.h"
#include "core/ZVIReadCourse.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class JpegDecodedBand : public ZVIDecodedBlock {
public:
    // Room for `bytes` bytes, left uninitialised (the decoder writes every
    // one); null when memory cannot be had.
    static std::unique_ptr<JpegDecodedBand> allocate(std::size_t bytes);

    uint8_t* data() { return samples_.get(); }
    const uint8_t* data() const { return samples_.get(); }

private:
    std::unique_ptr<uint8_t[]> samples_;
};

class JpegDecodedBands {
public:
    // Bands of an image of the given size and bytes per decoded row; every
    // band kept before is dropped.
    void setLayout(uint32_t width, uint32_t height, std::size_t rowBytes);

    // About a million samples of each component a band, in whole multiples
    // of 64 rows (which keeps band starts on the decoder's rows of blocks).
    static uint32_t bandRowsFor(uint32_t width);

    uint32_t bandRows() const { return bandRows_; }
    uint32_t bandOf(uint32_t row) const { return row / bandRows_; }
    uint32_t firstRowOf(uint32_t band) const { return band * bandRows_; }
    // Rows of the band (the last band may be shorter).
    uint32_t rowsOf(uint32_t band) const;
    std::size_t rowBytes() const { return rowBytes_; }
    std::size_t bytesOf(uint32_t band) const { return std::size_t{rowsOf(band)} * rowBytes_; }
    // How many whole bands the cache's limit holds at once (at least 1).
    uint64_t bandsThatFit() const;

    // Notes the next area read (columns and rows of the image) and drops the
    // bands whose rows the reads have left behind.
    void beginArea(const ZVIBlockArea& area);
    // The way the reads go down the image: +1 down, -1 up, 0 not yet known.
    int vertical() const { return course_.vertical(); }

    // The band kept under the index, now the most recently used; null when
    // none is.
    const JpegDecodedBand* find(uint32_t band);
    bool contains(uint32_t band) const;
    // Whether the reads after the noted area still need the band.
    bool isNeeded(uint32_t band) const;
    // Keeps a decoded band while the reads still need it and it fits; false
    // (and the band freed) otherwise.
    bool keep(uint32_t band, std::unique_ptr<JpegDecodedBand> decoded);
    void dropIfPassed(uint32_t band);

    uint64_t getBytes() const { return cache_.getBytes(); }
    void setLimit(uint64_t bytes) { cache_.setLimit(bytes); }

private:
    ZVIBlockArea areaOf(uint32_t band) const;

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::size_t rowBytes_ = 0;
    uint32_t bandRows_ = 64;
    ZVIDecodedBlockCache cache_;
    ZVIReadCourse course_;
};

} // namespace Zenvarlabs
