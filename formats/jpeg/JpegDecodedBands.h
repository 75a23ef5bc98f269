// The bands of whole decoded rows a JPEG reader keeps between reads, so that
// reads of any size and in any order decode each row once while the bands
// fit: a read of a 64 x 64 block takes its rows from the band decoded for
// the blocks before it instead of decoding the image again from the top.
//
// A band holds the rows as the decoder delivers them (every component of a
// pixel together, a sample of one or two bytes), `bandRows()` rows from a
// multiple of that number; a band decoded up to damage in the file holds
// its good rows only. One cache (core/ZVIDecodedBlockCache.h) holds them,
// bounded by the strip memory limit, the least recently used given up
// first. A band spans the image's width, so reads in rows, in columns or in
// any order of blocks come back to it until they have read all of it: a
// band is kept until every pixel of it has been read since it was decoded
// (JpegReadCoverage.h), then freed, so that a read of the whole image in
// strips holds one band at a time. A scene read in strips goes down and does
// not come back: of the bands its strips have gone below that no other
// scene has read from, the last is held (a scene beside it may want it) and
// older ones let go, neither kept nor decoded on the way to a later read, so
// that a scene narrower than the image streams in the memory of a few bands.
//
//     bands.beginScene();
//     bands.passRowsAbove(stripTop);
//     bands.beginArea(area);
//     const JpegDecodedBand* band = bands.find(index);
//     ... decode it when missing, copy from it ...
//     bands.cover(index, area);
//     bands.keep(index, std::move(decoded));
#pragma once

#include "core/ZVIBlockArea.h"
#include "core/ZVIDecodedBlockCache.h"
#include "formats/jpeg/JpegReadCoverage.h"
#include "support/ZVStatus.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace Zenvarlabs {

class JpegDecodedBand : public ZVIDecodedBlock {
public:
    // Room for `bytes` bytes, left uninitialised (the decoder writes every
    // one); null when memory cannot be had.
    static std::unique_ptr<JpegDecodedBand> allocate(std::size_t bytes);

    uint8_t* data() { return samples_.get(); }
    const uint8_t* data() const { return samples_.get(); }
    // The rows the decoder delivered, from the band's first: all of them,
    // or those above damage it met.
    uint32_t goodRows() const { return goodRows_; }
    void setGoodRows(uint32_t rows) { goodRows_ = rows; }

private:
    std::unique_ptr<uint8_t[]> samples_;
    uint32_t goodRows_ = 0;
};

class JpegDecodedBands {
public:
    // Bands of an image of the given size and bytes per decoded row; every
    // band kept before is dropped and every read forgotten. 8 when the
    // record of the reads cannot be had.
    [[nodiscard]] ZVStatus setLayout(uint32_t width, uint32_t height, std::size_t rowBytes);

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

    // A new scene is read: its strips follow, going down.
    void beginScene();
    // The scene's strips have reached the row: the bands above it that only
    // this scene read from, past the last kHeldPassedBands, are dropped and
    // their reads forgotten.
    void passRowsAbove(uint32_t row);
    static constexpr std::size_t kHeldPassedBands = 1;

    // Notes the next area read (columns and rows of the image): the rows the
    // reads have spanned grow, and a band it touches that the reads had read
    // whole, and that is no longer kept, begins a new round of reads.
    void beginArea(const ZVIBlockArea& area);
    // Whether the band lies within the rows the reads have spanned so far.
    bool withinReads(uint32_t band) const;

    // The band kept under the index, now the most recently used; null when
    // none is.
    const JpegDecodedBand* find(uint32_t band);
    bool contains(uint32_t band) const;
    // Whether reads may still need the band: some pixel of it is unread in
    // this round of reads.
    bool isNeeded(uint32_t band) const;
    // Whether reads may come back to the band: it is needed, and no scene
    // let it go as it passed (passRowsAbove) without another read since.
    bool mayBeWanted(uint32_t band) const;
    // How many more whole bands the limit holds beside the kept ones and
    // `reserve` bytes, giving none of them up.
    uint64_t roomFor(uint64_t reserve) const;

    // Records that the area's part of the band was read, and drops the band
    // once the reads have read all of it.
    void cover(uint32_t band, const ZVIBlockArea& area);
    // Keeps a decoded band while the reads still need it and it fits; false
    // (and the band freed) otherwise.
    bool keep(uint32_t band, std::unique_ptr<JpegDecodedBand> decoded);

    uint64_t getBytes() const { return cache_.getBytes(); }
    void setLimit(uint64_t bytes) { cache_.setLimit(bytes); }

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::size_t rowBytes_ = 0;
    uint32_t bandRows_ = 64;
    ZVIDecodedBlockCache cache_;
    // What the reads have read of each band in the current round.
    std::vector<JpegReadCoverage> coverage_;
    // The scene that first read each band in the current round: 0 none,
    // kManyScenes when more than one did, kLetGo when the scene that read it
    // let it go.
    std::vector<uint64_t> readBy_;
    static constexpr uint64_t kManyScenes = UINT64_MAX;
    static constexpr uint64_t kLetGo = UINT64_MAX - 1;
    uint64_t scene_ = 1;
    // The first band of the current scene not yet judged passed, and the
    // bands it passed that are still held, oldest first.
    static constexpr uint32_t kNoStrip = UINT32_MAX;
    uint32_t passCursor_ = kNoStrip;
    std::deque<uint32_t> passed_;
    // The rows the reads have spanned, [readTop_, readBottom_).
    uint32_t readTop_ = 0;
    uint32_t readBottom_ = 0;

    // Drops the band and starts its round again, as one no read wants.
    void letGo(uint32_t band);
};

} // namespace Zenvarlabs
