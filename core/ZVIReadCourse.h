// Which way a reader's successive areas go, and so which of the blocks it
// keeps decoded (tiles, bands of rows, the whole image) the reads to come
// will not need again.
//
// Reads go down or up the image and, along a row of blocks, right or left;
// each way is learned from the areas as they come: from the first move along
// it, and afterwards changed only by two moves the other way in a row, so
// that the jump back to the start of the next row of blocks (or the top of
// the next column) does not turn it. A read that moves both ways at once (to
// the next row of blocks) tells only the vertical way. An area whose rows
// neither meet nor overlap those of the area before it starts the course
// anew (a read elsewhere, the next column of blocks).
//
// An area passes a block when it reaches the block's last rows the way the
// reads go (its bottom going down, its top going up) and its last columns
// along the rows; once the reads have left their first row, within the
// columns they covered (a scene whose edge cuts a block still passes it).
// While a way is not known, an area passes a block only by covering it that
// way whole. A block lies behind an
// area when the reads have left its rows: above the area going down, below it
// going up.
//
//     course.note(area);
//     if (course.passes(tile)) ... // no later read needs the tile
#pragma once

#include "core/ZVIBlockArea.h"

#include <cstdint>

namespace Zenvarlabs {

class ZVIReadCourse {
public:
    // Forgets every area (the reads start anew: another resolution or layer
    // count).
    void reset() { *this = ZVIReadCourse(); }
    // The next area read, on the reference grid.
    void note(const ZVIBlockArea& area);

    // Whether the reads after the noted area need nothing of the block.
    bool passes(const ZVIBlockArea& block) const;
    // Whether the reads have left the block's rows behind.
    bool leftBehind(const ZVIBlockArea& block) const;

    // The ways learned: +1 down (right), -1 up (left), 0 not yet known.
    int vertical() const { return vertical_.way; }
    int horizontal() const { return horizontal_.way; }

private:
    struct Way {
        int way = 0;
        int against = 0;
        void move(int sign);
    };

    bool started_ = false;
    ZVIBlockArea area_{0, 0, 0, 0};
    // The columns the reads have covered.
    uint64_t coveredX0_ = 0;
    uint64_t coveredX1_ = 0;
    Way vertical_;
    Way horizontal_;
};

} // namespace Zenvarlabs
