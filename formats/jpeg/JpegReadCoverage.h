// Which pixels of a band of whole rows the reads have taken, so that the
// JPEG reader keeps a decoded band while some of it is still unread and
// frees it once every pixel was read: reads in rows, in columns or in any
// order of blocks all cover a band before they leave it for good.
//
// The covered part is held as slabs of rows, each with the runs of columns
// covered in every row of the slab (blocks on a grid give one slab a row of
// blocks). A record that would grow past a bound (reads of many odd sizes)
// is given up: the band then counts as never covered, and only the cache's
// limit frees it.
//
//     JpegReadCoverage covered;
//     covered.reset(width, rows);
//     covered.add(x0, x1, y0, y1);
//     if (covered.whole()) ... // every pixel read
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace Zenvarlabs {

class JpegReadCoverage {
public:
    // Nothing of a band of the given size covered.
    void reset(uint32_t width, uint32_t rows);
    // Columns [x0, x1) of rows [y0, y1) of the band read; clipped to it.
    void add(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1);
    // Whether every pixel of the band was read.
    bool whole() const { return whole_; }
    // Whether any pixel was read (or the record was given up).
    bool touched() const { return touched_; }

    // Columns and slabs recorded, bounded.
    static constexpr std::size_t kMostRuns = 4096;

private:
    using Runs = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Slab {
        // First row; the slab ends where the next begins (or at the band's end).
        uint32_t y0;
        Runs runs;
    };

    // Index of the slab that starts at row y (splitting the one around it).
    std::size_t splitAt(uint32_t y);
    static void addRun(Runs* runs, uint32_t x0, uint32_t x1);
    void giveUp();

    uint32_t width_ = 0;
    uint32_t rows_ = 0;
    std::vector<Slab> slabs_;
    std::size_t runCount_ = 0;
    bool whole_ = false;
    bool touched_ = false;
    bool givenUp_ = false;
};

} // namespace Zenvarlabs
