/*
 * Finds which part of a subblock the image's placement covers. The subband number gives a level
 * and an orientation, the placement is mapped down to that subband by shifts, and the subblock's
 * origin on the grid is subtracted before clipping to its size. One zvComputeSubblockWindow
 * overload does this from plain geometry; the other reads the geometry from a TG3ImageInfo and
 * calls the first.
 */
#include "tessara/tg3decoder/TG3SubblockWindow.h"

#include "tessara/common/TG3ImageInfo.h"
#include "tessara/tg3decoder/TG3LevelGeometry.h"

#include <algorithm>

namespace Zenvarlabs {

namespace {

// Depths reach 62 with the deepest images; an arithmetic shift of an int64 by
// 62 already gives 0 or -1 for any value met here.
int64_t shiftDown(int64_t value, int32_t depth) {
    return value >> std::min(depth, 62);
}

// Clips [first, last] to [0, size - 1]; an empty result becomes (1, 0).
void clipToSubblock(int64_t first, int64_t last, int32_t size, int32_t* outFirst,
                    int32_t* outLast) {
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, size - 1);
    if (last < first) {
        *outFirst = 1;
        *outLast = 0;
        return;
    }
    *outFirst = static_cast<int32_t>(first);
    *outLast = static_cast<int32_t>(last);
}

} // namespace

int32_t zvSubbandLevelAndKind(int subband, int32_t levels, bool* horizontalHigh,
                              bool* verticalHigh) {
    const int32_t band = std::max(subband, 1);
    *horizontalHigh = band % 2 == 0;
    *verticalHigh = ((band - 1) / 2) % 2 == 1;
    // With 5 levels, subbands 17 to 20 give level 1 and subbands 1 to 4 give level 5.
    return levels - (band - 1) / 4;
}

void zvMapRangeToSubband(int32_t depth, bool high, int32_t scaledSize, int32_t* first,
                         int32_t* last) {
    if (depth <= 0) {
        return;
    }
    // A high-pass range starts one coefficient earlier: pixel 10 at depth 1 maps to 5 in a
    // low-pass direction and to 4 in a high-pass one.
    const int64_t flag = high ? 1 : 0;
    *first = static_cast<int32_t>(std::max<int64_t>(0, shiftDown(*first, depth) - flag));
    if (*last == 0) {
        return;
    }
    const int64_t highReach = high ? (int64_t{1} << std::min(depth - 1, 62)) : 0;
    // The end is the mapped pixel plus one coefficient, limited by the size. At depth 2 with size
    // 100 in a high-pass direction, last = 21 gives (20 >> 2) + 1 = 6, while last = 99 gives 25,
    // cut to (100 - 2 - 1) >> 2 = 24.
    const int64_t byRange = shiftDown(int64_t{*last} - 1, depth) + 1;
    const int64_t bySize = shiftDown(int64_t{scaledSize} - highReach - 1, depth);
    *last = static_cast<int32_t>(std::min(byRange, bySize));
}

int32_t zvComputeSubblockWindow(const TG3WindowGeometry& geometry, int subband, int32_t subblockRow,
                                int32_t subblockCol, uint16_t subblockSize, uint16_t width,
                                uint16_t height, TG3SubblockWindow* out) {
    bool horizontalHigh = false;
    bool verticalHigh = false;
    const int32_t depth =
        zvSubbandLevelAndKind(subband, geometry.levels, &horizontalHigh, &verticalHigh) -
        geometry.levelOffset;

    int32_t scaledWidth = 0;
    int32_t scaledHeight = 0;
    // The placement is mapped from the level that levelOffset selects, so the size limit needs the
    // size at that level. On failure out is left untouched.
    const int32_t status = zvScaleSizeToLevel(geometry.width, geometry.height, geometry.levelOffset,
                                              &scaledWidth, &scaledHeight);
    if (status != 0) {
        return status;
    }

    int32_t firstCol = geometry.placement.firstCol;
    int32_t lastCol = geometry.placement.lastCol;
    int32_t firstRow = geometry.placement.firstRow;
    int32_t lastRow = geometry.placement.lastRow;
    zvMapRangeToSubband(depth, horizontalHigh, scaledWidth, &firstCol, &lastCol);
    zvMapRangeToSubband(depth, verticalHigh, scaledHeight, &firstRow, &lastRow);

    // Widened to 64 bits before multiplying. A mapped range of 100 to 300 with an origin of 64
    // becomes 36 to 236, and clipping to width 64 leaves 36 to 63.
    const int64_t originCol = int64_t{subblockCol} * subblockSize;
    const int64_t originRow = int64_t{subblockRow} * subblockSize;
    clipToSubblock(firstCol - originCol, lastCol - originCol, width, &out->firstCol, &out->lastCol);
    clipToSubblock(firstRow - originRow, lastRow - originRow, height, &out->firstRow,
                   &out->lastRow);
    return 0;
}

int32_t zvComputeSubblockWindow(const TG3ImageInfo& info, int subband, int64_t subblock,
                                TG3SubblockWindow* out) {
    int32_t row = 0;
    int32_t column = 0;
    int32_t width = 0;
    int32_t height = 0;
    info.getSubblockPosition(subband, subblock, &row, &column, &width, &height);
    const TG3WindowGeometry geometry{info.numLevels, info.levelOffset, info.width, info.height,
                                     info.placement};
    return zvComputeSubblockWindow(geometry, subband, row, column, info.subblockSize,
                                   static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                   out);
}

} // namespace Zenvarlabs
