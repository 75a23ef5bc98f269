/*
 * Draws solid and dashed lines into a strip of a scene, clipped to the strip's rows and columns. A
 * line is walked in steps along its longer axis, first narrowed to the steps that can reach the
 * strip, and each step that the dash pattern switches on is stamped as a square of the pen's
 * width. The phase is shared by the segments of a polyline and advances by their full length
 * whatever was clipped, so neighbouring strips show matching dashes.
 */
#include "formats/shape/ZVIShapeCanvas.h"

#include <algorithm>

namespace Zenvarlabs {
namespace {

// Run lengths in pixels, starting with an on run; count says how many of the four entries are
// used.
struct Pattern {
    int32_t count;
    int32_t lengths[4]; // on, off, on, off
};

constexpr Pattern kDash = {2, {18, 6, 0, 0}};
constexpr Pattern kDot = {2, {3, 3, 0, 0}};
constexpr Pattern kDashDot = {4, {9, 6, 3, 6}};

// The minor coordinate's offset at step i of n: i * d / n rounded half up.
int64_t minorOffset(int64_t i, int64_t d, int64_t n) {
    // Adding n before dividing by 2n gives the rounding: i = 1, d = 1, n = 2 yields 4 / 4 = 1. The
    // products are formed in 128 bits because two large coordinate differences multiplied together
    // overflow 64 bits.
    const __int128 numerator = static_cast<__int128>(2) * i * d + n;
    const __int128 denominator = static_cast<__int128>(2) * n;
    __int128 q = numerator / denominator;
    // Integer division truncates towards zero, so a negative inexact quotient is lowered by one to
    // make it a floor.
    if (numerator % denominator != 0 && numerator < 0) {
        --q;
    }
    return static_cast<int64_t>(q);
}

} // namespace

ZVIPen zvPenOfLineStyle(int32_t lineStyle, uint32_t color) {
    switch (lineStyle) {
    case 0:
        return {ZVI_PEN_SOLID, 1, color};
    case 1:
        return {ZVI_PEN_SOLID, 2, color};
    case 2:
        return {ZVI_PEN_SOLID, 4, color};
    case 3:
        return {ZVI_PEN_DASH, 1, color};
    case 4:
        return {ZVI_PEN_DOT, 1, color};
    case 5:
        return {ZVI_PEN_DASH_DOT, 1, color};
    default:
        return {ZVI_PEN_SOLID, 0, color};
    }
}

ZVIShapeCanvas::ZVIShapeCanvas(ZVISceneBuffer& buffer, int64_t top, const ZVIPen& pen)
    : buffer_(buffer), top_(top), rows_(buffer.getNumRows()), cols_(buffer.getNumCols()), pen_(pen),
      width_(std::max<int32_t>(pen.width, 1)) {
    component_[0] = static_cast<uint8_t>(pen.color & 0xFF);
    component_[1] = static_cast<uint8_t>((pen.color >> 8) & 0xFF);
    component_[2] = static_cast<uint8_t>((pen.color >> 16) & 0xFF);
}

// Reduces the step to a position in the period and walks the runs, where even ones are on. For
// dash-dot, step 40 is position 16 of 24; less 9 and 6 it is 1, inside the second on run of 3. The
// step must not be negative.
bool ZVIShapeCanvas::penOn(int64_t step) const {
    const Pattern* pattern = nullptr;
    switch (pen_.style) {
    case ZVI_PEN_DASH:
        pattern = &kDash;
        break;
    case ZVI_PEN_DOT:
        pattern = &kDot;
        break;
    case ZVI_PEN_DASH_DOT:
        pattern = &kDashDot;
        break;
    default:
        return true;
    }
    int64_t period = 0;
    for (int32_t k = 0; k < pattern->count; ++k) {
        period += pattern->lengths[k];
    }
    int64_t at = step % period;
    for (int32_t k = 0; k < pattern->count; ++k) {
        if (at < pattern->lengths[k]) {
            return k % 2 == 0;
        }
        at -= pattern->lengths[k];
    }
    return false;
}

void ZVIShapeCanvas::stamp(int64_t x, int64_t y) {
    // Width 1 gives offsets 0 to 0, width 2 gives -1 to 0 and width 4 gives -2 to 1. The square is
    // then cut to the buffer, so callers may pass pixels outside it.
    const int64_t low = -(width_ / 2);
    const int64_t high = (width_ - 1) / 2;
    const int64_t firstRow = std::max(y + low - top_, int64_t{0});
    const int64_t lastRow = std::min(y + high - top_, rows_ - 1);
    const int64_t firstCol = std::max(x + low, int64_t{0});
    const int64_t lastCol = std::min(x + high, cols_ - 1);
    if (firstRow > lastRow || firstCol > lastCol) {
        return;
    }
    for (uint16_t band = 0; band < buffer_.getNumBands(); ++band) {
        // The buffer may hold its bands in another order or only some of them, so the colour is
        // chosen by band index and not by position.
        const uint16_t index = buffer_.getBandIndex(band);
        const uint8_t value = index < 3 ? component_[index] : 0;
        auto* data = static_cast<uint8_t*>(buffer_.getBandData(band));
        for (int64_t r = firstRow; r <= lastRow; ++r) {
            uint8_t* row = data + static_cast<std::size_t>(r) * buffer_.getRowStride();
            std::fill(row + firstCol, row + lastCol + 1, value);
        }
    }
}

void ZVIShapeCanvas::point(int64_t x, int64_t y) {
    stamp(x, y);
}

void ZVIShapeCanvas::line(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    const int64_t dx = x1 - x0;
    const int64_t dy = y1 - y0;
    const int64_t n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    // Both ends on one pixel leave no step to draw, and the phase stays as it is.
    if (n == 0) {
        return;
    }
    const bool yMajor = (dy < 0 ? -dy : dy) >= (dx < 0 ? -dx : dx);
    // The steps whose pixels can touch the canvas (the pen's reach added).
    const int64_t reach = width_;
    const int64_t lowRow = top_ - reach;
    const int64_t highRow = top_ + rows_ - 1 + reach;
    const int64_t lowCol = -reach;
    const int64_t highCol = cols_ - 1 + reach;
    // From start 100 going down, with limits 0 to 63 and n = 200, the steps are 37 to 100. A line
    // that misses the range gets first greater than last.
    auto stepsWithin = [n](int64_t start, int64_t sign, int64_t low, int64_t high, int64_t* first,
                           int64_t* last) {
        // start + sign * i in [low, high]
        int64_t a = sign > 0 ? low - start : start - high;
        int64_t b = sign > 0 ? high - start : start - low;
        *first = std::max<int64_t>(a, 0);
        *last = std::min<int64_t>(b, n - 1);
    };
    int64_t first = 0;
    int64_t last = n - 1;
    if (yMajor) {
        // Only the rows are narrowed here; stamp cuts off columns outside the buffer.
        stepsWithin(y0, dy > 0 ? 1 : -1, lowRow, highRow, &first, &last);
    } else {
        stepsWithin(x0, dx > 0 ? 1 : -1, lowCol, highCol, &first, &last);
        // The rows change monotonically with the step: narrow by search.
        const int64_t sy = dy >= 0 ? 1 : -1;
        // The offset is computed from the absolute difference and the sign applied after, so
        // halves round away from the start: from row 10 with dy = -1 and n = 2, step 1 is row 9.
        auto rowAt = [&](int64_t i) { return y0 + sy * minorOffset(i, sy * dy, n); };
        auto inOrAfter = [&](int64_t i) {
            return sy > 0 ? rowAt(i) >= lowRow : rowAt(i) <= highRow;
        };
        auto beyond = [&](int64_t i) { return sy > 0 ? rowAt(i) > highRow : rowAt(i) < lowRow; };
        // Finds the first step that has reached the strip's near edge, or last + 1 if none does.
        // The second search finds the first step past the far edge. An already empty range skips
        // both loops and stays empty.
        int64_t lo = first, hi = last + 1;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (inOrAfter(mid)) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        const int64_t begin = lo;
        lo = begin, hi = last + 1;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (beyond(mid)) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        first = begin;
        last = lo - 1;
    }
    const int64_t sx = dx >= 0 ? 1 : -1;
    const int64_t sy = dy >= 0 ? 1 : -1;
    for (int64_t i = first; i <= last; ++i) {
        if (!penOn(phase_ + i)) {
            continue;
        }
        if (yMajor) {
            stamp(x0 + sx * minorOffset(i, sx * dx, n), y0 + sy * i);
        } else {
            stamp(x0 + sx * i, y0 + sy * minorOffset(i, sy * dy, n));
        }
    }
    // Advances by the whole length and not by the steps drawn; otherwise dashes would shift from
    // strip to strip.
    phase_ += n;
}

} // namespace Zenvarlabs
