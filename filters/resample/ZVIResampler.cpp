/*
 * Computes destination samples by stepping through source positions at a fixed pace, one band and
 * one destination row at a time. The resample calls all end in runRows, which brackets the work
 * with beginResample and endResample, points the row table at each band in turn through fillTable,
 * and hands each destination row to the kernel's resampleRow. Kernels reach source rows through
 * tableRow and columns through clampColumn, so positions off the source read its nearest edge. The
 * table and geometry are members that last for one run, so one resampler cannot serve two runs at
 * once. The scene helpers work out which source area a read needs.
 */
#include "filters/resample/ZVIResampler.h"

#include "support/ZVStatusData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>

namespace Zenvarlabs {

ZVIResampler::ZVIResampler(int32_t supportBefore, int32_t supportAfter, bool roundPosition,
                           bool centred)
    : supportBefore_(supportBefore), supportAfter_(supportAfter), roundPosition_(roundPosition),
      centred_(centred) {}

ZVIResampler::~ZVIResampler() = default;

// Rectangles are inclusive at both ends, hence the + 1 in each extent. The extents and x geometry
// stored here are what the kernels read later, so this has to run before any resampleRow.
void ZVIResampler::beginResample(const ZVIPixelRect& destRect, const ZVIPixelRect& sourceRect,
                                 double xStart, double yStart, double xStep, double yStep) {
    destWidth_ = destRect.lastCol - destRect.firstCol + 1;
    sourceWidth_ = sourceRect.lastCol - sourceRect.firstCol + 1;
    sourceRows_ = sourceRect.lastRow - sourceRect.firstRow + 1;
    xStart_ = xStart;
    xStep_ = xStep;
    double last = (destRect.lastRow - destRect.firstRow) * yStep + yStart;
    if (roundPosition_) {
        last = std::floor(last + 0.5);
    }
    // Room for every row the last destination row can reach; a non-finite or
    // huge extent is covered by the clamped lookup instead.
    const double reach = std::clamp(last, 0.0, double(sourceRows_) + 4.0);
    // The table covers row numbers from supportBefore_ - 1 to rows + supportAfter_. A bicubic
    // kernel (-1, 2) on 10 source rows gets 10 + 2 + 1 + 2 = 15 entries, for rows -2 to 12, so
    // both ends lie outside the source and hold replicated edge rows.
    const int64_t rows = std::max<int64_t>(sourceRows_, int64_t(reach));
    const int64_t size = rows + supportAfter_ - supportBefore_ + 2;
    rowTable_.reset(new (std::nothrow) const uint8_t*[std::size_t(std::max<int64_t>(size, 1))]);
    if (rowTable_ == nullptr) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    // Set only once the allocation has succeeded, because tableRow and fillTable trust it as the
    // length of rowTable_.
    tableSize_ = std::size_t(size);
    firstTableRow_ = supportBefore_ - 1;
}

// Drops the pointers into the caller's buffers, which need not outlive the run.
void ZVIResampler::endResample(const ZVIPixelRect&, const ZVIPixelRect&) {
    rowTable_.reset();
    tableSize_ = 0;
}

// Valid only between beginResample and endResample: with an empty table the clamp would have an
// upper bound of -1.
const uint8_t* ZVIResampler::tableRow(int64_t row) const {
    const int64_t index =
        std::clamp<int64_t>(row - firstTableRow_, 0, static_cast<int64_t>(tableSize_) - 1);
    return rowTable_[std::size_t(index)];
}

// Adds the rectangle's first column to each pointer, so that kernels count columns from 0 at the
// left edge of the source rectangle. Both buffers are read with the sample size of the first, so
// they must share a data type.
void ZVIResampler::fillTable(uint16_t band, const ZVISceneBuffer& first,
                             const ZVISceneBuffer* second, const ZVIPixelRect& sourceRect) {
    const std::size_t sampleSize = first.getPixelProps().getSample(band).getNumBytes();
    const std::size_t columnOffset = std::size_t(sourceRect.firstCol) * sampleSize;
    // Buffer rows of the source rectangle, in order, across both buffers.
    auto sourceRow = [&](int64_t n) -> const uint8_t* {
        int64_t row = sourceRect.firstRow + n;
        const ZVISceneBuffer* buffer = &first;
        // Row numbers run on from the first buffer into the second. With 16 rows in the first and
        // a rectangle starting at row 14, n = 3 is row 17, which is row 1 of the second.
        if (second != nullptr && row >= int64_t(first.getNumRows())) {
            row -= first.getNumRows();
            buffer = second;
        }
        const auto* plane = static_cast<const uint8_t*>(buffer->getBandData(band));
        return plane + (std::size_t(row) * buffer->getRowStride()) * sampleSize + columnOffset;
    };
    for (std::size_t i = 0; i < tableSize_; ++i) {
        const int64_t n = std::clamp<int64_t>(firstTableRow_ + int64_t(i), 0, sourceRows_ - 1);
        rowTable_[i] = sourceRow(n);
    }
}

void ZVIResampler::runRows(ZVISceneBuffer& dest, const ZVIPixelRect& destRect,
                           const ZVISceneBuffer& first, const ZVISceneBuffer* second,
                           const ZVIPixelRect& sourceRect, double xStart, double yStart,
                           double xStep, double yStep) {
    // An empty rectangle leaves the destination untouched. Going on would also give fillTable a
    // clamp whose upper bound lies below its lower one.
    if (destRect.lastCol < destRect.firstCol || destRect.lastRow < destRect.firstRow ||
        sourceRect.lastCol < sourceRect.firstCol || sourceRect.lastRow < sourceRect.firstRow) {
        return;
    }
    beginResample(destRect, sourceRect, xStart, yStart, xStep, yStep);
    // Centring moves the start to the middle of the source span one destination row covers. With a
    // step of 2 the shift is 0.5, so the first row falls halfway between source rows 0 and 1; a
    // step of 1 shifts nothing.
    const double y0 = centred_ ? yStart + (yStep - 1.0) / 2.0 : yStart;
    // Destination bands beyond the source's last one are not written.
    const uint16_t bands = std::min(dest.getNumBands(), first.getNumBands());
    for (uint16_t band = 0; band < bands; ++band) {
        fillTable(band, first, second, sourceRect);
        const std::size_t rowBytes =
            std::size_t(dest.getRowStride()) * dest.getPixelProps().getSample(band).getNumBytes();
        auto* row = static_cast<uint8_t*>(
            dest.getSampleAddress(uint32_t(destRect.firstCol), uint32_t(destRect.firstRow), band));
        // Restarted for each band, so all bands sample the same row positions.
        double t = y0;
        for (int32_t j = destRect.firstRow; j <= destRect.lastRow; ++j) {
            const double position = roundPosition_ ? t + 0.5 : t;
            const double base = std::floor(position);
            // Far-off rows replicate the edge through the clamped table lookup.
            const double limited =
                std::isnan(base) ? 0.0 : std::clamp<double>(base, -(1 << 30), sourceRows_);
            // The limits make the cast to int32_t fit. They can leave t - r far outside 0 to 1,
            // but then each table row the kernel asks for is the same edge row, and blending equal
            // rows gives that row whatever the finite fraction.
            const auto r = static_cast<int32_t>(limited);
            resampleRow(row, r, t - r);
            row += rowBytes;
            t += yStep;
        }
    }
    endResample(destRect, sourceRect);
}

void ZVIResampler::resample(ZVISceneBuffer& dest, const ZVIPixelRect& destRect,
                            const ZVISceneBuffer& source, const ZVIPixelRect& sourceRect,
                            double xStart, double yStart, double xStep, double yStep) {
    runRows(dest, destRect, source, nullptr, sourceRect, xStart, yStart, xStep, yStep);
}

void ZVIResampler::resampleSplit(ZVISceneBuffer& dest, const ZVIPixelRect& destRect,
                                 const ZVISceneBuffer& first, const ZVISceneBuffer& second,
                                 const ZVIPixelRect& sourceRect, double xStart, double yStart,
                                 double xStep, double yStep) {
    runRows(dest, destRect, first, &second, sourceRect, xStart, yStart, xStep, yStep);
}

// sourceBounds picks the part that is spread over the destination, while the whole buffer stays
// readable for the kernel's neighbours. Bounds from x 10 to 30 over 10 columns start at 10 with a
// step of 2.
void ZVIResampler::resampleBounds(ZVISceneBuffer& dest, const ZVIPixelRect& destRect,
                                  const ZVISceneBuffer& source, const ZVIGeoRect& sourceBounds) {
    const ZVIPixelRect whole{0, 0, int32_t(source.getNumCols()) - 1,
                             int32_t(source.getNumRows()) - 1};
    const double columns = destRect.lastCol - destRect.firstCol + 1;
    const double rows = destRect.lastRow - destRect.firstRow + 1;
    resample(dest, destRect, source, whole, sourceBounds.xMin, sourceBounds.yMin,
             (sourceBounds.xMax - sourceBounds.xMin) / columns,
             (sourceBounds.yMax - sourceBounds.yMin) / rows);
}

// Widens by the kernel support, then outward to whole pixels. For x 10.5 and width 20, bilinear
// (0, 1) gives floor(10.5) = 10 to ceil(31.5) = 32, and bicubic (-1, 2) gives 9 to 33.
ZVIScene ZVIResampler::getSourceScene(const ZVIScene& scene) const {
    const double x0 = std::floor(scene.getUpperLeftX() + supportBefore_);
    const double y0 = std::floor(scene.getUpperLeftY() + supportBefore_);
    const double x1 = std::ceil(scene.getUpperLeftX() + scene.getWidth() + supportAfter_);
    const double y1 = std::ceil(scene.getUpperLeftY() + scene.getHeight() + supportAfter_);
    return ZVIScene(x0, y0, x1 - x0, y1 - y0, scene.getMagnification());
}

ZVStatus ZVIResampler::getClippedSourceScene(ZVIImage* image, const ZVIScene& scene,
                                             ZVIScene* sourceScene) const {
    int32_t width = 0;
    int32_t height = 0;
    // On failure *sourceScene is left unwritten.
    const ZVStatus status =
        image->getDimensionsAtMagnification(scene.getMagnification(), &width, &height);
    if (status != ZVI_STS_Success) {
        return status;
    }
    const ZVIScene wide = getSourceScene(scene);
    // A scene wholly off the image ends with x1 at or below x0, or y1 at or below y0, so the
    // extent handed to the result is zero or negative.
    const double x0 = std::max(0.0, wide.getUpperLeftX());
    const double y0 = std::max(0.0, wide.getUpperLeftY());
    const double x1 = std::min<double>(width, wide.getUpperLeftX() + wide.getWidth());
    const double y1 = std::min<double>(height, wide.getUpperLeftY() + wide.getHeight());
    *sourceScene = ZVIScene(x0, y0, x1 - x0, y1 - y0, scene.getMagnification());
    return ZVI_STS_Success;
}

ZVIPixelRect ZVIResampler::getRelativePixelRect(const ZVIScene& a, const ZVIScene& b) {
    // Places b inside a: with a starting at column 100, b's columns 105 to 109 become 5 to 9.
    return {b.getUpperLeftCol() - a.getUpperLeftCol(), b.getUpperLeftRow() - a.getUpperLeftRow(),
            b.getLowerRightCol() - a.getUpperLeftCol(), b.getLowerRightRow() - a.getUpperLeftRow()};
}

ZVIGeoRect ZVIResampler::getRelativeBounds(const ZVIScene& a, const ZVIScene& b) {
    // The roles are the reverse of getRelativePixelRect: here a is expressed from b's upper left
    // corner, in unrounded coordinates.
    return {a.getUpperLeftX() - b.getUpperLeftX(), a.getUpperLeftY() - b.getUpperLeftY(),
            a.getUpperLeftX() + a.getWidth() - b.getUpperLeftX(),
            a.getUpperLeftY() + a.getHeight() - b.getUpperLeftY()};
}

// ---- kernels ---------------------------------------------------------------

template <typename T, typename W>
class NearestNeighbor : public ZVIResampler {
public:
    explicit NearestNeighbor(bool centred) : ZVIResampler(0, 0, true, centred) {}
    // Source and destination are both accessed as T, so both buffers must hold the type the kernel
    // was created for. The row has already been rounded by runRows, which is why the fraction goes
    // unused.
    void resampleRow(void* destRow, int32_t sourceRow, double) override {
        const T* row = reinterpret_cast<const T*>(tableRow(sourceRow));
        T* out = static_cast<T*>(destRow);
        W p = firstX();
        for (int32_t i = 0; i < destWidth_; ++i, p += xStep_) {
            // Halves round up: position 2.4 takes column 2 and 2.5 takes column 3.
            out[i] = row[clampColumn(std::floor(p + W(0.5)))];
        }
    }
};

template <typename T, typename W>
class BiLinear : public ZVIResampler {
public:
    explicit BiLinear(bool centred) : ZVIResampler(0, 1, false, centred) {}
    void resampleRow(void* destRow, int32_t sourceRow, double rowFraction) override {
        const T* upper = reinterpret_cast<const T*>(tableRow(sourceRow));
        const T* lower = reinterpret_cast<const T*>(tableRow(int64_t(sourceRow) + 1));
        T* out = static_cast<T*>(destRow);
        const W v = rowFraction;
        W p = firstX();
        for (int32_t i = 0; i < destWidth_; ++i, p += xStep_) {
            const W base = std::floor(p);
            const W f = p - base;
            // Left of the source both columns clamp to 0, so the fraction has no effect: p = -0.25
            // gives base -1 and f = 0.75, but c0 = c1 = 0.
            const int32_t c0 = clampColumn(base);
            const int32_t c1 = clampColumn(base + 1);
            const W g = W(upper[c0]) + (W(upper[c1]) - W(upper[c0])) * f;
            const W h = W(lower[c0]) + (W(lower[c1]) - W(lower[c0])) * f;
            // For finite positions the blend stays between its four samples, so it needs no
            // limiting to the type. Integer types truncate: 10 and 13 at one half give 11.5,
            // stored as 11.
            out[i] = static_cast<T>(g + (h - g) * v);
        }
    }
};

// Cubic convolution with a = -1.
template <typename W>
W zvCubic(W p0, W p1, W p2, W p3, W w) {
    // Passes through the inner samples: w = 0 gives p1 and w = 1 gives p2. It can overshoot them:
    // 0, 100, 100, 0 at w = 0.5 gives 125.
    return (((p1 - p0 - p2 + p3) * w + (2 * (p0 - p1) + p2 - p3)) * w + (p2 - p0)) * w + p1;
}

template <typename T, typename W>
class BiCubic : public ZVIResampler {
public:
    BiCubic(bool centred, W minimum, W maximum)
        : ZVIResampler(-1, 2, false, centred), minimum_(minimum), maximum_(maximum) {}
    void resampleRow(void* destRow, int32_t sourceRow, double rowFraction) override {
        const T* rows[4];
        for (int k = 0; k < 4; ++k) {
            rows[k] = reinterpret_cast<const T*>(tableRow(int64_t(sourceRow) - 1 + k));
        }
        T* out = static_cast<T*>(destRow);
        const W v = rowFraction;
        W p = firstX();
        for (int32_t i = 0; i < destWidth_; ++i, p += xStep_) {
            const W base = std::floor(p);
            const W f = p - base;
            int32_t c[4];
            for (int k = 0; k < 4; ++k) {
                c[k] = clampColumn(base - 1 + k);
            }
            W r[4];
            // Reduces each of the four rows to one value at the column position; the second pass
            // then blends those four down the column.
            for (int k = 0; k < 4; ++k) {
                const T* row = rows[k];
                r[k] = zvCubic<W>(W(row[c[0]]), W(row[c[1]]), W(row[c[2]]), W(row[c[3]]), f);
            }
            out[i] = limit(zvCubic<W>(r[0], r[1], r[2], r[3], v));
        }
    }

private:
    // Not a number (a NaN sample or position) stays NaN in float data and
    // becomes the no-data value in integer data, never the type's maximum.
    T limit(W value) const {
        // Has to come before the range checks, since NaN fails value < maximum_ and would be
        // turned into the maximum.
        if (std::isnan(value)) {
            if constexpr (std::is_floating_point_v<T>) {
                return std::numeric_limits<T>::quiet_NaN();
            } else {
                value = std::isnan(noDataValue_) ? minimum_ : noDataValue_;
            }
        }
        // Needed because the cubic overshoots: uint8 samples 0, 255, 255, 0 at one half give
        // 318.75, which is stored as 255. A no-data value outside the type is limited here as
        // well.
        if (!(value < maximum_)) {
            value = maximum_;
        }
        if (minimum_ > value) {
            value = minimum_;
        }
        return static_cast<T>(value);
    }

    W minimum_;
    W maximum_;
};

// The caller owns the result. The kind is checked first, so the default case below can only mean
// bicubic.
ZVIResampler* zvCreateResampler(ZVIDataType dataType, int32_t kind, bool centred) {
    ZVIResampler* resampler = nullptr;
    if (kind < ZVI_RESAMPLER_NEAREST_NEIGHBOR || kind > ZVI_RESAMPLER_BICUBIC) {
        return nullptr;
    }
    // The argument only carries the type T; the arithmetic of each kernel runs in double.
    zvVisitDataType(dataType, [&](auto zero) {
        using T = decltype(zero);
        switch (kind) {
        case ZVI_RESAMPLER_NEAREST_NEIGHBOR:
            resampler = new (std::nothrow) NearestNeighbor<T, double>(centred);
            break;
        case ZVI_RESAMPLER_BILINEAR:
            resampler = new (std::nothrow) BiLinear<T, double>(centred);
            break;
        default:
            resampler = new (std::nothrow)
                BiCubic<T, double>(centred, double(std::numeric_limits<T>::lowest()),
                                   double(std::numeric_limits<T>::max()));
            break;
        }
    });
    return resampler;
}

} // namespace Zenvarlabs
