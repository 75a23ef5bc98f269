/*
 * Measures each band of an image while strips are read through it, leaving the decoded samples as
 * they are. beginDecode clears the totals; decodeStrip lets the base class fill the buffer, builds
 * a mask of pixels to keep if asked, folds each band into its accumulator and refreshes the result
 * arrays. Integer bands keep exact wide sums, floating-point bands a running mean and squared
 * deviations around a reference value, and the accumulator derives its moments from whichever
 * applies. Results therefore cover the strips read since the last beginDecode and stay readable
 * after endDecode. getRangePixels turns the measured extremes into pixel values of a given type.
 */
#include "filters/statistics/ZVIStatisticsFilter.h"

#include "core/ZVISceneBuffer.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <type_traits>

namespace Zenvarlabs {

namespace {

constexpr double kLargestDouble = std::numeric_limits<double>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The square of an integer sample, exact in 64 bits for every type up to 32
// bits.
template <typename T>
uint64_t squareOf(T value) {
    // The widening comes before the multiplication: two uint16 samples of 65535 would otherwise be
    // multiplied as int, and 4294836225 does not fit there. The largest signed case, -2^31
    // squared, is 2^62 and fits int64_t.
    if constexpr (std::is_unsigned_v<T>) {
        return static_cast<uint64_t>(value) * static_cast<uint64_t>(value);
    } else {
        const auto wide = static_cast<int64_t>(value);
        return static_cast<uint64_t>(wide * wide);
    }
}

// Integer samples. Per row the sums run in 64 bits: a row has fewer than
// 2^31 samples, so the sum of samples of up to 32 bits and the sum of squares
// of samples of up to 16 bits (each below 2^32) cannot overflow. Squares of
// 32-bit samples go straight into the 128-bit sum.
template <typename T>
void foldIntegers(const T* data, uint32_t rows, uint32_t cols, std::size_t rowStride,
                  const uint8_t* mask, ZVIStatisticsAccumulator* accumulator) {
    // Decides where squares are gathered: types of one or two bytes use the 64-bit row sum, wider
    // ones go to the 128-bit total and leave rowSquares at 0.
    constexpr bool kNarrow = sizeof(T) <= 2;
    T lowest = std::numeric_limits<T>::max();
    T highest = std::numeric_limits<T>::lowest();
    ZVIStatInt128 sum = 0;
    ZVIStatUInt128 squares = 0;
    uint64_t count = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        const T* row = data + r * rowStride;
        // The mask is packed, cols bytes per row, whereas the data rows lie rowStride samples
        // apart; the two offsets must not be mixed.
        const uint8_t* keep = mask == nullptr ? nullptr : mask + std::size_t{r} * cols;
        int64_t rowSum = 0;
        uint64_t rowSquares = 0;
        const auto fold = [&](T value) {
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
            rowSum += value;
            if constexpr (kNarrow) {
                rowSquares += squareOf(value);
            } else {
                squares += squareOf(value);
            }
        };
        if (keep == nullptr) {
            for (uint32_t c = 0; c < cols; ++c) {
                fold(row[c]);
            }
            count += cols;
        } else {
            // Without branches: a left-out sample adds 0 to the sums and the
            // type's extremes to the minimum and maximum.
            for (uint32_t c = 0; c < cols; ++c) {
                const bool in = keep[c] != 0;
                const T value = row[c];
                // A left-out uint8 sample enters the minimum as 255 and the maximum as 0, values
                // that cannot displace a real one.
                lowest = std::min(lowest, in ? value : std::numeric_limits<T>::max());
                highest = std::max(highest, in ? value : std::numeric_limits<T>::lowest());
                const T added = in ? value : T{0};
                rowSum += added;
                if constexpr (kNarrow) {
                    rowSquares += squareOf(added);
                } else {
                    squares += squareOf(added);
                }
                count += in ? 1 : 0;
            }
        }
        sum += rowSum;
        squares += rowSquares;
    }
    // With nothing counted, lowest and highest still hold their reversed starting values; merging
    // them for uint8 would pull the band's minimum down to 255 and its maximum up to 0.
    if (count == 0) {
        return;
    }
    accumulator->minimum = std::min(accumulator->minimum, static_cast<double>(lowest));
    accumulator->maximum = std::max(accumulator->maximum, static_cast<double>(highest));
    accumulator->integerSum += sum;
    accumulator->integerSumOfSquares += squares;
    accumulator->count += count;
}

// Floating-point samples: per row four partial sums of the differences from
// a reference value k (the strip's first folded sample) and of their squares.
// The strip's mean and squared deviations are then merged into the band's,
// which are kept relative to the band's own reference (its first sample of
// the read), so that a large common offset never enters the merge.
template <typename T>
void foldFloats(const T* data, uint32_t rows, uint32_t cols, std::size_t rowStride,
                const uint8_t* mask, ZVIStatisticsAccumulator* accumulator) {
    // A NaN sample is not a number: it counts in no statistic, as if the
    // mask left it out.
    const auto counts = [&](uint32_t r, uint32_t c, double x) {
        return (mask == nullptr || mask[std::size_t{r} * cols + c] != 0) && !std::isnan(x);
    };
    // The strip's reference: its first sample folded.
    double k = 0.0;
    bool found = false;
    // Searches in row order for the first sample that counts. Finding one also guarantees that
    // count ends above zero, which the divisions by n below rely on.
    for (uint32_t r = 0; r < rows && !found; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            const auto x = static_cast<double>(data[r * rowStride + c]);
            if (counts(r, c, x)) {
                k = x;
                found = true;
                break;
            }
        }
    }
    // A strip with only masked or NaN samples leaves the accumulator as it was, including its
    // floating flag.
    if (!found) {
        return;
    }
    // The band's reference is fixed by the first strip that has a counted sample. floatMean is
    // relative to it, so changing it later would invalidate the mean gathered so far.
    if (accumulator->count == 0) {
        // Infinities reach the sums as they are.
        accumulator->floatShift = std::isfinite(k) ? k : 0.0;
    }
    // Keeps k finite; subtracting an infinite reference would turn infinite samples into NaN and
    // finite ones into infinities.
    if (!std::isfinite(k)) {
        k = accumulator->floatShift;
    }
    // Starts from the band's extremes so far, so the strip's results can be written back directly
    // at the end.
    double lowest = accumulator->minimum;
    double highest = accumulator->maximum;
    double sum = 0.0;
    double squares = 0.0;
    uint64_t count = 0;
    // Every sample; a NaN sample leaves the minimum and maximum as they are
    // but makes the sums NaN.
    const auto fold = [&](double x, double& s, double& q) {
        if (x < lowest) {
            lowest = x;
        }
        if (x > highest) {
            highest = x;
        }
        const double d = x - k;
        s += d;
        q += d * d;
    };
    // Without branches: a sample left out adds 0 to the sums and leaves the
    // minimum and maximum as they are.
    const auto foldIf = [&](double x, bool in, double& s, double& q) {
        lowest = in && x < lowest ? x : lowest;
        highest = in && x > highest ? x : highest;
        const double d = in ? x - k : 0.0;
        s += d;
        q += d * d;
        count += in ? 1 : 0;
    };
    for (uint32_t r = 0; r < rows; ++r) {
        const T* row = data + r * rowStride;
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        double q[4] = {0.0, 0.0, 0.0, 0.0};
        bool folded = false;
        if (mask == nullptr) {
            uint32_t c = 0;
            // Fast path for an unmasked row: neighbouring samples go to four separate sums, and up
            // to three remaining ones join the first sum.
            for (; c + 4 <= cols; c += 4) {
                for (uint32_t lane = 0; lane < 4; ++lane) {
                    fold(static_cast<double>(row[c + lane]), s[lane], q[lane]);
                }
            }
            for (; c < cols; ++c) {
                fold(static_cast<double>(row[c]), s[0], q[0]);
            }
            // A row without NaN samples is done; one with them (its sums NaN)
            // is folded again without them.
            folded = !std::isnan((s[0] + s[1]) + (s[2] + s[3])) &&
                     !std::isnan((q[0] + q[1]) + (q[2] + q[3]));
            // Only a completed fast pass counts its samples here; otherwise foldIf counts them, so
            // no row is counted twice.
            count += folded ? cols : 0;
        }
        // Also reached by a row holding both infinities, whose sum is NaN too; the second pass
        // still counts them, since they are not NaN themselves. Folding the same samples again
        // cannot change the minimum or maximum, but the sums have to restart from zero.
        if (!folded) {
            std::fill(std::begin(s), std::end(s), 0.0);
            std::fill(std::begin(q), std::end(q), 0.0);
            for (uint32_t c = 0; c < cols; ++c) {
                const auto x = static_cast<double>(row[c]);
                foldIf(x, counts(r, c, x), s[c & 3], q[c & 3]);
            }
        }
        sum += (s[0] + s[1]) + (s[2] + s[3]);
        squares += (q[0] + q[1]) + (q[2] + q[3]);
    }
    accumulator->minimum = lowest;
    accumulator->maximum = highest;
    const auto n = static_cast<double>(count);
    // The strip's mean relative to the band's reference.
    const double stripMean = (k - accumulator->floatShift) + sum / n;
    // Sum of d squared less (sum of d) squared over n. Samples 1000, 1002, 1004 with k = 1000 give
    // d = 0, 2, 4, sum 6 and squares 20, so the deviations are 20 - 6 x 2 = 8. Rounding can push a
    // near-zero result below zero, hence the floor that follows.
    double stripDeviations = squares - sum * (sum / n);
    if (stripDeviations < 0.0) {
        stripDeviations = 0.0;
    }
    if (accumulator->count == 0) {
        accumulator->floatMean = stripMean;
        accumulator->floatSquaredDeviations = stripDeviations;
    } else {
        // Merges two groups by their means and sizes. Three samples with relative mean 2 and
        // deviations 8, joined by a single sample at relative 10, give delta 8, a new mean of 2 +
        // 8 / 4 = 4 and deviations of 8 + 64 x 3 / 4 = 56.
        const auto before = static_cast<double>(accumulator->count);
        const double total = before + n;
        const double delta = stripMean - accumulator->floatMean;
        accumulator->floatMean += delta * (n / total);
        accumulator->floatSquaredDeviations +=
            stripDeviations + delta * delta * (before * (n / total));
    }
    // Updated last, because the merge above needs the count from before this strip.
    accumulator->count += count;
    accumulator->floating = true;
}

// Mean and squared deviations of integer samples from their exact sums. With
// s1 = q n + r (0 <= r < n), s1^2 / n = q^2 n + 2 q r + r^2 / n, so the
// squared deviations are the exact integer s2 - q^2 n - 2 q r less r^2 / n,
// which is below n: no cancellation is left to lose digits to.
void integerMoments(const ZVIStatisticsAccumulator& a, long double* mean, long double* deviations) {
    // The count must not be zero; mean and variance return before calling this for an empty band.
    const auto n = static_cast<ZVIStatInt128>(a.count);
    ZVIStatInt128 q = a.integerSum / n;
    ZVIStatInt128 r = a.integerSum % n;
    // C++ division truncates toward zero, so a negative sum needs moving to the floor. Samples -1
    // and -2 give sum -3 and n = 2: q = -1, r = -1 become q = -2, r = 1. Then whole = 5 - 8 + 4 =
    // 1, the mean is -1.5 and the deviations are 1 - 1 / 2 = 0.5.
    if (r < 0) {
        q -= 1;
        r += n;
    }
    const ZVIStatInt128 whole =
        static_cast<ZVIStatInt128>(a.integerSumOfSquares) - q * q * n - 2 * q * r;
    const auto count = static_cast<long double>(a.count);
    *mean = static_cast<long double>(q) + static_cast<long double>(r) / count;
    const long double value =
        static_cast<long double>(whole) - static_cast<long double>(r * r) / count;
    *deviations = value < 0.0L ? 0.0L : value;
}

template <typename T>
void foldBand(const T* data, uint32_t rows, uint32_t cols, std::size_t rowStride,
              const uint8_t* mask, ZVIStatisticsAccumulator* accumulator) {
    if constexpr (std::is_floating_point_v<T>) {
        foldFloats(data, rows, cols, rowStride, mask, accumulator);
    } else {
        foldIntegers(data, rows, cols, rowStride, mask, accumulator);
    }
}

// The sample's value in the data type, as the type stores it; false when the
// value does not fit the type (then no sample can equal it).
bool sampleInType(const ZVISample& sample, ZVIDataType type, ZVISample* out) {
    *out = ZVISample(0, ZVI_SAMPLECOLOR_NONE, type);
    // An equal type is copied bit for bit, which cannot fail and keeps a NaN no-data value a NaN.
    // Otherwise a failed conversion makes buildMask skip the band's comparison.
    if (sample.getDataType() == type) {
        out->setValueRaw(sample.getValuePtr());
        return true;
    }
    return out->setValueFromDouble(sample.getValueAsDouble()) == ZVI_STS_Success;
}

// Clears the mask byte of every pixel whose sample of the band satisfies
// leftOut.
template <typename T, typename Test>
void clearMaskWhere(const ZVISceneBuffer& buffer, uint16_t band, uint32_t rows, uint32_t cols,
                    uint8_t* mask, Test leftOut) {
    const auto* data = static_cast<const T*>(buffer.getBandData(band));
    const std::size_t stride = buffer.getRowStride();
    for (uint32_t r = 0; r < rows; ++r) {
        const T* row = data + r * stride;
        uint8_t* keep = mask + std::size_t{r} * cols;
        for (uint32_t c = 0; c < cols; ++c) {
            // Bytes are only ever cleared, so calls for several bands add up: one matching band is
            // enough to drop the pixel.
            keep[c] = leftOut(row[c]) ? uint8_t{0} : keep[c];
        }
    }
}

// x truncated toward zero (integer types) or rounded (float32) into the
// type, clamped to the type's range; as a double.
double thresholdInType(double x, ZVIDataType type) {
    if (zvDataTypeIsFloat(type)) {
        return type == ZVI_DATATYPE_FLOAT32 ? static_cast<double>(static_cast<float>(x)) : x;
    }
    // A range of 0 to 255 has its middle at 127.5, which becomes 127. Since buildMask drops values
    // below the threshold, alpha 127 counts and 126 does not.
    const double truncated = std::trunc(x);
    return std::clamp(truncated, zvDataTypeMinValue(type), zvDataTypeMaxValue(type));
}

} // namespace

// --- ZVIStatisticsAccumulator ---

double ZVIStatisticsAccumulator::mean() const {
    // An empty band has no mean; NaN keeps it distinct from a band whose mean is 0.
    if (count == 0) {
        return kNaN;
    }
    if (floating) {
        // floatMean is relative to the band's reference, so the reference is added back only here.
        return floatShift + floatMean;
    }
    long double m = 0.0L;
    long double deviations = 0.0L;
    integerMoments(*this, &m, &deviations);
    return static_cast<double>(m);
}

double ZVIStatisticsAccumulator::variance() const {
    if (count == 0) {
        return kNaN;
    }
    if (floating) {
        // Divides by the full count, not count - 1: deviations of 8 over 3 samples give 2.667.
        return floatSquaredDeviations / static_cast<double>(count);
    }
    long double m = 0.0L;
    long double deviations = 0.0L;
    integerMoments(*this, &m, &deviations);
    return static_cast<double>(deviations / static_cast<long double>(count));
}

double ZVIStatisticsAccumulator::sum() const {
    // No plain sum is kept for floating-point bands, so it is rebuilt from the mean and carries
    // its rounding. The integer sum is exact until the conversion to double.
    if (floating) {
        return mean() * static_cast<double>(count);
    }
    return static_cast<double>(integerSum);
}

double ZVIStatisticsAccumulator::sumOfSquares() const {
    if (floating) {
        const double m = mean();
        // Undoes the subtraction of the mean: samples 1, 3, 5 have mean 3 and deviations 8, and 8
        // + 3 x 9 = 35 = 1 + 9 + 25.
        return floatSquaredDeviations + static_cast<double>(count) * m * m;
    }
    return static_cast<double>(integerSumOfSquares);
}

template <typename T>
void accumulateStatistics(const T* data, uint32_t rows, uint32_t cols, std::size_t rowStride,
                          const uint8_t* mask, ZVIStatisticsAccumulator* accumulator) {
    foldBand(data, rows, cols, rowStride, mask, accumulator);
}

// The template body is in this source file, so other translation units can link only to the types
// instantiated here. A new sample type needs its own line.
template void accumulateStatistics(const uint8_t*, uint32_t, uint32_t, std::size_t, const uint8_t*,
                                   ZVIStatisticsAccumulator*);
template void accumulateStatistics(const int8_t*, uint32_t, uint32_t, std::size_t, const uint8_t*,
                                   ZVIStatisticsAccumulator*);
template void accumulateStatistics(const uint16_t*, uint32_t, uint32_t, std::size_t, const uint8_t*,
                                   ZVIStatisticsAccumulator*);
template void accumulateStatistics(const int16_t*, uint32_t, uint32_t, std::size_t, const uint8_t*,
                                   ZVIStatisticsAccumulator*);
template void accumulateStatistics(const uint32_t*, uint32_t, uint32_t, std::size_t, const uint8_t*,
                                   ZVIStatisticsAccumulator*);
template void accumulateStatistics(const int32_t*, uint32_t, uint32_t, std::size_t, const uint8_t*,
                                   ZVIStatisticsAccumulator*);
template void accumulateStatistics(const float*, uint32_t, uint32_t, std::size_t, const uint8_t*,
                                   ZVIStatisticsAccumulator*);
template void accumulateStatistics(const double*, uint32_t, uint32_t, std::size_t, const uint8_t*,
                                   ZVIStatisticsAccumulator*);

// --- ZVIStatisticsFilter ---

ZVIStatisticsFilter::~ZVIStatisticsFilter() = default;

ZVIStatisticsFilter* ZVIStatisticsFilter::create() {
    return new (std::nothrow) ZVIStatisticsFilter();
}

// Accepts a source once: when a previous stage is already set, the call fails before changing
// anything.
ZVStatus ZVIStatisticsFilter::initialize(ZVIImageStage* source, bool excludeNoData) {
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (getPreviousStage() != nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (ZVStatus status = init(source); status != ZVI_STS_Success) {
        return status;
    }
    excludeNoData_ = excludeNoData;
    const std::size_t bands = source->getPixelProps().getNumBands();
    // Sizes the accumulators and the result arrays together, one entry per source band. The other
    // methods index them all by the same band number, so their lengths must stay equal.
    if (ZVStatus status = zvStatusGuard([&] {
            bands_.assign(bands, ZVIStatisticsAccumulator());
            for (std::vector<double>* values :
                 {&minimum_, &maximum_, &sum_, &sumOfSquares_, &mean_, &variance_, &deviation_}) {
                values->assign(bands, 0.0);
            }
            return ZVI_STS_Success;
        });
        status != ZVI_STS_Success) {
        return status;
    }
    reset();
    return ZVI_STS_Success;
}

// Overwrites elements without resizing, so pointers given out by getStatistics and getSums stay
// valid while the values behind them change.
void ZVIStatisticsFilter::reset() {
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        bands_[b].reset();
        // Reversed extremes mark a band with nothing measured: the minimum lies above the maximum
        // until a strip is folded.
        minimum_[b] = kLargestDouble;
        maximum_[b] = -kLargestDouble;
        sum_[b] = 0.0;
        sumOfSquares_[b] = 0.0;
    }
    pixelCount_ = 0;
}

// Recomputes each figure from the accumulators rather than adding to the old ones, so it can run
// after every strip. A band without counted samples gets NaN for mean, variance and deviation.
void ZVIStatisticsFilter::computeResults() {
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        const ZVIStatisticsAccumulator& band = bands_[b];
        minimum_[b] = band.minimum;
        maximum_[b] = band.maximum;
        sum_[b] = band.sum();
        sumOfSquares_[b] = band.sumOfSquares();
        mean_[b] = band.mean();
        variance_[b] = band.variance();
        deviation_[b] = std::sqrt(variance_[b]);
    }
}

// Each output is optional. The arrays belong to the filter, hold one value per source band and are
// refreshed in place by every further strip, so a caller that needs a snapshot must copy them.
void ZVIStatisticsFilter::getStatistics(const double** minimum, const double** maximum,
                                        const double** mean, const double** deviation,
                                        uint64_t* pixelCount) const {
    const bool empty = bands_.empty();
    if (minimum != nullptr) {
        *minimum = empty ? nullptr : minimum_.data();
    }
    if (maximum != nullptr) {
        *maximum = empty ? nullptr : maximum_.data();
    }
    if (mean != nullptr) {
        *mean = empty ? nullptr : mean_.data();
    }
    if (deviation != nullptr) {
        *deviation = empty ? nullptr : deviation_.data();
    }
    if (pixelCount != nullptr) {
        *pixelCount = pixelCount_;
    }
}

void ZVIStatisticsFilter::getSums(const double** sum, const double** sumOfSquares) const {
    if (sum != nullptr) {
        *sum = bands_.empty() ? nullptr : sum_.data();
    }
    if (sumOfSquares != nullptr) {
        *sumOfSquares = bands_.empty() ? nullptr : sumOfSquares_.data();
    }
}

// Can differ from the pixel count: NaN samples of a floating-point band are left out here, while
// pixelCount_ depends on the mask alone. An unknown band gives 0.
uint64_t ZVIStatisticsFilter::getBandSampleCount(uint16_t band) const {
    return band < bands_.size() ? bands_[band].count : 0;
}

// Passes on the source's flags and adds none, as measuring changes no pixel; without a source the
// result is 0.
ZVIModificationFlags ZVIStatisticsFilter::getModifications(const ZVIScene& scene) const {
    const ZVIImageStage* previous = getPreviousStage();
    return previous == nullptr ? 0 : previous->getModifications(scene);
}

ZVStatus ZVIStatisticsFilter::beginDecode(const ZVIPixel& props, const ZVIScene& scene) {
    // Each read starts from nothing, so the statistics of two reads are not combined.
    reset();
    return ZVIImageFilter::beginDecode(props, scene);
}

ZVStatus ZVIStatisticsFilter::endDecode() {
    // Swapping with an empty vector gives the memory back, which clear would not have to do. It
    // comes before the base call, so the mask is released even if that call fails.
    std::vector<uint8_t>().swap(mask_);
    return ZVIImageFilter::endDecode();
}

ZVStatus ZVIStatisticsFilter::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    // The base class must fill the buffer first, since the measuring below reads the decoded
    // samples. A failed strip is not folded.
    if (ZVStatus status = ZVIImageFilter::decodeStrip(buffer, stripScene);
        status != ZVI_STS_Success) {
        return status;
    }
    const int32_t rows = stripScene.getNumRows();
    const int32_t cols = stripScene.getNumCols();
    if (rows <= 0 || cols <= 0) {
        return ZVI_STS_Success;
    }
    // Stays false when exclusion is off, or when there is neither a no-data pixel nor an alpha
    // band; each pixel then counts.
    bool masked = false;
    if (excludeNoData_) {
        if (ZVStatus status = buildMask(buffer, static_cast<uint32_t>(rows),
                                        static_cast<uint32_t>(cols), &masked);
            status != ZVI_STS_Success) {
            return status;
        }
    }
    const ZVStatus status =
        foldStrip(buffer, static_cast<uint32_t>(rows), static_cast<uint32_t>(cols), masked);
    // Runs even when folding failed, so the results match whatever the accumulators hold at that
    // point.
    computeResults();
    return status;
}

// Leaves in mask_ one byte per pixel, nonzero for those that count. A no-data pixel takes
// precedence, and alpha is consulted only without one. On each failure path *masked remains false.
ZVStatus ZVIStatisticsFilter::buildMask(const ZVISceneBuffer& buffer, uint32_t rows, uint32_t cols,
                                        bool* masked) {
    const ZVIPixel& props = buffer.getPixelProps();
    const ZVIPixel* noData = getNoDataPixel();
    *masked = false;
    if (noData == nullptr && !props.hasAlphaBand()) {
        return ZVI_STS_Success;
    }
    const std::size_t pixels = std::size_t{rows} * cols;
    if (ZVStatus status = zvStatusGuard([&] {
            // Assigned afresh for every strip, so marks from the previous one cannot carry over
            // and the size fits this strip's rows x cols.
            mask_.assign(pixels, 255);
            return ZVI_STS_Success;
        });
        status != ZVI_STS_Success) {
        return status;
    }
    if (noData != nullptr) {
        for (uint16_t b = 0; b < props.getNumBands(); ++b) {
            const ZVISample& sample = props.getSample(b);
            const ZVIDataType type = sample.getDataType();
            ZVISample value;
            // b is the place in the buffer, while getBandIndex is the place in the no-data pixel;
            // they can differ when a read delivers a selection of bands. A band the no-data pixel
            // does not cover clears nothing.
            const bool known = sample.getBandIndex() < noData->getNumBands();
            const bool fits =
                known && sampleInType(noData->getSample(sample.getBandIndex()), type, &value);
            bool supported = zvVisitDataType(type, [&](auto zero) {
                using T = decltype(zero);
                // Leaves only the visitor, so an unsupported data type is still detected for a
                // band without a usable no-data value.
                if (!fits) {
                    return;
                }
                T v;
                // Copies the bytes out, which avoids reading the sample's storage through a
                // pointer of type T.
                std::memcpy(&v, value.getValuePtr(), sizeof v);
                if constexpr (std::is_floating_point_v<T>) {
                    // A NaN no-data value declares the NaN samples missing;
                    // by value it would match nothing.
                    if (std::isnan(v)) {
                        clearMaskWhere<T>(buffer, b, rows, cols, mask_.data(),
                                          [](T x) { return std::isnan(x); });
                        return;
                    }
                }
                clearMaskWhere<T>(buffer, b, rows, cols, mask_.data(), [v](T x) { return x == v; });
            });
            if (!supported) {
                std::vector<uint8_t>().swap(mask_);
                return zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
            }
        }
        *masked = true;
        return ZVI_STS_Success;
    }
    // No no-data pixel: the alpha band, the last one, decides.
    const uint16_t alpha = static_cast<uint16_t>(props.getNumBands() - 1);
    const ZVISample& sample = props.getSample(alpha);
    const ZVIDataType type = sample.getDataType();
    const uint16_t index = sample.getBandIndex();
    double low = zvDataTypeMinValue(type);
    double high = zvDataTypeMaxValue(type);
    const ZVIPixel* rangeLow = getMinDynamicRange();
    const ZVIPixel* rangeHigh = getMaxDynamicRange();
    // A stated dynamic range replaces the type's range only if both of its ends cover the alpha
    // band. For uint16 alpha with a range of 0 to 1023 the threshold is 511 rather than 32767.
    if (rangeLow != nullptr && rangeHigh != nullptr && index < rangeLow->getNumBands() &&
        index < rangeHigh->getNumBands()) {
        low = rangeLow->getSample(index).getValueAsDouble();
        high = rangeHigh->getSample(index).getValueAsDouble();
    }
    const double threshold = thresholdInType((low + high) / 2.0, type);
    const bool supported = zvVisitDataType(type, [&](auto zero) {
        using T = decltype(zero);
        // Only values below the threshold are dropped. A NaN alpha sample compares false and so
        // keeps its pixel.
        clearMaskWhere<T>(buffer, alpha, rows, cols, mask_.data(),
                          [threshold](T x) { return static_cast<double>(x) < threshold; });
    });
    if (!supported) {
        std::vector<uint8_t>().swap(mask_);
        return zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
    }
    *masked = true;
    return ZVI_STS_Success;
}

// Adds one strip to the band totals. An unsupported type stops the loop with earlier bands already
// folded and pixelCount_ not yet advanced.
ZVStatus ZVIStatisticsFilter::foldStrip(const ZVISceneBuffer& buffer, uint32_t rows, uint32_t cols,
                                        bool masked) {
    const ZVIPixel& props = buffer.getPixelProps();
    const uint16_t bandCount = props.getNumBands();
    const bool hasAlpha = props.hasAlphaBand();
    const std::size_t stride = buffer.getRowStride();
    for (uint16_t b = 0; b < bandCount; ++b) {
        const ZVISample& sample = props.getSample(b);
        const uint16_t index = sample.getBandIndex();
        // The alpha band is measured over every pixel.
        const uint8_t* mask = masked && !(hasAlpha && b == bandCount - 1) ? mask_.data() : nullptr;
        ZVIStatisticsAccumulator scratch;
        // Statistics are filed under the sample's own band index, not its place in the buffer. A
        // band beyond those known at initialize goes to a scratch accumulator and is discarded,
        // though its type is still checked.
        ZVIStatisticsAccumulator* target = index < bands_.size() ? &bands_[index] : &scratch;
        const bool supported = zvVisitDataType(sample.getDataType(), [&](auto zero) {
            using T = decltype(zero);
            accumulateStatistics(static_cast<const T*>(buffer.getBandData(b)), rows, cols, stride,
                                 mask, target);
        });
        if (!supported) {
            return zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
        }
    }
    if (masked) {
        pixelCount_ += static_cast<uint64_t>(std::count_if(mask_.begin(),
                                                           mask_.begin() + std::size_t{rows} * cols,
                                                           [](uint8_t byte) { return byte != 0; }));
    } else {
        // Widened before multiplying: 70000 x 70000 pixels is 4.9 billion, beyond 32 bits.
        pixelCount_ += uint64_t{rows} * cols;
    }
    return ZVI_STS_Success;
}

// Writes the measured range into caller-owned pixels, whose band count and type come from
// *minimum. The first commonBands bands share one range; the others, and the alpha band in any
// case, get their own.
ZVStatus ZVIStatisticsFilter::getRangePixels(ZVIPixel* minimum, ZVIPixel* maximum,
                                             bool wholeBitRange, uint16_t commonBands) const {
    if (minimum == nullptr || maximum == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    if (bands_.empty()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    const uint16_t bandCount = minimum->getNumBands();
    if (bandCount > bands_.size() || maximum->getNumBands() < bandCount) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    const ZVIDataType type = minimum->getDataType();
    // The empty visitor does no work; its result merely tells whether the type is supported.
    if (!zvVisitDataType(type, [](auto) {})) {
        return zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
    }
    const bool hasAlpha = minimum->hasAlphaBand();
    // Keeps alpha out of the shared range by limiting it to the bands before the last.
    if (hasAlpha && bandCount > 0 && commonBands >= bandCount - 1) {
        commonBands = static_cast<uint16_t>(bandCount - 1);
    }
    // The natural range widens a constant alpha band; a measured value is
    // kept to what the type holds (a float band's values as they are, not
    // its natural 0 .. 1).
    const double typeMin = zvDataTypeMinValue(type);
    const double typeMax = zvDataTypeMaxValue(type);
    const double lowest = zvDataTypeLowestValue(type);
    const double highest = zvDataTypeHighestValue(type);
    const bool unsignedInteger =
        type == ZVI_DATATYPE_UINT8 || type == ZVI_DATATYPE_UINT16 || type == ZVI_DATATYPE_UINT32;
    // A statistic converted to the type by truncation, kept inside the type.
    const auto inType = [&](double x) {
        // A NaN statistic would pass through std::clamp unchanged, so it is replaced first.
        if (std::isnan(x)) {
            return typeMin;
        }
        return zvDataTypeIsFloat(type) ? std::clamp(x, lowest, highest)
                                       : std::clamp(std::trunc(x), lowest, highest);
    };
    // Reversed starting values, so the first common band sets both ends.
    double commonLow = highest;
    double commonHigh = lowest;
    for (uint16_t i = 0; i < bandCount; ++i) {
        double low = inType(minimum_[i]);
        double high = inType(maximum_[i]);
        // A constant alpha band would give a range of no width. In uint8, alpha 255 everywhere
        // becomes 0 to 255 by lowering low, and alpha 0 everywhere becomes the same by raising
        // high.
        if (hasAlpha && i == bandCount - 1 && low == high) {
            if (low == typeMin) {
                high = typeMax;
            } else {
                low = typeMin;
            }
        }
        if (unsignedInteger && wholeBitRange) {
            low = 0.0;
            double allOnes = 0.0;
            // Grows through 1, 3, 7 and so on to the first all-ones value not below high: 1000
            // gives 1023 and 0 stays 0. For uint32 it ends at 2^32 - 1, which a double holds
            // exactly.
            while (allOnes < high) {
                allOnes = allOnes * 2.0 + 1.0;
            }
            high = allOnes;
        }
        // Common bands are only gathered here, as their joint range is known after the last of
        // them. Ranges 10 to 200, 20 to 180 and 5 to 90 give 5 to 200 for all three.
        if (i < commonBands) {
            commonLow = std::min(commonLow, low);
            commonHigh = std::max(commonHigh, high);
        } else {
            // inType keeps low and high inside the sample's type.
            (void)minimum->getSample(i).setValueFromDouble(low);
            (void)maximum->getSample(i).setValueFromDouble(high);
        }
    }
    // Without an alpha band commonBands may exceed the pixel's band count, hence the second bound.
    for (uint16_t i = 0; i < commonBands && i < bandCount; ++i) {
        // inType keeps both bounds inside the sample's type.
        (void)minimum->getSample(i).setValueFromDouble(commonLow);
        (void)maximum->getSample(i).setValueFromDouble(commonHigh);
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
