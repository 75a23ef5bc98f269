/*
 * Works out which coefficients of each subband a scene needs over a span of levels and tests
 * subblocks against the result. setScene shifts the scene into the image's placement, checks it,
 * then walks from the finest level to the coarsest and stores one rectangle per subband in rects_.
 * intersects, intersectsPartly and coverage go through overlap, which applies the level filter and
 * intersects the subblock with that rectangle. Until setScene has succeeded once the rectangles
 * are empty, so these queries find nothing.
 */
#include "tessara/tg3decoder/TG3SubblockRectLocator.h"

#include "tessara/container/TG3ImageInfo.h"
#include "tessara/container/TG3KernelStatus.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Zenvarlabs {

namespace {

constexpr ZVIPixelRect kEmptyRect{0, 1, -1, 0};

struct Range {
    int32_t first;
    int32_t last;
};

// The high-pass and low-pass coefficients of a level of the given size
// whose synthesis reaches the pixel range [first, last].
Range highPassSupport(int32_t first, int32_t last, int64_t size) {
    // Pixels 5 to 9 of a level of size 100 need coefficients 1 to 5: (4 - 1) >> 1 and (9 + 1 + 1)
    // / 2. The size caps the end: for size 8 it is at most (8 - 2) / 2 = 3, the last of four.
    const int64_t even = first - (first & 1);
    return {static_cast<int32_t>(std::max<int64_t>(even - 1, 0) >> 1),
            static_cast<int32_t>(std::min<int64_t>(int64_t{last} + (last & 1) + 1, size - 2) / 2)};
}

Range lowPassSupport(int32_t first, int32_t last, int64_t size) {
    // The same pixels 5 to 9 give 2 to 5 here; the end is capped at (size - 1) / 2, which is 3 for
    // sizes 7 and 8 alike.
    return {std::max(first, 0) >> 1,
            static_cast<int32_t>(std::min<int64_t>(int64_t{last} + (last & 1) + 1, size - 1) / 2)};
}

ZVIPixelRect rectOf(const Range& columns, const Range& rows) {
    if (columns.last < columns.first || rows.last < rows.first) {
        return kEmptyRect;
    }
    return {columns.first, rows.first, columns.last, rows.last};
}

bool isEmpty(const ZVIPixelRect& r) {
    return r.lastCol < r.firstCol || r.lastRow < r.firstRow;
}

int64_t areaOf(const ZVIPixelRect& r) {
    return isEmpty(r)
               ? 0
               : (int64_t{r.lastCol} - r.firstCol + 1) * (int64_t{r.lastRow} - r.firstRow + 1);
}

} // namespace

TG3SubblockLocator::TG3SubblockLocator(const TG3ImageInfo& info)
    : info_(info), scene_{0, 0, info.width - 1, info.height - 1}, firstLevel_(0),
      lastLevel_(info.numLevels) {}

TG3SubblockRectLocator::TG3SubblockRectLocator(const TG3ImageInfo& info)
    : TG3SubblockLocator(info) {
    // An allocation failure does not leave the constructor; with rects_ empty, the size test in
    // overlap turns down any subband.
    try {
        rects_.assign(static_cast<std::size_t>(info.getSubbandCount()), kEmptyRect);
    } catch (const std::bad_alloc&) {
        rects_.clear(); // setScene reports it
    }
}

// The scene is given relative to the placement of firstLevel. The checks come before the first
// write, so a failed call keeps the previous scene, levels and rectangles.
int32_t TG3SubblockRectLocator::setScene(const ZVIPixelRect& scene, uint8_t firstLevel,
                                         uint8_t lastLevel) {
    if (scene.firstCol < 0 || scene.firstRow < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    ZVIPixelRect placement;
    const int32_t status = info_.getLevelRect(firstLevel, true, true, &placement);
    if (status != 0) {
        return status;
    }
    // Adding in 64 bits and capping at INT32_MAX keeps a large lastCol or lastRow from wrapping to
    // a negative value, which would pass the bounds test below.
    const ZVIPixelRect moved{static_cast<int32_t>(int64_t{scene.firstCol} + placement.firstCol),
                             static_cast<int32_t>(int64_t{scene.firstRow} + placement.firstRow),
                             static_cast<int32_t>(std::min<int64_t>(
                                 int64_t{scene.lastCol} + placement.firstCol, INT32_MAX)),
                             static_cast<int32_t>(std::min<int64_t>(
                                 int64_t{scene.lastRow} + placement.firstRow, INT32_MAX))};
    if (moved.lastCol > placement.lastCol || moved.lastRow > placement.lastRow) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    const int n = info_.numLevels;
    const int first = firstLevel + info_.levelOffset;
    const int last = lastLevel + info_.levelOffset;
    if (first > n || last > n || first < 0 || last < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_BadArgument);
    }
    if (rects_.size() != static_cast<std::size_t>(info_.getSubbandCount())) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_OutOfMemory);
    }
    std::fill(rects_.begin(), rects_.end(), kEmptyRect);
    scene_ = moved;
    firstLevel_ = static_cast<uint8_t>(first);
    lastLevel_ = static_cast<uint8_t>(last);

    // From the finest level down: the whole level above the first level and
    // beyond the last, the scene's footprint in between.
    int64_t w = info_.width;
    int64_t h = info_.height;
    ZVIPixelRect current = moved;
    for (int depth = 0; depth < n; ++depth) {
        if (depth < first || depth >= last) {
            current = {0, 0, static_cast<int32_t>(w - 1), static_cast<int32_t>(h - 1)};
        } else if (depth == first) {
            // Finer levels have carried a whole-level footprint down to here, so the scene has to
            // be put back in at its own level.
            current = moved;
        }
        // Each step fills subbands 4k - 3 to 4k: with n = 5, depth 0 fills 17 to 20 and depth 4
        // fills 1 to 4.
        const int k = n - depth;
        const Range highCols = highPassSupport(current.firstCol, current.lastCol, w);
        const Range lowCols = lowPassSupport(current.firstCol, current.lastCol, w);
        const Range highRows = highPassSupport(current.firstRow, current.lastRow, h);
        const Range lowRows = lowPassSupport(current.firstRow, current.lastRow, h);
        rects_[4 * k] = rectOf(highCols, highRows);
        rects_[4 * k - 1] = rectOf(lowCols, highRows);
        rects_[4 * k - 2] = rectOf(highCols, lowRows);
        rects_[4 * k - 3] = rectOf(lowCols, lowRows);
        // The low-low rectangle is the pixel range of the next coarser level, whose size is
        // rounded up because the low-pass half takes the odd coefficient.
        current = rects_[4 * k - 3];
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    // Subband 0 gets the same rectangle as subband 1, or the scene itself when there are no
    // levels.
    rects_[0] = current;
    return 0;
}

// Subband 4k - 3 counts one level coarser than its three siblings, except at depth 0. With n = 5,
// subbands 14 to 16 have depth 1 and 13 has depth 2, while 17 to 20 all have depth 0.
bool TG3SubblockRectLocator::passesLevelFilter(int subband) const {
    const int n = info_.numLevels;
    int depth = n;
    if (subband != 0) {
        depth = n - (subband + 3) / 4;
        if (subband % 4 == 1 && depth != 0) {
            ++depth;
        }
    }
    // A last level equal to n includes depth n, so that subband 0 passes; otherwise the end is
    // exclusive, and levels 1 to 3 admit depths 1 and 2.
    if (lastLevel_ == n) {
        return depth >= firstLevel_;
    }
    return firstLevel_ <= depth && depth < lastLevel_;
}

// block and common are left unset when the subband or level test fails, so callers may use them
// only after true.
bool TG3SubblockRectLocator::overlap(int subband, int64_t subblock, ZVIPixelRect* block,
                                     ZVIPixelRect* common) const {
    if (subband < 0 || subband >= static_cast<int>(rects_.size()) || !passesLevelFilter(subband)) {
        return false;
    }
    info_.getSubblockRect(subband, subblock, block);
    const ZVIPixelRect& r = rects_[subband];
    *common = {std::max(block->firstCol, r.firstCol), std::max(block->firstRow, r.firstRow),
               std::min(block->lastCol, r.lastCol), std::min(block->lastRow, r.lastRow)};
    return !isEmpty(*common);
}

bool TG3SubblockRectLocator::intersects(int subband, int64_t subblock) const {
    ZVIPixelRect block, common;
    return overlap(subband, subblock, &block, &common);
}

bool TG3SubblockRectLocator::intersectsPartly(int subband, int64_t subblock) const {
    ZVIPixelRect block, common;
    return overlap(subband, subblock, &block, &common) && !(common == block);
}

float TG3SubblockRectLocator::coverage(int subband, int64_t subblock) const {
    ZVIPixelRect block, common;
    if (!overlap(subband, subblock, &block, &common)) {
        return 0.0f;
    }
    if (common == block) {
        return 1.0f;
    }
    // The divisor is not zero: overlap returned true, so block holds at least the common area.
    return static_cast<float>(areaOf(common)) / static_cast<float>(areaOf(block));
}

bool TG3SubblockRectLocator::isExcluded(int, int64_t) const {
    return false;
}

// Bounds are inclusive and relative to the subblock. Source and destination both hold packed rows
// of the subblock's width, and a coefficient keeps its place: row 2, column 5 at width 64 is
// element 133 in both.
void TG3SubblockRectLocator::copyWindow(int subband, int64_t subblock, int32_t* const* destination,
                                        const int32_t* const* source, int32_t firstCol,
                                        int32_t lastCol, int32_t firstRow, int32_t lastRow,
                                        int bandCount) const {
    int32_t width = 0;
    int32_t height = 0;
    info_.getSubblockSize(subband, subblock, &width, &height);
    firstCol = std::max(firstCol, 0);
    firstRow = std::max(firstRow, 0);
    lastCol = std::min(lastCol, width - 1);
    lastRow = std::min(lastRow, height - 1);
    if (lastCol < firstCol || lastRow < firstRow) {
        return;
    }
    const std::size_t count = static_cast<std::size_t>(lastCol - firstCol + 1);
    for (int b = 0; b < bandCount; ++b) {
        for (int32_t row = firstRow; row <= lastRow; ++row) {
            const std::ptrdiff_t start = std::ptrdiff_t{row} * width + firstCol;
            std::memcpy(destination[b] + start, source[b] + start, count * sizeof(int32_t));
        }
    }
}

} // namespace Zenvarlabs
