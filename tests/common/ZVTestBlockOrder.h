// The blocks of an image in the orders a caller may read them: row by row,
// column by column, rows from the bottom up, or shuffled. The shuffle is
// the project's own (a fixed 64-bit linear congruential generator driving
// a Fisher-Yates shuffle), so that a test, a bench program and the bench's
// GDAL loop (bench/lib/gdal_reads.py) read the same blocks in the same
// order on every platform.
//
//     for (const ZVTestBlock& b : zvTestBlocksInOrder(w, h, 64, ZVTestBlockOrder::kColumns)) ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {

struct ZVTestBlock {
    int64_t col, row, cols, rows;
};

enum class ZVTestBlockOrder {
    // Rows of blocks from the top, each from left to right.
    kRows,
    // Columns of blocks from the left, each from top to bottom.
    kColumns,
    // Rows of blocks from the bottom up, each from left to right.
    kUp,
    // Every block once, shuffled.
    kShuffled,
};

// size x size blocks of a width x height image (those at the right and
// bottom edges cut to the image).
std::vector<ZVTestBlock> zvTestBlocksInOrder(int64_t width, int64_t height, int64_t size,
                                             ZVTestBlockOrder order);
// The order of a name: "rows", "columns", "up", "shuffled"; false for any
// other.
bool zvTestBlockOrderNamed(const std::string& name, ZVTestBlockOrder* order);
const char* zvTestBlockOrderName(ZVTestBlockOrder order);

} // namespace Zenvarlabs
