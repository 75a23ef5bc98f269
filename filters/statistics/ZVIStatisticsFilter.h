// A filter that lets every strip pass through unchanged and, on the way,
// folds each band into running statistics: minimum, maximum, sum, sum of
// squares, mean, variance and standard deviation, with one pixel count for
// the image. Whatever reads the filter strip by strip drives it, so a whole
// image is measured without ever being held in memory:
//
//     ZVIRef<ZVIStatisticsFilter> stats(ZVIStatisticsFilter::create());
//     stats->initialize(stage, true);
//     ... write the whole image from stats into a null writer ...
//     const double *minimum, *maximum, *mean, *deviation;
//     uint64_t pixels = 0;
//     stats->getStatistics(&minimum, &maximum, &mean, &deviation, &pixels);
//
// Each read (beginRead) starts the statistics afresh, so they describe the
// scene of the last read at its magnification.
//
// Left-out pixels: with exclusion on, a pixel is left out when any of its
// bands equals that band's no-data value (floating-point values compare by
// value, except that a NaN no-data value matches the NaN samples of its
// band, whatever their sign and payload). An image without a no-data
// pixel but with an alpha band leaves out the pixels whose alpha is below the
// middle of the alpha band's dynamic range (127 for the full 8-bit range).
// The pixel count counts the pixels left in. The alpha band itself is always
// folded over every pixel and keeps a count of its own, so its minimum,
// maximum, mean and deviation all describe the same pixels.
//
// Accumulation: integer samples are summed exactly (128-bit sums of values
// and squares), so their results do not depend on how the image is cut into
// strips or in which order the strips come; mean and variance are derived
// from the exact sums with one rounding each. Floating-point samples are
// summed per strip relative to the strip's first sample and the strips are
// merged with the pairwise update of mean and squared deviations, which
// keeps the variance of data with a large mean and a small spread accurate
// (the band's mean is kept relative to its first sample).
// A NaN sample is not a number and counts in no statistic of its band, with
// or without a no-data value (as in gdalinfo -stats): minimum, maximum, mean
// and deviation are over the band's samples that are numbers
// (getBandSampleCount), while the pixel count counts the pixels the no-data
// value or alpha band leave in.
#pragma once

#include "core/ZVIImageFilter.h"
#include "core/ZVIPixel.h"
#include "support/ZVStatus.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zenvarlabs {

__extension__ typedef __int128 ZVIStatInt128;
__extension__ typedef unsigned __int128 ZVIStatUInt128;

// The running statistics of one band.
struct ZVIStatisticsAccumulator {
    // The largest finite double and its negative while nothing is folded.
    double minimum = 1.7976931348623157e308;
    double maximum = -1.7976931348623157e308;
    // Samples folded.
    uint64_t count = 0;
    // Integer samples: the exact sums.
    ZVIStatInt128 integerSum = 0;
    ZVIStatUInt128 integerSumOfSquares = 0;
    // Floating-point samples: the reference value (the band's first finite
    // sample), the mean relative to it and the sum of squared deviations.
    double floatShift = 0.0;
    double floatMean = 0.0;
    double floatSquaredDeviations = 0.0;
    bool floating = false;

    void reset() { *this = ZVIStatisticsAccumulator(); }
    // Over the samples folded; NaN when none were.
    double mean() const;
    double variance() const;
    double sum() const;
    double sumOfSquares() const;
};

// The fold family: adds the samples of one band of a strip (rows x cols,
// rows rowStride samples apart) to the accumulator; with a mask (one byte per
// pixel, rows of cols bytes packed one after another) only the samples whose
// mask byte is not 0. Instantiated for uint8_t, int8_t, uint16_t, int16_t,
// uint32_t, int32_t, float and double.
template <typename T>
void accumulateStatistics(const T* data, uint32_t rows, uint32_t cols, std::size_t rowStride,
                          const uint8_t* mask, ZVIStatisticsAccumulator* accumulator);

class ZVIStatisticsFilter : public ZVIImageFilter {
public:
    // A filter without a source (count 1), exclusion on; null when out of
    // memory.
    static ZVIStatisticsFilter* create();

    // Retains the source and makes one set of statistics per source band. 4
    // on a filter that already has a source, 8 out of memory.
    [[nodiscard]] ZVStatus initialize(ZVIImageStage* source, bool excludeNoData);
    bool getExcludeNoData() const { return excludeNoData_; }

    // Minimum at the largest finite double, maximum at its negative, sums and
    // counts 0. Mean, variance and deviation keep their values until the next
    // strip is folded.
    void reset();
    // Mean, variance and deviation from the sums (done after every strip).
    void computeResults();

    // One value per source band; the arrays stay valid until the filter is
    // destroyed. Any out pointer may be null. Before initialize the arrays
    // are null and the count 0.
    void getStatistics(const double** minimum, const double** maximum, const double** mean,
                       const double** deviation, uint64_t* pixelCount) const;
    void getSums(const double** sum, const double** sumOfSquares) const;
    const double* getVariance() const { return bands_.empty() ? nullptr : variance_.data(); }
    // Pixels left in, shared by every band but the alpha band.
    uint64_t getPixelCount() const { return pixelCount_; }
    // The samples a band's mean and deviation are over: the pixel count, or
    // for the alpha band of a masked read every pixel read, less the band's
    // NaN samples. 0 for a band outside the source.
    uint64_t getBandSampleCount(uint16_t band) const;
    uint16_t getNumStatisticsBands() const { return static_cast<uint16_t>(bands_.size()); }

    // A dynamic range from the statistics, into two pixels already shaped
    // like the image's pixel: bands 0 .. commonBands - 1 share one range (the
    // alpha band never joins it), the others get their own; with
    // wholeBitRange the unsigned integer types widen to 0 .. 2^m - 1. 4
    // before initialize, 3 when the pixels have more bands than the
    // statistics, 50201 for a pixel without one data type 1-8.
    [[nodiscard]] ZVStatus getRangePixels(ZVIPixel* minimum, ZVIPixel* maximum, bool wholeBitRange,
                                          uint16_t commonBands) const;

    // The source's modifications: the filter changes no sample.
    ZVIModificationFlags getModifications(const ZVIScene& scene) const override;

protected:
    ZVIStatisticsFilter() = default;
    ~ZVIStatisticsFilter() override;

    [[nodiscard]] ZVStatus beginDecode(const ZVIPixel& props, const ZVIScene& scene) override;
    [[nodiscard]] ZVStatus decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) override;
    // Frees the strip mask, then ends the source's read.
    [[nodiscard]] ZVStatus endDecode() override;

private:
    // The strip's mask into mask_ (sized rows x cols); false when no pixel
    // of this strip can be left out. 50201 for a band type outside 1-8.
    [[nodiscard]] ZVStatus buildMask(const ZVISceneBuffer& buffer, uint32_t rows, uint32_t cols,
                                     bool* masked);
    [[nodiscard]] ZVStatus foldStrip(const ZVISceneBuffer& buffer, uint32_t rows, uint32_t cols,
                                     bool masked);

    bool excludeNoData_ = true;
    uint64_t pixelCount_ = 0;
    std::vector<ZVIStatisticsAccumulator> bands_;
    std::vector<double> minimum_;
    std::vector<double> maximum_;
    std::vector<double> sum_;
    std::vector<double> sumOfSquares_;
    std::vector<double> mean_;
    std::vector<double> variance_;
    std::vector<double> deviation_;
    // One byte per pixel of the current strip; kept from strip to strip of a
    // read so that a read allocates it once, freed when the read ends.
    std::vector<uint8_t> mask_;
};

} // namespace Zenvarlabs
