// Merging of scene buffers: the per-pixel decisions are made once into run
// masks by loops specialised per sample type, mode and pair of no-data tests,
// then whole runs are copied or composited.
#include "core/ZVIMaskSource.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace Zenvarlabs {

// Gives the factor by which the merge tolerance grows as the magnification shrinks. The constants
// are 16/15 and 1/15, so a magnification of 1 or more gives sqrt((16/15)/(16/15)) = 1, 0.2 gives
// sqrt(4) = 2 and 0 gives sqrt(16) = 4. The added 1/15 keeps the divisor above zero at
// magnification 0.
double zvMergeToleranceScale(double magnification) {
    return std::sqrt(1.0666666666666667 / (std::min(1.0, magnification) + 0.06666666666666667));
}

// Float alpha runs from 0 to 1, not over the limits of the type, while integer alpha spans the
// full type range. On false both outputs are left unwritten, so a caller must either test the
// result or initialise them first.
bool zvAlphaRangeOfDataType(ZVIDataType type, double* minimum, double* maximum) {
    if (zvDataTypeIsFloat(type)) {
        *minimum = 0.0;
        *maximum = 1.0;
        return true;
    }
    if (!zvDataTypeIsInteger(type)) {
        return false;
    }
    *minimum = zvDataTypeMinValue(type);
    *maximum = zvDataTypeMaxValue(type);
    return true;
}

namespace {

// Row pointers of every band of one buffer row.
template <typename T>
class BandRows {
public:
    // Allocates at least one slot, so that a null array means failed allocation and not a buffer
    // without bands. Check valid() before the first setRow(), which writes through the array
    // unchecked. The buffer is held by reference and must outlive this object.
    explicit BandRows(const ZVISceneBuffer& buffer)
        : buffer_(buffer),
          rows_(new (std::nothrow) const T*[std::max<uint16_t>(buffer.getNumBands(), 1)]) {}
    bool valid() const { return rows_ != nullptr; }
    // Refills the same array for each row, so the pointer from get() stays the same while the rows
    // it leads to change. Callers index the stored pointers by column, which relies on the samples
    // of one band lying next to each other within a row.
    void setRow(uint32_t row) {
        for (uint16_t band = 0; band < buffer_.getNumBands(); ++band) {
            rows_[band] = static_cast<const T*>(buffer_.getSampleAddress(0, row, band));
        }
    }
    const T* const* get() const { return rows_.get(); }

private:
    const ZVISceneBuffer& buffer_;
    std::unique_ptr<const T*[]> rows_;
};

// A pixel holds data when its alpha (always the last band) exceeds the
// threshold.
template <typename T>
struct ZVIAlphaTest {
    uint16_t bandCount;
    uint16_t alphaBand;
    T threshold;

    // Derives the threshold from the alpha range of the sample type. With alphaFlag set, t is 1
    // and the threshold is the minimum, so even faint alpha counts as data, as fits pixels that
    // will be blended by their alpha. Otherwise it is the midpoint: 127.5 cut to 127 for unsigned
    // 8-bit, so 128 is the first alpha that holds data, and 0.5 for floats.
    ZVIAlphaTest(const ZVIPixel& props, bool alphaFlag) {
        bandCount = props.getNumBands();
        alphaBand = static_cast<uint16_t>(bandCount - 1);
        double minimum = 0.0;
        double maximum = 0.0;
        zvAlphaRangeOfDataType(props.getDataType(), &minimum, &maximum);
        const double t = alphaFlag ? 1.0 : 0.5;
        const double value = (1.0 - t) * maximum + t * minimum;
        // The integer midpoint is truncated toward zero, which for signed 8-bit turns -0.5 into 0,
        // so there alpha 1 is the lowest that holds data.
        threshold = static_cast<T>(std::is_integral_v<T> ? std::trunc(value) : value);
    }
    bool holdsData(const T* const* rows, uint32_t col) const {
        return rows[alphaBand][col] > threshold;
    }
    // Squared distance of the alpha from the threshold, not from the minimum. An unsigned 8-bit
    // alpha of 255 against 127 gives 128 * 128 = 16384. Squaring puts it on the same footing as
    // the no-data distance, so both can be compared with one tolerance.
    double distance(const T* const* rows, uint32_t col) const {
        const double d = static_cast<double>(rows[alphaBand][col]) - static_cast<double>(threshold);
        return d * d;
    }
};

// A pixel holds data when any band differs from the no-data pixel's sample
// of that band's index. A NaN no-data value is matched by every NaN sample,
// which no comparison of the two does: a float band declaring NaN marks its
// holes with it as any other band with its value.
template <typename T>
struct ZVINoDataValues {
    uint16_t count = 0;
    std::unique_ptr<T[]> values;
    // Per band: the no-data value is NaN (float types only).
    std::unique_ptr<bool[]> nan;

    // The caller has checked that the pixel covers every band index with the
    // band's data type.
    ZVINoDataValues(const ZVISceneBuffer& buffer, const ZVIPixel& noData) {
        // The arrays are filled in buffer band order, while the no-data pixel is looked up by band
        // index, so the two may order their bands differently. A failed allocation throws, since a
        // constructor has no status to return; dispatchDecision() turns the exception into a
        // status code.
        count = buffer.getNumBands();
        values.reset(new (std::nothrow) T[std::max<uint16_t>(count, 1)]);
        nan.reset(new (std::nothrow) bool[std::max<uint16_t>(count, 1)]);
        if (values == nullptr || nan == nullptr) {
            throw ZVUtilException(ZVI_STS_OutOfMemory);
        }
        for (uint16_t band = 0; band < count; ++band) {
            // Copying the bytes reads the value without needing the sample's address to be aligned
            // for T. It also means that the no-data sample must already have type T, as nothing is
            // converted here.
            std::memcpy(&values[band], noData.getSampleValuePtr(buffer.getBandIndex(band)),
                        sizeof(T));
            if constexpr (std::is_floating_point_v<T>) {
                nan[band] = std::isnan(values[band]);
            } else {
                nan[band] = false;
            }
        }
    }

    bool matches(T sample, uint16_t band) const {
        if constexpr (std::is_floating_point_v<T>) {
            return sample == values[band] || (nan[band] && std::isnan(sample));
        } else {
            return sample == values[band];
        }
    }

    // Stops at the first band that differs, so a pixel counts as a hole when all its bands match.
    // A pixel that equals the no-data value in some bands only is still data.
    bool holdsData(const T* const* rows, uint32_t col) const {
        for (uint16_t band = 0; band < count; ++band) {
            if (!matches(rows[band][col], band)) {
                return true;
            }
        }
        return false;
    }
    // Squared distance from the no-data pixel. A band where only one of the
    // two is NaN lies infinitely far: no tolerance takes a number for NaN,
    // nor NaN for a number.
    double distance(const T* const* rows, uint32_t col) const {
        double sum = 0.0;
        for (uint16_t band = 0; band < count; ++band) {
            const T sample = rows[band][col];
            if constexpr (std::is_floating_point_v<T>) {
                if (nan[band] || std::isnan(sample)) {
                    if (!matches(sample, band)) {
                        return std::numeric_limits<double>::infinity();
                    }
                    // Both values are NaN here, so the band adds nothing. Subtracting them would
                    // make the whole sum NaN, and every later comparison with the tolerance would
                    // be false.
                    continue;
                }
            }
            const double d = static_cast<double>(values[band]) - static_cast<double>(sample);
            sum += d * d;
        }
        return sum;
    }
};

// No destination test: the destination never competes with the source.
struct NoTest {};

// Collects one row's runs from a per-column decision.
template <typename Decide>
void collectRow(ZVIRunListBuilder& builder, uint32_t width, Decide decide) {
    builder.clear();
    // A value of -1 means that no run is open. The wider signed type leaves room for it beside
    // every 32-bit column number.
    int64_t open = -1;
    for (uint32_t col = 0; col < width; ++col) {
        if (decide(col)) {
            if (open < 0) {
                open = col;
            }
        } else if (open >= 0) {
            builder.appendRun(static_cast<int32_t>(open), static_cast<int32_t>(col - 1));
            open = -1;
        }
    }
    // A run that reaches the right edge meets no false decision to close it, so it is closed here
    // at the last column.
    if (open >= 0) {
        builder.appendRun(static_cast<int32_t>(open), static_cast<int32_t>(width - 1));
    }
}

// Hands the builder's runs to the mask row; 8 when the copy fails.
[[nodiscard]] ZVStatus storeRow(const ZVIRunListBuilder& builder, ZVIMask* mask, uint32_t row) {
    // A row without runs is not handed over, and its mask row stays as the reset in the calling
    // builder left it. Compositing skips rows that have no list.
    if (builder.getRunList()->getCount() == 0) {
        return ZVI_STS_Success;
    }
    ZVIRunList* list = builder.toRunList();
    if (list == nullptr) {
        return ZVI_STS_OutOfMemory;
    }
    mask->setRow(row, list);
    return ZVI_STS_Success;
}

template <typename T, int32_t Mode, typename SourceTest, typename DestTest>
[[nodiscard]] ZVStatus collectMergeRuns(const ZVISceneBuffer& dest, const ZVISceneBuffer& source,
                                        const SourceTest& sourceTest, const DestTest& destTest,
                                        double threshold, uint32_t rows, uint32_t width,
                                        ZVIMask* mask) {
    BandRows<T> sourceRows(source);
    BandRows<T> destRows(dest);
    if (!sourceRows.valid() || !destRows.valid()) {
        return ZVI_STS_OutOfMemory;
    }
    ZVIRunListBuilder builder;
    for (uint32_t row = 0; row < rows; ++row) {
        sourceRows.setRow(row);
        destRows.setRow(row);
        const T* const* s = sourceRows.get();
        const T* const* d = destRows.get();
        collectRow(builder, width, [&](uint32_t col) {
            if (!sourceTest.holdsData(s, col)) {
                return false;
            }
            // In exact mode, or when the destination has no way to mark holes, source data wins
            // without a look at the destination samples.
            if constexpr (Mode == ZVI_MERGE_EXACT || std::is_same_v<DestTest, NoTest>) {
                return true;
            } else {
                if (!destTest.holdsData(d, col)) {
                    return true;
                }
                // Both pixels hold data, so their distances from no-data decide. With a threshold
                // of 100, a source at 144 wins outright. A source at 64 wins over a destination at
                // 81, since both are within tolerance, but loses to one at 400: neither 100 > 400
                // nor 64 > 800 holds. A nearly empty source pixel thus does not overwrite clear
                // destination data.
                const double ds = sourceTest.distance(s, col);
                if (ds > threshold) {
                    return true;
                }
                const double dd = destTest.distance(d, col);
                return threshold > dd || ds > 2.0 * dd;
            }
        });
        const ZVStatus status = storeRow(builder, mask, row);
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

template <typename T>
constexpr double rangeSquare() {
    if constexpr (sizeof(T) == 1 && std::is_integral_v<T>) {
        return 65025.0;
    } else if constexpr (sizeof(T) == 2 && std::is_integral_v<T>) {
        return 4294836225.0;
    } else {
        return 1.0;
    }
}

template <typename T, int32_t Mode, typename Test>
[[nodiscard]] ZVStatus collectDataRuns(const ZVISceneBuffer& buffer, const Test& test,
                                       double threshold, ZVIMask* mask) {
    BandRows<T> rows(buffer);
    if (!rows.valid()) {
        return ZVI_STS_OutOfMemory;
    }
    constexpr double r2 = rangeSquare<T>();
    ZVIRunListBuilder builder;
    for (uint32_t row = 0; row < buffer.getNumRows(); ++row) {
        rows.setRow(row);
        const T* const* p = rows.get();
        collectRow(builder, buffer.getNumCols(), [&](uint32_t col) {
            if (!test.holdsData(p, col)) {
                return false;
            }
            if constexpr (Mode == ZVI_MERGE_EXACT) {
                return true;
            } else {
                const double d = test.distance(p, col);
                // Drops pixels that differ from no-data but lie within the tolerance. For 8-bit
                // samples and a threshold of 100, a difference of 10 in one band gives 100 and is
                // dropped, while 11 gives 121 and is kept. Once the threshold exceeds the squared
                // range of a band, it no longer filters and all pixels that hold data are kept.
                return d > threshold || threshold > r2 || d > 2.0 * r2;
            }
        });
        const ZVStatus status = storeRow(builder, mask, row);
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

template <typename T, int32_t Mode, typename SourceTest>
[[nodiscard]] ZVStatus
mergeRunsWithDestTest(const ZVISceneBuffer& dest, const ZVISceneBuffer& source,
                      const SourceTest& sourceTest, bool alpha, const ZVIPixel* destNoData,
                      double threshold, uint32_t rows, uint32_t width, ZVIMask* mask) {
    if (dest.getPixelProps().hasAlphaBand()) {
        const ZVIAlphaTest<T> destTest(dest.getPixelProps(), alpha);
        return collectMergeRuns<T, Mode>(dest, source, sourceTest, destTest, threshold, rows, width,
                                         mask);
    }
    if (destNoData != nullptr) {
        const ZVINoDataValues<T> destTest(dest, *destNoData);
        return collectMergeRuns<T, Mode>(dest, source, sourceTest, destTest, threshold, rows, width,
                                         mask);
    }
    return collectMergeRuns<T, Mode>(dest, source, sourceTest, NoTest{}, threshold, rows, width,
                                     mask);
}

template <typename T, int32_t Mode>
[[nodiscard]] ZVStatus mergeRuns(const ZVISceneBuffer& dest, const ZVISceneBuffer& source,
                                 const ZVIPixel* sourceNoData, bool alpha,
                                 const ZVIPixel* destNoData, double threshold, uint32_t rows,
                                 uint32_t width, ZVIMask* mask) {
    if (source.getPixelProps().hasAlphaBand()) {
        const ZVIAlphaTest<T> sourceTest(source.getPixelProps(), alpha);
        return mergeRunsWithDestTest<T, Mode>(dest, source, sourceTest, alpha, destNoData,
                                              threshold, rows, width, mask);
    }
    const ZVINoDataValues<T> sourceTest(source, *sourceNoData);
    return mergeRunsWithDestTest<T, Mode>(dest, source, sourceTest, alpha, destNoData, threshold,
                                          rows, width, mask);
}

template <typename T, int32_t Mode>
[[nodiscard]] ZVStatus dataRuns(const ZVISceneBuffer& buffer, bool alpha, const ZVIPixel* noData,
                                double threshold, ZVIMask* mask) {
    if (buffer.getPixelProps().hasAlphaBand()) {
        const ZVIAlphaTest<T> test(buffer.getPixelProps(), alpha);
        return collectDataRuns<T, Mode>(buffer, test, threshold, mask);
    }
    const ZVINoDataValues<T> test(buffer, *noData);
    return collectDataRuns<T, Mode>(buffer, test, threshold, mask);
}

// Picks the instance for the sample type and mode; 3 for the types the
// decision passes do not serve.
template <typename Call>
[[nodiscard]] ZVStatus dispatchDecision(ZVIDataType type, int32_t mode, bool withFloat64,
                                        Call call) {
    if (mode != ZVI_MERGE_EXACT && mode != ZVI_MERGE_TOLERANT) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    const bool tolerant = mode == ZVI_MERGE_TOLERANT;
    auto run = [&](auto zero) {
        using T = decltype(zero);
        return tolerant ? call.template operator()<T, ZVI_MERGE_TOLERANT>()
                        : call.template operator()<T, ZVI_MERGE_EXACT>();
    };
    const bool served = type == ZVI_DATATYPE_UINT8 || type == ZVI_DATATYPE_SINT8 ||
                        type == ZVI_DATATYPE_UINT16 || type == ZVI_DATATYPE_SINT16 ||
                        type == ZVI_DATATYPE_FLOAT32 ||
                        (withFloat64 && type == ZVI_DATATYPE_FLOAT64);
    if (!served) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    ZVStatus status = ZVI_STS_Success;
    try {
        // The visitor passes a value whose type alone matters. The lambda is compiled for every
        // type the visitor knows, so the constexpr test keeps the decision loops from being built
        // for 32-bit integers, which the check above has already turned away.
        zvVisitDataType(type, [&](auto zero) {
            // The 32-bit integer instances are never reached.
            if constexpr (sizeof(zero) != 4 || std::is_floating_point_v<decltype(zero)>) {
                status = run(zero);
            }
        });
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    }
    return status == ZVI_STS_Success ? status : zvReportStatus(status);
}

// Working precision of the compositing arithmetic: single precision for the
// integer and float32 samples, double for float64.
template <typename T>
using CompositeReal = std::conditional_t<std::is_same_v<T, double>, double, float>;

template <typename T>
T storeComposited(double value, double minimum, double limit) {
    if constexpr (std::is_integral_v<T>) {
        if (value < minimum) {
            return static_cast<T>(minimum);
        }
        if (value > limit) {
            return static_cast<T>(limit);
        }
        return static_cast<T>(value);
    } else {
        return static_cast<T>(value);
    }
}

// A temporary row of n type maxima standing in for a missing alpha band.
template <typename T>
std::unique_ptr<T[]> opaqueRow(uint32_t n, T maximum) {
    // At least one element is allocated, so a width of 0 still yields a usable pointer. The
    // exception leaves compositeTyped() before any destination pixel has been written.
    std::unique_ptr<T[]> row(new (std::nothrow) T[std::max<uint32_t>(n, 1)]);
    if (row == nullptr) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    std::fill(row.get(), row.get() + n, maximum);
    return row;
}

template <typename T>
void compositeTyped(const ZVISceneBuffer& source, ZVISceneBuffer& dest, const ZVIMask* mask,
                    double typeMin, double typeMax) {
    using Real = CompositeReal<T>;
    constexpr bool isFloat = std::is_floating_point_v<T>;
    const uint32_t n = std::min(source.getNumCols(), dest.getNumCols());
    const uint32_t rows = std::min(source.getNumRows(), dest.getNumRows());
    const ZVIPixel& sourceProps = source.getPixelProps();
    const ZVIPixel& destProps = dest.getPixelProps();
    const bool sourceHasAlpha = sourceProps.hasAlphaBand();
    const bool destHasAlpha = destProps.hasAlphaBand();
    const bool sourcePremultiplied =
        (sourceProps.getColorSpace() & ZVI_COLORSPACE_PREMULTIPLIED_BIT) != 0;
    // A destination without alpha is taken as opaque, where straight and premultiplied colour are
    // the same. Treating it as premultiplied skips the multiplication and division below.
    const bool destPremultiplied =
        !destHasAlpha || (destProps.getColorSpace() & ZVI_COLORSPACE_PREMULTIPLIED_BIT) != 0;
    const T maximum = static_cast<T>(typeMax);
    std::unique_ptr<T[]> sourceOpaque;
    std::unique_ptr<T[]> destOpaque;
    if (!sourceHasAlpha) {
        sourceOpaque = opaqueRow<T>(n, maximum);
    }
    if (!destHasAlpha) {
        destOpaque = opaqueRow<T>(n, maximum);
    }
    const uint16_t destColor = destHasAlpha ? destProps.getNumBands() - 1 : destProps.getNumBands();
    const uint16_t sourceColor =
        sourceHasAlpha ? sourceProps.getNumBands() - 1 : sourceProps.getNumBands();
    // Alpha is excluded from both counts, since it is handled separately. Colour bands that only
    // the destination has keep their values.
    const uint16_t bands = std::min(destColor, sourceColor);
    const Real range = static_cast<Real>(typeMax - typeMin);
    const Real lowest = static_cast<Real>(typeMin);

    for (uint32_t row = 0; row < rows; ++row) {
        // Without a mask, one run covers the whole row. For a width of 0 its end would be -1, so
        // the run count is 0 as well.
        const ZVIRun whole{0, static_cast<int32_t>(n) - 1};
        const ZVIRun* runs = &whole;
        uint32_t runCount = n > 0 ? 1 : 0;
        if (mask != nullptr) {
            const ZVIRunList* list = mask->getRow(row);
            if (list == nullptr) {
                continue;
            }
            runs = list->getRuns();
            runCount = list->getCount();
        }
        const T* sourceAlpha = sourceHasAlpha ? static_cast<const T*>(source.getSampleAddress(
                                                    0, row, sourceProps.getNumBands() - 1))
                                              : sourceOpaque.get();
        T* destAlpha =
            destHasAlpha
                ? static_cast<T*>(dest.getSampleAddress(0, row, destProps.getNumBands() - 1))
                : destOpaque.get();
        for (uint32_t r = 0; r < runCount; ++r) {
            // Runs are clipped to the shared width, as a mask may reach past either buffer. The
            // 64-bit sum keeps the exclusive end from overflowing when a run ends at the largest
            // 32-bit value.
            const int64_t first = std::max<int64_t>(runs[r].first, 0);
            const int64_t end = std::min<int64_t>(int64_t{runs[r].last} + 1, n);
            for (int64_t col = first; col < end; ++col) {
                Real sa = static_cast<Real>(sourceAlpha[col]);
                Real da = static_cast<Real>(destAlpha[col]);
                // Float alpha can lie outside 0 to 1, which would give negative weights or weights
                // above 1, so it is clamped first. Integer alpha cannot leave its type range.
                if constexpr (isFloat) {
                    sa = std::clamp<Real>(sa, 0, 1);
                    da = std::clamp<Real>(da, 0, 1);
                }
                // Both alphas are mapped to 0 to 1 relative to the type minimum, so signed types
                // work too. The combined coverage is as + (1 - as) * ad: two half-covered layers
                // give 0.75. It is then mapped back to the type range for storing.
                const Real as = (sa - lowest) / range;
                const Real ad = (da - lowest) / range;
                const Real ao = (Real{1} - as) * ad + as;
                const Real aoValue = (Real{1} - ao) * lowest + ao * static_cast<Real>(typeMax);
                // Single precision rounds the 32-bit maxima up: clamp before converting.
                const T resultAlpha = storeComposited<T>(aoValue, typeMin, typeMax);
                for (uint16_t band = 0; band < bands; ++band) {
                    T* d = static_cast<T*>(dest.getSampleAddress(0, row, band)) + col;
                    const T s = static_cast<const T*>(source.getSampleAddress(0, row, band))[col];
                    double p = static_cast<Real>(static_cast<Real>(*d) * (Real{1} - as));
                    if (!destPremultiplied) {
                        p = p * static_cast<double>(ad);
                    }
                    const double q = sourcePremultiplied
                                         ? static_cast<double>(s)
                                         : static_cast<double>(static_cast<Real>(s) * as);
                    // Premultiplied colour cannot exceed its alpha, so for integers the result
                    // alpha is the upper limit, which also catches small rounding excesses.
                    T stored = storeComposited<T>(p + q, typeMin, static_cast<double>(resultAlpha));
                    // Straight colour is recovered by dividing by the combined coverage: a
                    // premultiplied 60 at coverage 0.5 becomes 120. At or below the limit the
                    // division is skipped, which avoids dividing by zero where both layers are
                    // fully transparent.
                    if (!destPremultiplied && ao > static_cast<Real>(0.00392)) {
                        const Real unmultiplied = static_cast<Real>(stored) / ao;
                        stored = storeComposited<T>(unmultiplied, typeMin, typeMax);
                    }
                    *d = stored;
                }
                if (destHasAlpha) {
                    // The new alpha is written after all bands are done. The colour bands used the
                    // old alpha, read at the top of this pixel's loop.
                    destAlpha[col] = resultAlpha;
                }
            }
        }
    }
}

} // namespace

// Requires both buffers to have the same sample type, as the loops read and write both as T. The
// limits passed in are the alpha range, 0 to 1 for floats. An allocation failure leaves as an
// exception, not as a status, so callers must be ready to catch it.
ZVStatus ZVISceneBuffer::compositeOnto(ZVISceneBuffer& dest, const ZVIMask* mask, double typeMin,
                                       double typeMax) const {
    const ZVIDataType type = props_.getDataType();
    if (type == ZVI_DATATYPE_NONE) {
        return zvReportStatus(ZVI_STS_Core_UnsupportedDataType);
    }
    if (dest.getPixelProps().getDataType() != type) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceDataType);
    }
    zvVisitDataType(type, [&](auto zero) {
        compositeTyped<decltype(zero)>(*this, dest, mask, typeMin, typeMax);
    });
    return ZVI_STS_Success;
}

// Blends when the flag is set and at least one side has an alpha band; otherwise it copies the
// samples band by band. In the copy, an alpha band that both buffers have is transferred like the
// others. A failure in a later band leaves the earlier ones already written.
ZVStatus ZVISceneBuffer::importDataMasked(const ZVIMask* mask, const ZVISceneBuffer& source,
                                          bool alpha) {
    ZVStatus status = checkImpedanceIgnoringAlpha(source.getPixelProps());
    if (status != ZVI_STS_Success) {
        return status;
    }
    if (alpha && (props_.hasAlphaBand() || source.getPixelProps().hasAlphaBand())) {
        double minimum = 0.0;
        double maximum = 0.0;
        if (!zvAlphaRangeOfDataType(source.getPixelProps().getDataType(), &minimum, &maximum)) {
            return zvReportStatus(ZVI_STS_Core_UnsupportedDataType);
        }
        try {
            return source.compositeOnto(*this, mask, minimum, maximum);
        } catch (const ZVUtilException& e) {
            return zvReportStatus(e.getCode());
        }
    }
    const uint16_t bands = std::min(numBands_, source.getNumBands());
    for (uint16_t band = 0; band < bands; ++band) {
        status = importBandMasked(band, source, band, mask);
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    return ZVI_STS_Success;
}

// Marks the source pixels to bring into this buffer; it changes the mask and no samples. The mask
// is sized to the rows both buffers share and is reset before the later checks, so after an error
// its former content is gone.
ZVStatus ZVISceneBuffer::buildMergeMask(int32_t mergeMode, double magnification, double tolerance,
                                        bool alpha, const ZVIPixel* destNoData,
                                        const ZVISceneBuffer& source, const ZVIPixel* sourceNoData,
                                        ZVIMask* mask) const {
    const bool sourceHasAlpha = source.getPixelProps().hasAlphaBand();
    if (!sourceHasAlpha && sourceNoData == nullptr &&
        (mergeMode == ZVI_MERGE_EXACT || mergeMode == ZVI_MERGE_TOLERANT)) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    const uint32_t rows = std::min(rows_, source.getNumRows());
    const uint32_t width = std::min(cols_, source.getNumCols());
    if (mask->reset(rows) != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The threshold is compared with squared distances summed over the bands, so it grows with the
    // band count. A tolerance of 10 at magnification 0.2 with 3 bands gives 2 * 10 * 3 = 60.
    const double threshold = zvMergeToleranceScale(magnification) * tolerance *
                             std::min(numBands_, source.getNumBands());
    ZVStatus status = checkImpedanceIgnoringAlpha(source.getPixelProps());
    if (status != ZVI_STS_Success) {
        return status;
    }
    // A no-data pixel must name every band the buffers carry, with their type.
    if (!sourceHasAlpha) {
        status = source.getPixelProps().checkBandMapping(*sourceNoData);
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    // The destination's no-data pixel is checked only when it will be used. If this buffer has an
    // alpha band, the pixel is ignored and need not fit.
    if (!props_.hasAlphaBand() && destNoData != nullptr) {
        status = props_.checkBandMapping(*destNoData);
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    return dispatchDecision(props_.getDataType(), mergeMode, true, [&]<typename T, int32_t Mode>() {
        return mergeRuns<T, Mode>(*this, source, sourceNoData, alpha, destNoData, threshold, rows,
                                  width, mask);
    });
}

// Marks the pixels of this buffer that hold data, using the same threshold formula as
// buildMergeMask() with this buffer's own band count. The mask gets one row for each buffer row.
ZVStatus ZVISceneBuffer::buildDataMask(int32_t mergeMode, double magnification, double tolerance,
                                       bool alpha, const ZVIPixel* noData, ZVIMask* mask) const {
    const bool hasAlpha = props_.hasAlphaBand();
    if ((mergeMode != ZVI_MERGE_EXACT && mergeMode != ZVI_MERGE_TOLERANT) ||
        (!hasAlpha && noData == nullptr)) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    if (mask->reset(rows_) != ZVI_STS_Success) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    const double threshold = zvMergeToleranceScale(magnification) * tolerance * numBands_;
    if (!hasAlpha) {
        const ZVStatus status = props_.checkBandMapping(*noData);
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    return dispatchDecision(props_.getDataType(), mergeMode, false,
                            [&]<typename T, int32_t Mode>() {
                                return dataRuns<T, Mode>(*this, alpha, noData, threshold, mask);
                            });
}

// Narrows the set of pixels in steps: first the shape from the mask source, then the data
// decision, and last one import through the combined mask. The masks are built before any sample
// changes, because the tolerant decision reads the destination as it was.
ZVStatus ZVISceneBuffer::mergeWithMask(int32_t mergeMode, const ZVISceneBuffer& source,
                                       const ZVIPixel* sourceNoData, const ZVIPixel* destNoData,
                                       ZVIMaskSource* maskSource, const ZVIScene& scene,
                                       double tolerance, bool alpha) {
    ZVStatus status = checkImpedanceIgnoringAlpha(source.getPixelProps());
    if (status != ZVI_STS_Success) {
        return status;
    }
    ZVIMask sourceMask;
    if (maskSource != nullptr) {
        status = maskSource->getMask(scene, &sourceMask);
        if (status != ZVI_STS_Success) {
            return status;
        }
    }
    // A null shape means that no mask limits the merge. It points to a local mask, so it is valid
    // only within this call.
    const ZVIMask* shape = maskSource != nullptr ? &sourceMask : nullptr;
    // With neither alpha nor a no-data pixel the source cannot mark holes, so all its pixels
    // inside the shape are imported, whatever the merge mode.
    if (!source.getPixelProps().hasAlphaBand() && sourceNoData == nullptr) {
        return importDataMasked(shape, source, alpha);
    }
    if (mergeMode == ZVI_MERGE_COPY_ALL) {
        return importDataMasked(shape, source, alpha);
    }
    if (mergeMode != ZVI_MERGE_EXACT && mergeMode != ZVI_MERGE_TOLERANT) {
        return zvReportStatus(ZVI_STS_Core_InvalidArgument);
    }
    ZVIMask dataMask;
    status = buildMergeMask(mergeMode, scene.getMagnification(), tolerance, alpha, destNoData,
                            source, sourceNoData, &dataMask);
    if (status != ZVI_STS_Success) {
        return status;
    }
    ZVIMask combined;
    // A pixel must lie inside the shape and be chosen by the data decision. Without a shape the
    // data mask is taken as it is.
    status = shape != nullptr ? combined.intersectionOf(sourceMask, dataMask)
                              : combined.assign(dataMask);
    if (status != ZVI_STS_Success) {
        return zvReportStatus(status);
    }
    return importDataMasked(&combined, source, alpha);
}

ZVStatus ZVISceneBuffer::merge(int32_t mergeMode, const ZVISceneBuffer& source,
                               const ZVIPixel* sourceNoData, const ZVIPixel* destNoData,
                               double magnification, double tolerance, bool alpha) {
    // The scene starts at the origin and has the size of the source. As no mask source is passed,
    // only its magnification affects the result.
    const ZVIScene scene(0.0, 0.0, source.getNumCols(), source.getNumRows(), magnification);
    return mergeWithMask(mergeMode, source, sourceNoData, destNoData, nullptr, scene, tolerance,
                         alpha);
}

namespace {

// Converts the value to the sample's own type before the raw store, which takes an untyped
// pointer. For integer types the value must be within range, since the cast does not clamp.
void storeSubstitute(ZVISample& sample, double value) {
    zvVisitDataType(sample.getDataType(), [&](auto zero) {
        using T = decltype(zero);
        const T typed = static_cast<T>(value);
        sample.setValueRaw(&typed);
    });
}

} // namespace

// Finds for each band a replacement for real data that happens to equal the no-data value: close
// to it, yet distinct. In tolerant mode it must also lie outside the tolerance. A tolerance of 9
// at magnification 1 gives a step of 1 + 3 = 4, whose square 16 exceeds 9.
void zvNoDataSubstitutePixel(int32_t mergeMode, double tolerance, double magnification,
                             const ZVIPixel& minimum, const ZVIPixel& maximum,
                             const ZVIPixel& noData, ZVIPixel* output) {
    const double step = mergeMode == ZVI_MERGE_TOLERANT
                            ? 1.0 + std::sqrt(tolerance * zvMergeToleranceScale(magnification))
                            : 1.0;
    // Only bands present in all four pixels are handled; further output bands keep their values.
    const uint16_t bands = std::min({noData.getNumBands(), minimum.getNumBands(),
                                     maximum.getNumBands(), output->getNumBands()});
    for (uint16_t band = 0; band < bands; ++band) {
        ZVISample& sample = output->getSample(band);
        const ZVIDataType type = sample.getDataType();
        const double lo = minimum.getSample(band).getValueAsDouble();
        const double hi = maximum.getSample(band).getValueAsDouble();
        const double nd = noData.getSample(band).getValueAsDouble();
        if (zvDataTypeIsInteger(type)) {
            // Cutting the step to an integer still leaves it above the root it came from: for a
            // tolerance of 10, 1 + 3.16 becomes 4, and 16 exceeds 10.
            const auto k = static_cast<int64_t>(step);
            const auto l = static_cast<int64_t>(lo);
            const auto h = static_cast<int64_t>(hi);
            const auto n = static_cast<int64_t>(nd);
            int64_t value = 0;
            // Stepping up is preferred, then stepping down. With a range of 0 to 255 and a step of
            // 1, no-data 0 gives 1 and no-data 255 gives 254. If neither fits, the range end
            // farther from no-data is taken: range 0 to 3, no-data 1 and step 4 give 3. A tie goes
            // to the upper end.
            if (h >= n + k) {
                value = n + k;
            } else if (n - k < l) {
                value = h - n < n - l ? l : h;
            } else {
                value = n - k;
            }
            storeSubstitute(sample, static_cast<double>(value));
        } else if (zvDataTypeIsFloat(type)) {
            double value = 0.0;
            // Follows the same order as the integer case. If no-data is NaN, all three comparisons
            // are false and the upper end of the range is chosen, which differs from NaN as long
            // as it is a number.
            if (hi >= nd + step) {
                value = nd + step;
            } else if (lo <= nd - step) {
                value = nd - step;
            } else {
                value = nd - lo > hi - nd ? lo : hi;
            }
            storeSubstitute(sample, value);
        }
    }
}

} // namespace Zenvarlabs
