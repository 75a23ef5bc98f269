/*
 * Moves and intersects rectangles by value, in plain 32-bit arithmetic whose results the caller
 * must keep in range.
 */
#include "tessara/common/TG3PixelRect.h"

#include <algorithm>

namespace Zenvarlabs {

ZVIPixelRect zvPixelRectSubtractPoint(const ZVIPixelRect& rect, int32_t column, int32_t row) {
    return ZVIPixelRect{rect.firstCol - column, rect.firstRow - row, rect.lastCol - column,
                        rect.lastRow - row};
}

ZVIPixelRect zvPixelRectAddPoint(const ZVIPixelRect& rect, int32_t column, int32_t row) {
    return ZVIPixelRect{rect.firstCol + column, rect.firstRow + row, rect.lastCol + column,
                        rect.lastRow + row};
}

ZVIPixelRect zvPixelRectIntersect(const ZVIPixelRect& a, const ZVIPixelRect& b) {
    const ZVIPixelRect common{std::max(a.firstCol, b.firstCol), std::max(a.firstRow, b.firstRow),
                              std::min(a.lastCol, b.lastCol), std::min(a.lastRow, b.lastRow)};
    // Last coordinates are inclusive, so equal ends still share a column: 0 to 4 and 4 to 9 give 4
    // to 4, while 0 to 4 and 5 to 9 do not meet.
    if (common.firstCol > common.lastCol || common.firstRow > common.lastRow) {
        return ZVIPixelRect{0, 1, -1, 0};
    }
    return common;
}

} // namespace Zenvarlabs
