// The comparing alpha modes: exact or tolerant comparison with a reference
// pixel, and the 3 x 3 edge test with its strip cache and clean-up.
#include "filters/alpha/ZVIAddAlphaFilter.h"
#include "filters/alpha/ZVIAlphaStripCache.h"

#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

namespace Zenvarlabs {

namespace {

// The signed type every sum and difference of the edge test fits in.
template <typename T>
using Wide =
    std::conditional_t<std::is_floating_point_v<T>, T,
                       std::conditional_t<sizeof(T) == 1, int16_t,
                                          std::conditional_t<sizeof(T) == 2, int32_t, int64_t>>>;

// Goes through double, so the reference need not have the data type of the samples. A double holds
// every 8-, 16- and 32-bit integer exactly.
template <typename T>
T referenceValue(const ZVIPixel& reference, uint16_t band) {
    return static_cast<T>(reference.getSample(band).getValueAsDouble());
}

template <typename T>
const T* rowOf(const ZVISceneBuffer& buffer, uint16_t band, uint32_t row) {
    return static_cast<const T*>(buffer.getSampleAddress(0, row, band));
}

// Turns the reference into one inclusive interval per band, then tests each pixel against all of
// them. The view must have exactly one band more than the reference, which zvAlphaFromReference
// checks, since the band after the last compared one is written as alpha.
template <typename T>
void compareWithReference(ZVISceneBuffer& view, uint32_t cols, uint32_t rows, T transparent,
                          T opaque, double tolerance, const ZVIPixel& reference) {
    const uint16_t bands = reference.getNumBands();
    std::vector<T> lo(bands), hi(bands);
    for (uint16_t k = 0; k < bands; ++k) {
        const T r = referenceValue<T>(reference, k);
        lo[k] = r;
        hi[k] = r;
        if constexpr (std::is_integral_v<T>) {
            // Truncated toward zero, limited to what the type can hold.
            const double limit =
                std::numeric_limits<T>::max() - double(std::numeric_limits<T>::min());
            // A tolerance of 3.7 counts as 3 and a negative one as 0. The upper limit is the width
            // of the type's range, 255 for uint8_t, beyond which a larger tolerance changes
            // nothing.
            const double u = std::trunc(std::min(std::max(tolerance, 0.0), limit));
            if (u > 0) {
                const double top = double(std::numeric_limits<T>::max());
                const double bottom = double(std::numeric_limits<T>::min());
                // The room left is compared first so that the cast cannot leave the type's range.
                // For uint8_t with reference 250 and tolerance 10, only 5 is left above, so hi
                // becomes 255, while lo is 240.
                hi[k] = top - double(r) < u ? std::numeric_limits<T>::max()
                                            : static_cast<T>(double(r) + u);
                lo[k] = double(r) - bottom < u ? std::numeric_limits<T>::min()
                                               : static_cast<T>(double(r) - u);
            }
        }
    }
    const uint16_t alpha = bands;
    for (uint32_t row = 0; row < rows; ++row) {
        T* out = static_cast<T*>(view.getSampleAddress(0, row, alpha));
        for (uint32_t col = 0; col < cols; ++col) {
            // A pixel starts out transparent, and the first band outside its interval settles it
            // as opaque; the remaining bands are not read.
            T value = transparent;
            for (uint16_t k = 0; k < bands; ++k) {
                const T v = rowOf<T>(view, k, row)[col];
                // Written so that a NaN fails both tests.
                if (!(v >= lo[k] && v <= hi[k])) {
                    value = opaque;
                    break;
                }
            }
            out[col] = value;
        }
    }
}

// Meant for the signed Wide types, where negation cannot overflow: two int8_t values differ by at
// most 255, which int16_t holds.
template <typename W>
W absolute(W value) {
    return value < 0 ? -value : value;
}

// One band's verdict on the pixel at (col, row) of the cache: true when the
// band makes the pixel opaque.
template <typename T>
bool edgeOpaque(const ZVISceneBuffer& cache, uint16_t band, uint32_t col, uint32_t row, Wide<T> r,
                Wide<T> u, Wide<T> half, Wide<T> twice) {
    using W = Wide<T>;
    // The neighbours are read without a bounds check, so col and row must lie at least one inside
    // the cache on every side. The cache's extra border exists for this.
    const T* above = rowOf<T>(cache, band, row - 1);
    const T* here = rowOf<T>(cache, band, row);
    const T* below = rowOf<T>(cache, band, row + 1);
    const W a = here[col];
    const W d = absolute<W>(a - r);
    // Clear cases are settled by the distance from the reference alone. With tolerance 3 on
    // integers, twice is 6 and half is 1: a distance of 7 is opaque, 0 is transparent, and 1 to 6
    // needs the neighbourhood.
    if (d > twice) {
        return true;
    }
    if (d < half) {
        return false;
    }
    const W nw = above[col - 1], n = above[col], ne = above[col + 1];
    const W w = here[col - 1], e = here[col + 1];
    const W sw = below[col - 1], s = below[col], se = below[col + 1];
    // Nine samples are added in the wide type; for uint8_t the sum reaches 2295, far beyond the
    // sample type.
    const W sum = nw + n + ne + w + a + e + sw + s + se;
    const W mean = std::is_integral_v<T> ? static_cast<W>(sum / 9) : static_cast<W>(sum / W(9));
    const W mn = absolute<W>(mean - r);
    // The surroundings as a whole match the reference, so a centre that is slightly off is taken
    // as noise and stays transparent.
    if (mn < half) {
        return false;
    }
    // Sobel gradients across and down. The weights add up to 8 for a slope of one per pixel, so a
    // steady slope of s per column gives gx = 8s, and dividing by 8 returns s.
    const W gx = (ne + 2 * e + se) - (nw + 2 * w + sw);
    const W gy = (sw + 2 * s + se) - (nw + 2 * n + ne);
    const W g = (absolute<W>(gx) + absolute<W>(gy)) / W(8);
    // A gradient that is weak beside the mean's distance means a flat area, where the plain
    // tolerance decides. If all nine samples are 5 and the reference is 0, then mn is 5, g is 0
    // and the limit is 10 / 3 = 3; with tolerance 3 the distance 5 makes the pixel opaque.
    if (g < W(2) * mn / W(3)) {
        return d > u;
    }
    // The diagonal Laplacian: the four corner neighbours against the centre.
    const W laplacian = (nw + ne + sw + se - 4 * a) / W(2);
    // On an edge the pixel is opaque if its corners are brighter than it on average. Corners of 10
    // around a centre of 5 give (40 - 20) / 2 = 10. Integer division drops a surplus of 1, which
    // therefore counts as none.
    return laplacian > 0;
}

// Each output sample is the largest or smallest of its 3 x 3 neighbourhood. The two arrays must
// not overlap, since the rows and columns that follow still need the unfiltered input. Strides
// count samples, not bytes.
template <typename T, bool Maximum>
void filter3x3(const T* in, T* out, uint32_t cols, uint32_t rows, uint32_t inStride,
               uint32_t outStride) {
    for (uint32_t row = 0; row < rows; ++row) {
        // At a border the window shrinks instead of reading outside: a corner pixel looks at four
        // samples, itself included.
        const uint32_t r0 = row > 0 ? row - 1 : 0;
        const uint32_t r1 = std::min(row + 1, rows - 1);
        for (uint32_t col = 0; col < cols; ++col) {
            const uint32_t c0 = col > 0 ? col - 1 : 0;
            const uint32_t c1 = std::min(col + 1, cols - 1);
            T best = in[row * inStride + col];
            for (uint32_t r = r0; r <= r1; ++r) {
                for (uint32_t c = c0; c <= c1; ++c) {
                    const T v = in[r * inStride + c];
                    best = Maximum ? std::max(best, v) : std::min(best, v);
                }
            }
            out[row * outStride + col] = best;
        }
    }
}

// Judges every pixel inside the cache's border, cleans the resulting mask and copies it to the
// view's alpha band. The mask is kept apart from the view because the clean-up passes need two
// tightly packed arrays.
template <typename T>
void edgeTest(ZVISceneBuffer& view, const ZVISceneBuffer& cache, uint32_t cacheRows, T transparent,
              T opaque, double tolerance, const ZVIPixel& reference) {
    using W = Wide<T>;
    const uint16_t bands = cache.getNumBands();
    // The border takes one column on each side and one row above and below. Both counts must be at
    // least 3, or the unsigned subtraction would wrap or leave nothing; zvAlphaFromReferenceEdges
    // checks this.
    const uint32_t cols = cache.getNumCols() - 2;
    const uint32_t rows = cacheRows - 2;
    W u, half, twice;
    if constexpr (std::is_integral_v<T>) {
        u = static_cast<W>(std::trunc(std::clamp(tolerance, 0.0, 4294967295.0)));
        // Integer halving truncates: tolerance 3 gives 1, and tolerances 0 and 1 give 0. With half
        // at 0 neither early transparent exit is taken, so even an exact match goes on to the
        // gradient tests.
        half = u / 2;
        twice = 2 * u;
    } else {
        u = static_cast<T>(tolerance);
        half = T(0.5) * u;
        twice = T(2) * u;
    }
    std::vector<W> r(bands);
    for (uint16_t k = 0; k < bands; ++k) {
        r[k] = static_cast<W>(referenceValue<T>(reference, k));
    }
    std::vector<T> mask(size_t{cols} * rows, transparent);
    std::vector<T> other(mask.size());
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t col = 0; col < cols; ++col) {
            for (uint16_t k = 0; k < bands; ++k) {
                // Mask position (0, 0) is cache position (1, 1), hence the shift by one. One
                // opaque band is enough, so the loop over the bands stops there.
                if (edgeOpaque<T>(cache, k, col + 1, row + 1, r[k], u, half, twice)) {
                    mask[size_t{row} * cols + col] = opaque;
                    break;
                }
            }
        }
    }
    // Opening, then closing.
    filter3x3<T, false>(mask.data(), other.data(), cols, rows, cols, cols);
    // The minimum pass before this one wiped out opaque specks that hold no full 3 x 3 block; this
    // maximum pass grows the surviving areas back. It counts on opaque being the larger of the two
    // values.
    filter3x3<T, true>(other.data(), mask.data(), cols, rows, cols, cols);
    // The closing uses the opposite order: the maximum closes small transparent gaps, then the
    // minimum restores the outline. The passes alternate between the two arrays because filter3x3
    // cannot work in place, and after the fourth the result is back in mask.
    filter3x3<T, true>(mask.data(), other.data(), cols, rows, cols, cols);
    filter3x3<T, false>(other.data(), mask.data(), cols, rows, cols, cols);
    const uint16_t alpha = static_cast<uint16_t>(view.getNumBands() - 1);
    // The view can be smaller than the cache's interior, so only the part common to both is
    // copied.
    const uint32_t outCols = std::min(cols, view.getNumCols());
    const uint32_t outRows = std::min(rows, view.getNumRows());
    for (uint32_t row = 0; row < outRows; ++row) {
        T* out = static_cast<T*>(view.getSampleAddress(0, row, alpha));
        std::copy_n(mask.data() + size_t{row} * cols, outCols, out);
    }
}

// The transparent and opaque alpha of a type: its range, 0 and 1 for floats.
template <typename T>
void alphaLimits(T* transparent, T* opaque) {
    // For a signed type transparent is the negative minimum, -32768 for int16_t, and not 0.
    if constexpr (std::is_integral_v<T>) {
        *transparent = std::numeric_limits<T>::min();
        *opaque = std::numeric_limits<T>::max();
    } else {
        *transparent = T(0);
        *opaque = T(1);
    }
}

// Filters band 0 of the source into band 0 of the destination; other bands are ignored. The sizes
// are checked against both buffers because filter3x3 works on raw pointers.
[[nodiscard]] ZVStatus morphology(const ZVISceneBuffer& source, ZVISceneBuffer& dest, uint32_t cols,
                                  uint32_t rows, bool maximum) {
    if (source.getNumBands() < 1 || dest.getNumBands() < 1 || cols > source.getNumCols() ||
        rows > source.getNumRows() || cols > dest.getNumCols() || rows > dest.getNumRows()) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    const ZVIDataType type = source.getPixelProps().getSample(0).getDataType();
    // Both buffers are cast to the same sample type below, so a difference has to be refused here.
    if (dest.getPixelProps().getSample(0).getDataType() != type) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceDataType);
    }
    // An empty area is a success, but only after the sizes and types have passed.
    if (cols == 0 || rows == 0) {
        return ZVI_STS_Success;
    }
    const bool known = zvVisitDataType(type, [&](auto zero) {
        using T = decltype(zero);
        // Each buffer brings its own row stride, so the two may be padded differently.
        const T* in = static_cast<const T*>(source.getBandData(0));
        T* out = static_cast<T*>(dest.getBandData(0));
        if (maximum) {
            filter3x3<T, true>(in, out, cols, rows, source.getRowStride(), dest.getRowStride());
        } else {
            filter3x3<T, false>(in, out, cols, rows, source.getRowStride(), dest.getRowStride());
        }
    });
    return known ? ZVI_STS_Success : zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
}

} // namespace

// Taking the minimum shrinks areas of high values: a single high sample among low ones disappears.
ZVStatus zvErode3x3(const ZVISceneBuffer& source, ZVISceneBuffer& dest, uint32_t cols,
                    uint32_t rows) {
    return morphology(source, dest, cols, rows, false);
}

// Taking the maximum grows areas of high values by one sample in each direction, as far as the
// edges allow.
ZVStatus zvDilate3x3(const ZVISceneBuffer& source, ZVISceneBuffer& dest, uint32_t cols,
                     uint32_t rows) {
    return morphology(source, dest, cols, rows, true);
}

ZVStatus zvAlphaFromReference(ZVISceneBuffer& view, uint32_t cols, uint32_t rows,
                              double transparent, double opaque, double tolerance,
                              const ZVIPixel& reference) {
    // With any other band count the alpha position would not match the reference, so the view is
    // left untouched and the call still reports success.
    if (view.getNumBands() != reference.getNumBands() + 1) {
        return ZVI_STS_Success;
    }
    const ZVIDataType type = view.getPixelProps().getDataType();
    const bool known = zvVisitDataType(type, [&](auto zero) {
        using T = decltype(zero);
        // The area is cut down to the view, and floats receive tolerance 0, so both ends of each
        // interval equal the reference.
        compareWithReference<T>(view, std::min(cols, view.getNumCols()),
                                std::min(rows, view.getNumRows()), static_cast<T>(transparent),
                                static_cast<T>(opaque), std::is_integral_v<T> ? tolerance : 0.0,
                                reference);
    });
    return known ? ZVI_STS_Success : zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
}

ZVStatus zvAlphaFromReferenceEdges(ZVISceneBuffer& view, const ZVISceneBuffer& cache,
                                   uint32_t cacheRows, double transparent, double opaque,
                                   double tolerance, const ZVIPixel& reference) {
    // Every band of the cache is matched with a reference band of the same index, so the counts
    // must agree. The minimum of 3 keeps at least one pixel inside the border, and cacheRows may
    // not go past the rows the buffer has.
    if (cache.getNumBands() + 1 != view.getNumBands() ||
        reference.getNumBands() != cache.getNumBands() || cache.getNumCols() < 3 || cacheRows < 3 ||
        cacheRows > cache.getNumRows()) {
        return ZVI_STS_Success;
    }
    const ZVIDataType type = view.getPixelProps().getDataType();
    // The edge test reads the cache and writes the view as one sample type, so differing types end
    // the call with nothing written.
    if (cache.getPixelProps().getDataType() != type) {
        return ZVI_STS_Success;
    }
    const bool known = zvVisitDataType(type, [&](auto zero) {
        using T = decltype(zero);
        // Unlike the plain comparison, the edge test uses the tolerance for floats too, fraction
        // included.
        edgeTest<T>(view, cache, cacheRows, static_cast<T>(transparent), static_cast<T>(opaque),
                    tolerance, reference);
    });
    return known ? ZVI_STS_Success : zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
}

// ---- The strip cache --------------------------------------------------------

void ZVIAlphaStripCache::fillRows(uint32_t first, uint32_t count) {
    // Rows past the end of the buffer are cut off, so callers may pass a range that reaches too
    // far.
    if (count == 0 || first >= buffer_.getNumRows()) {
        return;
    }
    count = std::min(count, buffer_.getNumRows() - first);
    ZVISceneBuffer rows(buffer_, 0, first, buffer_.getNumCols(), count);
    if (fill_) {
        // fill_ is the source's no-data pixel, made for these very bands.
        (void)rows.fill(*fill_);
    } else {
        rows.zeroFill();
    }
}

// Prepares the border that the edge test needs around every strip. The row above the scene and its
// first row are read at once; the rest is read strip by strip, one row ahead, so that the row
// below a strip is there when the strip is judged. The source read begun here covers only those
// remaining rows.
ZVStatus ZVIAlphaStripCache::begin(const ZVIPixel& props, ZVIImageStage& source,
                                   const ZVIScene& scene, bool* sourceReading) {
    const double m = scene.getMagnification();
    int32_t width = 0, height = 0;
    if (ZVStatus status = source.getDimensionsAtMagnification(m, &width, &height);
        status != ZVI_STS_Success) {
        return status;
    }
    magnification_ = m;
    // The image's extent at the scene's magnification, with inclusive last column and row; every
    // read is clipped to it.
    image_ = {0, 0, width - 1, height - 1};
    int32_t c0, r0, c1, r1;
    scene.getPixelBounds(&c0, &r0, &c1, &r1);
    // The bounds are inclusive, so a width of c1 - c0 + 1 plus one border column on each side
    // makes c1 - c0 + 3.
    const uint32_t cols = static_cast<uint32_t>(c1 - c0 + 3);
    const uint32_t rows = static_cast<uint32_t>(
        std::min<int64_t>(int64_t{scene.getNumRows()} + 2, int64_t{source.getStripHeight()} + 2));
    if (ZVStatus status = zvStatusGuard([&]() -> ZVStatus {
            if (const ZVIPixel* noData = source.getNoDataPixel(); noData != nullptr) {
                fill_ = std::make_unique<ZVIPixel>(*noData);
            }
            return buffer_.init(props, cols, rows, nullptr);
        });
        status != ZVI_STS_Success) {
        return status;
    }
    // Everything is filled up front because reads write only what lies inside the image. Border
    // columns outside it keep this fill as rows move through the buffer.
    fillRows(0, rows);
    // Two rows count as held from the start, r0 - 1 and r0, even where they lie off the image and
    // contain only fill.
    held_ = {c0 - 1, r0 - 1, c1 + 1, r0};
    // The row above the scene and its first row, where they lie in the image.
    const ZVIPixelRect first{std::max(c0 - 1, 0), std::max(r0 - 1, 0),
                             std::min(c1 + 1, image_.lastCol), std::min(r0, image_.lastRow)};
    if (first.firstCol <= first.lastCol && first.firstRow <= first.lastRow) {
        // The window is placed relative to the held rectangle. For a scene starting at column 0
        // and row 0, held_ starts at -1, so the samples go to column 1 and row 1 and the border
        // keeps its fill.
        ZVISceneBuffer window(buffer_, static_cast<uint32_t>(first.firstCol - held_.firstCol),
                              static_cast<uint32_t>(first.firstRow - held_.firstRow),
                              static_cast<uint32_t>(first.lastCol - first.firstCol + 1),
                              static_cast<uint32_t>(first.lastRow - first.firstRow + 1));
        if (ZVStatus status = source.read(ZVIScene(first, m), window); status != ZVI_STS_Success) {
            return status;
        }
    }
    // Starts at r0 + 1, as row r0 has just been read, and runs to the row below the scene. The
    // strip reads continue in exactly this order.
    const ZVIPixelRect rest{std::max(c0 - 1, 0), std::max(r0 + 1, 0),
                            std::min(c1 + 1, image_.lastCol), std::min(r1 + 1, image_.lastRow)};
    // A one-row scene at the bottom of the image has nothing left here; then no source read begins
    // and the flag stays false.
    if (rest.firstCol <= rest.lastCol && rest.firstRow <= rest.lastRow) {
        if (ZVStatus status = source.beginRead(props, ZVIScene(rest, m));
            status != ZVI_STS_Success) {
            return status;
        }
        *sourceReading = true;
    }
    return ZVI_STS_Success;
}

// Brings rows r0 - 1 to r1 + 1 into the buffer, with row r0 - 1 at the top. Strips must come from
// top to bottom without gaps. With a scene from row 0 and strips of 32 rows, the first call reads
// rows 1 to 32; the second keeps rows 31 and 32 and reads 33 to 64.
ZVStatus ZVIAlphaStripCache::readStrip(ZVIImageStage& source, const ZVIScene& stripScene) {
    int32_t c0, r0, c1, r1;
    stripScene.getPixelBounds(&c0, &r0, &c1, &r1);
    const int32_t a = r0 - 1;
    const int32_t d = r1 + 1;
    const int32_t b = c0 - 1;
    const uint32_t cols = static_cast<uint32_t>(c1 - c0 + 3);
    // The last two rows of the previous strip are the first two needed now. The first strip skips
    // this, because begin has already put its rows at the top.
    if (held_.firstRow < a && a <= held_.lastRow) {
        const uint32_t from = static_cast<uint32_t>(a - held_.firstRow);
        const uint32_t count = static_cast<uint32_t>(held_.lastRow - a + 1);
        for (uint16_t band = 0; band < buffer_.getNumBands(); ++band) {
            const size_t rowBytes = size_t{buffer_.getRowStride()} *
                                    buffer_.getPixelProps().getSample(band).getNumBytes();
            auto* base = static_cast<uint8_t*>(buffer_.getBandData(band));
            // The kept rows may overlap their new place when a strip is short, so memmove is
            // needed.
            std::memmove(base, base + from * rowBytes, count * rowBytes);
        }
        held_.firstRow = a;
    }
    const uint32_t needed = static_cast<uint32_t>(d - a + 1);
    // A strip taller than the source's strip height outgrows the buffer made in begin. Only the
    // added rows are filled; those before them hold samples already read.
    if (buffer_.getNumRows() < needed || buffer_.getNumCols() < cols) {
        const uint32_t oldRows = buffer_.getNumRows();
        if (ZVStatus status = buffer_.ensureCapacity(cols, needed); status != ZVI_STS_Success) {
            return status;
        }
        fillRows(oldRows, needed - oldRows);
    }
    // Reads from the row after the last held one, so no source row is requested twice. At the
    // bottom of the image this can be empty, and the source is then not called.
    const ZVIPixelRect read{std::max(0, b), std::max(0, held_.lastRow + 1),
                            std::min(image_.lastCol, c1 + 1), std::min(image_.lastRow, d)};
    int32_t lastRead = held_.lastRow;
    if (read.firstCol <= read.lastCol && read.firstRow <= read.lastRow) {
        ZVISceneBuffer window(buffer_, static_cast<uint32_t>(read.firstCol - b),
                              static_cast<uint32_t>(read.firstRow - a),
                              static_cast<uint32_t>(read.lastCol - read.firstCol + 1),
                              static_cast<uint32_t>(read.lastRow - read.firstRow + 1));
        if (ZVStatus status = source.readStrip(window, ZVIScene(read, magnification_));
            status != ZVI_STS_Success) {
            return status;
        }
        lastRead = read.lastRow;
    }
    // held_ may count rows below the image that are only fill, so the last real row is capped at
    // the image's.
    lastRead = std::min(lastRead, image_.lastRow);
    if (lastRead < d) {
        // Whatever the image could not supply below is filled again, since these buffer rows may
        // still contain samples of an earlier strip. If the image ends at row 99 and d is 100, one
        // row is filled.
        const int32_t firstFill = std::max(lastRead + 1, a);
        fillRows(static_cast<uint32_t>(firstFill - a), static_cast<uint32_t>(d - firstFill + 1));
    }
    // Filled rows are counted as held as well, so the next strip moves them up like any others.
    held_ = {b, a, c1 + 1, d};
    return ZVI_STS_Success;
}

// ---- The filter's comparing computation --------------------------------------

ZVStatus ZVIAddAlphaFilter::computeAlphaByReference(ZVISceneBuffer& buffer,
                                                    const ZVIScene& stripScene) {
    ZVIImageStage* source = getPreviousStage();
    // All prerequisites are tested before the source is touched. The edge modes also need the
    // cache that beginDecode creates, so they work only within a read.
    if (!zvIsComparingAlphaMode(mode_) || !buffer.getPixelProps().hasAlphaBand() ||
        source == nullptr || !reference_ || (edges_ && !cache_)) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    const ZVIPixel& sourceProps = source->getPixelProps();
    const ZVIDataType type = sourceProps.getDataType();
    if (type < ZVI_DATATYPE_UINT8 || type > ZVI_DATATYPE_FLOAT64) {
        return zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
    }
    const uint32_t cols = static_cast<uint32_t>(stripScene.getNumCols());
    const uint32_t rows = static_cast<uint32_t>(stripScene.getNumRows());
    const uint16_t n = sourceProps.getNumBands();
    const uint32_t stride = buffer.getRowStride();
    const auto alpha = static_cast<uint16_t>(buffer.getNumBands() - 1);
    return zvStatusGuard([&]() -> ZVStatus {
        // Source bands the buffer lacks go to scratch planes of the buffer's
        // row stride.
        std::vector<std::vector<uint8_t>> scratch;
        // One plane for each source band, with the alpha plane last. The comparison needs all
        // source bands in source order, whatever selection and order the caller's buffer has.
        std::vector<void*> planes(size_t{n} + 1);
        // The last row needs no padding: 3 rows of 8 columns at stride 10 take 2 * 10 + 8 = 28
        // samples.
        const size_t planeBytes =
            (rows == 0 ? 0 : size_t{rows - 1} * stride + cols) * zvDataTypeSize(type);
        for (uint16_t i = 0; i < n; ++i) {
            const int32_t position = buffer.findBand(i);
            // A band the caller wants is read straight into its plane, so no copy is needed
            // afterwards.
            if (position >= 0 && position != alpha) {
                planes[i] = buffer.getBandData(static_cast<uint16_t>(position));
            } else {
                scratch.emplace_back(std::max<size_t>(planeBytes, 1));
                // The pointer stays valid when scratch grows, because moving the inner vectors
                // does not move their contents. The minimum of one byte above keeps an empty strip
                // from giving a plane without storage.
                planes[i] = scratch.back().data();
            }
        }
        planes[n] = buffer.getBandData(alpha);
        // Both views lie over the same planes: the first ends before the alpha plane, so the
        // source cannot write to it, and the second includes it for the comparison.
        ZVISceneBuffer sourceView(sourceProps, cols, rows, planes.data(), stride);
        ZVISceneBuffer alphaView(zvAddAlphaBand(sourceProps), cols, rows, planes.data(), stride);
        double transparent = 0.0, opaque = 0.0;
        zvVisitDataType(type, [&](auto zero) {
            using T = decltype(zero);
            T t, o;
            alphaLimits<T>(&t, &o);
            transparent = static_cast<double>(t);
            opaque = static_cast<double>(o);
        });
        if (!edges_) {
            if (ZVStatus s = source->readStrip(sourceView, stripScene); s != ZVI_STS_Success) {
                return s;
            }
            // The exact modes pass 0, so a tolerance set earlier has no effect on them.
            const bool tolerant = mode_ == ZVI_ADDALPHA_NODATA_TOLERANCE ||
                                  mode_ == ZVI_ADDALPHA_BACKGROUND_TOLERANCE;
            return zvAlphaFromReference(alphaView, cols, rows, transparent, opaque,
                                        tolerant ? tolerance_ : 0.0, *reference_);
        }
        if (ZVStatus s = cache_->readStrip(*source, stripScene); s != ZVI_STS_Success) {
            return s;
        }
        // Skips the border row and column, so the caller's colour bands receive just the strip.
        // The source is not read again for them, since the cache has already consumed its rows.
        const ZVISceneBuffer interior(cache_->getBuffer(), 1, 1, cols, rows);
        if (ZVStatus s = sourceView.importData(interior); s != ZVI_STS_Success) {
            return s;
        }
        // Passes the strip's rows plus the two border rows instead of the buffer's full height,
        // which may be greater when the strip is short.
        return zvAlphaFromReferenceEdges(alphaView, cache_->getBuffer(), rows + 2, transparent,
                                         opaque, tolerance_, *reference_);
    });
}

} // namespace Zenvarlabs
