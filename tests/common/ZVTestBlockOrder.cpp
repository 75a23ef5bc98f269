/*
 * Cuts an image into a grid of blocks and lists them in one of four orders, and maps those orders
 * to and from their names. The row-by-row list is the base: the bottom-up and shuffled orders
 * rearrange it, while the column order is generated directly. One name table serves both lookups,
 * so a new order needs an entry there as well as a branch in the generator.
 */
#include "common/ZVTestBlockOrder.h"

#include <algorithm>
#include <utility>

namespace Zenvarlabs {

std::vector<ZVTestBlock> zvTestBlocksInOrder(int64_t width, int64_t height, int64_t size,
                                             ZVTestBlockOrder order) {
    std::vector<ZVTestBlock> blocks;
    if (order == ZVTestBlockOrder::kColumns) {
        for (int64_t col = 0; col < width; col += size) {
            for (int64_t row = 0; row < height; row += size) {
                blocks.push_back(
                    {col, row, std::min(size, width - col), std::min(size, height - row)});
            }
        }
        return blocks;
    }
    // The size must be above 0, or the loops would not advance. With width 100 and size 64 the
    // columns start at 0 and 64, and the second block is cut to 36.
    for (int64_t row = 0; row < height; row += size) {
        for (int64_t col = 0; col < width; col += size) {
            blocks.push_back({col, row, std::min(size, width - col), std::min(size, height - row)});
        }
    }
    if (order == ZVTestBlockOrder::kUp) {
        // Only the row is compared, so the sort must be stable to keep blocks of one row from left
        // to right.
        std::stable_sort(blocks.begin(), blocks.end(),
                         [](const ZVTestBlock& a, const ZVTestBlock& b) { return a.row > b.row; });
    } else if (order == ZVTestBlockOrder::kShuffled) {
        // bench/lib/gdal_reads.py shuffles with the same generator.
        uint64_t state = 7;
        // Index i - 1 swaps with one in 0 to i - 1. The state wraps modulo 2^64, and the shift
        // drops the low bits, which are the least random in such a generator.
        for (std::size_t i = blocks.size(); i > 1; --i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            std::swap(blocks[i - 1], blocks[(state >> 33) % i]);
        }
    }
    return blocks;
}

namespace {

constexpr std::pair<ZVTestBlockOrder, const char*> kNames[] = {
    {ZVTestBlockOrder::kRows, "rows"},
    {ZVTestBlockOrder::kColumns, "columns"},
    {ZVTestBlockOrder::kUp, "up"},
    {ZVTestBlockOrder::kShuffled, "shuffled"},
};

} // namespace

bool zvTestBlockOrderNamed(const std::string& name, ZVTestBlockOrder* order) {
    for (const auto& [value, text] : kNames) {
        if (name == text) {
            *order = value;
            return true;
        }
    }
    // The output is left untouched here.
    return false;
}

const char* zvTestBlockOrderName(ZVTestBlockOrder order) {
    for (const auto& [value, text] : kNames) {
        if (value == order) {
            return text;
        }
    }
    return "";
}

} // namespace Zenvarlabs
