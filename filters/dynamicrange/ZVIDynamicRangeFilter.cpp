/*
 * Stretches the samples of each band linearly from a source range onto a destination range, with a
 * change of data type where asked, and carries the background, the no-data value and the declared
 * range along. The initialize overloads meet in initializeRanges, which attaches the source,
 * stores four range pixels and calls setUp; setUp derives the rest from them and runs again when a
 * range is replaced. A read goes through beginDecode, decodeStrip for each strip, then endDecode:
 * source samples land in a scratch buffer, are stretched into the caller's buffer and are then
 * corrected for no-data pixels. An identity stretch hands reads straight to the source.
 */
#include "filters/dynamicrange/ZVIDynamicRangeFilter.h"

#include "core/ZVIMask.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace Zenvarlabs {

namespace {

// The stretch of one band, from [s0, s1] onto [d0, d1].
struct BandRange {
    // setUp makes sure that s0 < s1 and d0 < d1 before a stretch uses them: the loops divide by s1
    // - s0 and clamp against d0 and d1.
    double s0;
    double s1;
    double d0;
    double d1;
};

// Stretches rows x cols samples of one band; strides are in bytes.
using StretchRowsFn = void (*)(const uint8_t* source, size_t sourceStride, uint8_t* target,
                               size_t targetStride, uint32_t cols, uint32_t rows,
                               const BandRange& range);

// The line through both pairs of ends is reduced to one scale and one offset per call. From
// 0..65535 onto 0..255 the scale is 1/257, so a 16-bit sample of 1000 gives 3.89 and is stored as
// 4 in an 8-bit band.
template <typename S, typename D>
void stretchRows(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride,
                 uint32_t cols, uint32_t rows, const BandRange& range) {
    if constexpr (std::is_floating_point_v<D>) {
        // Double precision, clamped, no rounding; NaN stays NaN.
        const double scale = (range.d1 - range.d0) / (range.s1 - range.s0);
        // Chosen so that s0 lands on d0. From 0..255 onto 0..1 the scale is 1/255 and the offset
        // 0, so a sample of 51 gives 0.2.
        const double offset = range.d0 - scale * range.s0;
        for (uint32_t row = 0; row < rows; ++row) {
            const auto* in = reinterpret_cast<const S*>(source + row * sourceStride);
            auto* out = reinterpret_cast<D*>(target + row * targetStride);
            for (uint32_t col = 0; col < cols; ++col) {
                double t = static_cast<double>(in[col]) * scale + offset;
                // NaN fails both comparisons and so passes through unclamped.
                if (t < range.d0) {
                    t = range.d0;
                } else if (t > range.d1) {
                    t = range.d1;
                }
                out[col] = static_cast<D>(t);
            }
        }
    } else {
        // Single precision product, half-up rounding, clamp. The clamp comes
        // first so that huge values and NaN (which goes to the minimum) never
        // reach the integer conversion; with integer ends it gives the same
        // result as clamping after the rounding.
        const auto s0 = static_cast<float>(range.s0);
        const auto s1 = static_cast<float>(range.s1);
        const auto d0 = static_cast<float>(range.d0);
        const auto d1 = static_cast<float>(range.d1);
        const float scale = (d1 - d0) / (s1 - s0);
        const float offset = d0 - scale * s0;
        // The ends are converted once here, so clamped samples are stored without a conversion in
        // the loop.
        const auto low = static_cast<D>(d0);
        const auto high = static_cast<D>(d1);
        for (uint32_t row = 0; row < rows; ++row) {
            const auto* in = reinterpret_cast<const S*>(source + row * sourceStride);
            auto* out = reinterpret_cast<D*>(target + row * targetStride);
            for (uint32_t col = 0; col < cols; ++col) {
                float t;
                if constexpr (std::is_same_v<S, double>) {
                    // A double sample is multiplied and offset in double and narrowed only
                    // afterwards, so large samples that differ little are not made equal before
                    // the offset is added.
                    t = static_cast<float>(in[col] * static_cast<double>(scale) +
                                           static_cast<double>(offset));
                } else {
                    t = static_cast<float>(in[col]) * scale + offset;
                }
                // Written as a negation because comparisons with NaN are false: t < d0 would let
                // NaN through to the integer cast below.
                if (!(t >= d0)) {
                    out[col] = low;
                } else if (t >= d1) {
                    out[col] = high;
                } else {
                    // The half is added in double: in float, the largest value below 0.5 plus 0.5
                    // would round up to 1. Floor makes halves go upwards for negative values too:
                    // 2.5 gives 3 and -2.5 gives -2. After the clamp the result fits int32_t and
                    // D.
                    out[col] = static_cast<D>(
                        static_cast<int32_t>(std::floor(static_cast<double>(t) + 0.5)));
                }
            }
        }
    }
}

// Fixes the source type and chooses the loop by destination type. A null result means there is no
// loop, so callers must test it before the call.
template <typename S>
StretchRowsFn stretchFromSource(ZVIDataType target) {
    switch (target) {
    case ZVI_DATATYPE_UINT8:
        return &stretchRows<S, uint8_t>;
    case ZVI_DATATYPE_SINT8:
        return &stretchRows<S, int8_t>;
    case ZVI_DATATYPE_UINT16:
        return &stretchRows<S, uint16_t>;
    case ZVI_DATATYPE_SINT16:
        return &stretchRows<S, int16_t>;
    case ZVI_DATATYPE_FLOAT32:
        return &stretchRows<S, float>;
    case ZVI_DATATYPE_FLOAT64:
        return &stretchRows<S, double>;
    default:
        return nullptr;
    }
}

// The loop of a (source type, destination type) pair; null for the pairs
// that are not supported (32-bit integers on either side).
StretchRowsFn pickStretch(ZVIDataType source, ZVIDataType target) {
    switch (source) {
    case ZVI_DATATYPE_UINT8:
        return stretchFromSource<uint8_t>(target);
    case ZVI_DATATYPE_SINT8:
        return stretchFromSource<int8_t>(target);
    case ZVI_DATATYPE_UINT16:
        return stretchFromSource<uint16_t>(target);
    case ZVI_DATATYPE_SINT16:
        return stretchFromSource<int16_t>(target);
    case ZVI_DATATYPE_FLOAT32:
        return stretchFromSource<float>(target);
    case ZVI_DATATYPE_FLOAT64:
        return stretchFromSource<double>(target);
    default:
        return nullptr;
    }
}

// Where the source band holds its no-data value, the output band takes the
// kept no-data value rather than the value stretched from it.
template <typename S, typename D>
void keepNoDataRows(const uint8_t* source, size_t sourceStride, uint8_t* target,
                    size_t targetStride, uint32_t cols, uint32_t rows, S noData, D kept) {
    for (uint32_t row = 0; row < rows; ++row) {
        const auto* in = reinterpret_cast<const S*>(source + row * sourceStride);
        auto* out = reinterpret_cast<D*>(target + row * targetStride);
        for (uint32_t col = 0; col < cols; ++col) {
            // The comparison is exact, so noData must already be a value of type S. NaN would
            // match nothing here; keepNoDataSamples returns before this point for it.
            if (in[col] == noData) {
                out[col] = kept;
            }
        }
    }
}

// Lists the same six types as pickStretch and stretchFromSource. A type added to one of the three
// has to be added to the others, or initialization would accept a source that setUp then refuses.
bool isSupportedSourceType(ZVIDataType type) {
    switch (type) {
    case ZVI_DATATYPE_UINT8:
    case ZVI_DATATYPE_SINT8:
    case ZVI_DATATYPE_UINT16:
    case ZVI_DATATYPE_SINT16:
    case ZVI_DATATYPE_FLOAT32:
    case ZVI_DATATYPE_FLOAT64:
        return true;
    default:
        return false;
    }
}

// A pixel of the layout with every band at its type's minimum or maximum.
ZVIPixel typeRangePixel(const ZVIPixel& layout, bool maximum) {
    ZVIPixel pixel(layout);
    if (maximum) {
        pixel.setToMax();
    } else {
        pixel.setToMin();
    }
    return pixel;
}

} // namespace

ZVIDynamicRangeFilter::ZVIDynamicRangeFilter() = default;
ZVIDynamicRangeFilter::~ZVIDynamicRangeFilter() = default;

// A failed allocation gives null rather than an exception; zvStretchToDataType turns that into an
// out-of-memory status.
ZVIDynamicRangeFilter* ZVIDynamicRangeFilter::create() {
    return new (std::nothrow) ZVIDynamicRangeFilter();
}

// The destination is the full range of outputType, or of the source's own type when that is
// ZVI_DATATYPE_NONE. For UINT8 each band is stretched onto 0..255. The source range pixels may be
// null; the overload called here fills them in.
ZVStatus ZVIDynamicRangeFilter::initialize(ZVIImageStage* source, const ZVIPixel* sourceMinimum,
                                           const ZVIPixel* sourceMaximum, ZVIDataType outputType) {
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    return zvStatusGuard([&]() -> ZVStatus {
        const ZVIPixel& props = source->getPixelProps();
        const ZVIDataType type = outputType != ZVI_DATATYPE_NONE ? outputType : props.getDataType();
        const ZVIPixel layout(props.getColorSpace(), props.getNumBands(), type);
        return initialize(source, sourceMinimum, sourceMaximum, typeRangePixel(layout, false),
                          typeRangePixel(layout, true));
    });
}

// Each end of the source range falls back by itself, so a given minimum can be paired with the
// maximum that the source declares.
ZVStatus ZVIDynamicRangeFilter::initialize(ZVIImageStage* source, const ZVIPixel* sourceMinimum,
                                           const ZVIPixel* sourceMaximum,
                                           const ZVIPixel& destinationMinimum,
                                           const ZVIPixel& destinationMaximum) {
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    return zvStatusGuard([&]() -> ZVStatus {
        // Without a given range: the source's own, else its type's.
        const ZVIPixel& props = source->getPixelProps();
        if (sourceMinimum == nullptr) {
            sourceMinimum = source->getMinDynamicRange();
        }
        if (sourceMaximum == nullptr) {
            sourceMaximum = source->getMaxDynamicRange();
        }
        // Copied, since the pointer may lead to a pixel that belongs to the source or the caller,
        // while setUp may later change the stored ends.
        const ZVIPixel minimum =
            sourceMinimum != nullptr ? *sourceMinimum : typeRangePixel(props, false);
        const ZVIPixel maximum =
            sourceMaximum != nullptr ? *sourceMaximum : typeRangePixel(props, true);
        return initializeRanges(source, minimum, maximum, destinationMinimum, destinationMaximum);
    });
}

// Ignores the range the source declares and maps type range to type range. For 16-bit samples
// declared as 0..4095 and an 8-bit output, 4095 becomes 16 here, whereas the overload with null
// range pointers would take it to 255. outputType is used as given, with no fall-back to the
// source's type.
ZVStatus ZVIDynamicRangeFilter::initialize(ZVIImageStage* source, ZVIDataType outputType) {
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    return zvStatusGuard([&]() -> ZVStatus {
        const ZVIPixel& props = source->getPixelProps();
        const ZVIPixel layout(props.getColorSpace(), props.getNumBands(), outputType);
        return initializeRanges(source, typeRangePixel(props, false), typeRangePixel(props, true),
                                typeRangePixel(layout, false), typeRangePixel(layout, true));
    });
}

ZVStatus ZVIDynamicRangeFilter::initializeRanges(ZVIImageStage* source,
                                                 const ZVIPixel& sourceMinimum,
                                                 const ZVIPixel& sourceMaximum,
                                                 const ZVIPixel& destinationMinimum,
                                                 const ZVIPixel& destinationMaximum) {
    // A filter can be attached once only; later changes of range go through setSourceRange and
    // setDestinationRange.
    if (getPreviousStage() != nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    // init has to come before setUp, which finds the source through getPreviousStage and does not
    // test it for null.
    if (ZVStatus status = init(source); status != ZVI_STS_Success) {
        return status;
    }
    // Stored before setUp, which takes no arguments and works from these four members alone.
    sourceMinimum_ = sourceMinimum;
    sourceMaximum_ = sourceMaximum;
    destinationMinimum_ = destinationMinimum;
    destinationMaximum_ = destinationMaximum;
    if (!isSupportedSourceType(source->getPixelProps().getDataType())) {
        return zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
    }
    return setUp();
}

ZVStatus ZVIDynamicRangeFilter::setSourceRange(const ZVIPixel& minimum, const ZVIPixel& maximum) {
    return replaceRange(&sourceMinimum_, &sourceMaximum_, minimum, maximum);
}

ZVStatus ZVIDynamicRangeFilter::setDestinationRange(const ZVIPixel& minimum,
                                                    const ZVIPixel& maximum) {
    return replaceRange(&destinationMinimum_, &destinationMaximum_, minimum, maximum);
}

// Serves both setters; the two pointers name the pair of members to replace. It needs an attached
// source and no read in progress, because decodeStrip uses the ranges, modifications_ and
// collision_ for each strip and they must not change between strips.
ZVStatus ZVIDynamicRangeFilter::replaceRange(ZVIPixel* rangeMinimum, ZVIPixel* rangeMaximum,
                                             const ZVIPixel& minimum, const ZVIPixel& maximum) {
    if (getPreviousStage() == nullptr || isReading()) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    return zvStatusGuard([&]() -> ZVStatus {
        // Kept so that a refused range leaves the filter usable with the previous one.
        ZVIPixel oldMinimum(*rangeMinimum);
        ZVIPixel oldMaximum(*rangeMaximum);
        *rangeMinimum = minimum;
        *rangeMaximum = maximum;
        // A new range affects the modification flags, the declared range, the background, the
        // no-data value and the source tolerance, so all of them are derived again. A failure can
        // come after some were replaced, which is why the old range is set up again below instead
        // of only being put back.
        const ZVStatus status = setUp();
        if (status != ZVI_STS_Success) {
            *rangeMinimum = oldMinimum;
            *rangeMaximum = oldMaximum;
            // The old range set up before; the new range's failure is the one returned.
            (void)setUp();
        }
        return status;
    });
}

// Can be called before a source is attached: computeSourceTolerance copes with that, and setUp
// calls it again later. Modes other than ZVI_MERGE_TOLERANT work with both tolerances at zero.
ZVStatus ZVIDynamicRangeFilter::setNoDataMergeMode(int32_t mode, double tolerance) {
    if (mode == ZVI_MERGE_TOLERANT) {
        if (tolerance != tolerance_) {
            tolerance_ = tolerance;
            computeSourceTolerance();
        }
    } else {
        tolerance_ = 0.0;
        sourceTolerance_ = 0.0;
    }
    mergeMode_ = mode;
    return ZVI_STS_Success;
}

// The order of the steps matters. The checks come first and change nothing; degenerate source
// ranges are then replaced, because mapPixel divides by their span. Only after that can the
// declared range, background and no-data value be mapped, and the tolerance comes last since it
// reads the declared output range. The source must be attached.
ZVStatus ZVIDynamicRangeFilter::setUp() {
    const ZVIImageStage* source = getPreviousStage();
    const ZVIPixel& sourceProps = source->getPixelProps();
    // The source range pixels may have more bands than the source, as extra ones are never
    // addressed. The destination pixels must match exactly, since the destination minimum also
    // becomes the output's pixel layout.
    const uint16_t bands = sourceProps.getNumBands();
    // Every range pixel is addressed by the source's band indices.
    if (sourceMinimum_.getNumBands() < bands || sourceMaximum_.getNumBands() < bands ||
        destinationMinimum_.getNumBands() != bands || destinationMaximum_.getNumBands() != bands) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
    }
    for (uint16_t band = 0; band < bands; ++band) {
        const double d0 = destinationMinimum_.getSample(band).getValueAsDouble();
        const double d1 = destinationMaximum_.getSample(band).getValueAsDouble();
        // The negated test also refuses NaN ends. Unlike a degenerate source range, an empty or
        // reversed destination range is an error and is not replaced.
        if (!(d0 < d1)) {
            return zvReportStatus(ZVI_STS_DynamicRange_InvalidRange);
        }
        // Both ends need one type because it is the type the band is written in, and a loop must
        // exist from the source band's type to it.
        if (destinationMinimum_.getSample(band).getDataType() !=
                destinationMaximum_.getSample(band).getDataType() ||
            pickStretch(sourceProps.getSample(band).getDataType(),
                        destinationMinimum_.getSample(band).getDataType()) == nullptr) {
            return zvReportStatus(ZVI_STS_DynamicRange_UnsupportedTransform);
        }
    }
    for (uint16_t band = 0; band < bands; ++band) {
        // References, so the replacement below changes the stored range that mapPixel and
        // decodeStrip use later. An 8-bit band whose minimum and maximum are both 7 is stretched
        // from 0..255 from then on.
        ZVISample& s0 = sourceMinimum_.getSample(band);
        ZVISample& s1 = sourceMaximum_.getSample(band);
        // A degenerate range would divide by zero: the type's range instead.
        if (!(s0.getValueAsDouble() < s1.getValueAsDouble())) {
            s0.setToTypeMinimum();
            s1.setToTypeMaximum();
        }
    }
    // The destination minimum serves as the layout here: the type of each of its samples becomes
    // the type of that output band.
    if (ZVStatus status = setPixelProps(destinationMinimum_); status != ZVI_STS_Success) {
        return status;
    }
    // Rebuilt from scratch on each run, so flags of an earlier range do not linger. The value also
    // steers reading: as long as it stays ZVI_MODIFICATION_LOSSLESS, beginDecode and decodeStrip
    // pass requests through.
    modifications_ = ZVI_MODIFICATION_LOSSLESS;
    for (uint16_t band = 0; band < bands; ++band) {
        const ZVISample& s0 = sourceMinimum_.getSample(band);
        const ZVISample& s1 = sourceMaximum_.getSample(band);
        const ZVISample& d0 = destinationMinimum_.getSample(band);
        const ZVISample& d1 = destinationMaximum_.getSample(band);
        if (d1.getDataType() != s1.getDataType() ||
            d1.getDataType() != sourceProps.getSample(band).getDataType()) {
            modifications_ |= ZVI_MODIFICATION_CHANGED_DATATYPE;
        }
        // The ends are compared as doubles with a small margin. An 8-bit source range of 0..255
        // onto 0..255 stays lossless, while 10..200 onto 0..255 alters the colours. One differing
        // band is enough to make the whole pixel take the stretching path.
        if (std::fabs(s1.getValueAsDouble() - d1.getValueAsDouble()) > 1e-5 ||
            std::fabs(s0.getValueAsDouble() - d0.getValueAsDouble()) > 1e-5) {
            modifications_ |= ZVI_MODIFICATION_ALTERED_COLOR;
        }
    }
    // The identity changes nothing: the source's values stay as they are.
    const bool identity = modifications_ == ZVI_MODIFICATION_LOSSLESS;
    if (ZVStatus status = setOutputRange(identity); status != ZVI_STS_Success) {
        return status;
    }
    // Declared outside the branch because sourceBackground may point to it until
    // setBackgroundPixel has been called.
    ZVIPixel background;
    const ZVIPixel* sourceBackground = source->getBackgroundPixel();
    if (sourceBackground != nullptr && !identity) {
        // The background goes through the same stretch as the samples, so an area filled with it
        // matches image pixels of the same source colour.
        if (ZVStatus status = mapPixel(*sourceBackground, &background); status != ZVI_STS_Success) {
            return status;
        }
        sourceBackground = &background;
    }
    if (ZVStatus status = ZVIOverridePixelPropsData::setBackgroundPixel(sourceBackground);
        status != ZVI_STS_Success) {
        return status;
    }
    if (ZVStatus status = setOutputNoData(identity); status != ZVI_STS_Success) {
        return status;
    }
    computeSourceTolerance();
    return ZVI_STS_Success;
}

// Works out which range the output declares. The range declared by the source is sent through the
// stretch, because the stretch may start from a different range: a 16-bit source declared as
// 0..4095 but stretched from 0..65535 onto 0..255 yields 0..16.
ZVStatus ZVIDynamicRangeFilter::setOutputRange(bool identity) {
    const ZVIImageStage* source = getPreviousStage();
    const ZVIPixel* sourceMinimum = source->getMinDynamicRange();
    const ZVIPixel* sourceMaximum = source->getMaxDynamicRange();
    const bool known = sourceMinimum != nullptr && sourceMaximum != nullptr;
    if (identity) {
        return known ? ZVIOverridePixelPropsData::setDynamicRange(*sourceMinimum, *sourceMaximum)
                     : ZVI_STS_Success;
    }
    bool floating = false;
    for (uint16_t band = 0; band < destinationMinimum_.getNumBands(); ++band) {
        floating = floating || zvDataTypeIsFloat(destinationMinimum_.getSample(band).getDataType());
    }
    // With integer bands only and no range known for the source, nothing is declared here.
    if (!known && !floating) {
        return ZVI_STS_Success;
    }
    ZVIPixel minimum;
    ZVIPixel maximum;
    if (ZVStatus status = zvStatusGuard([&] {
            // The destination range is the starting value. It is what remains for integer bands
            // when the source declares no range but another band is float; otherwise mapPixel
            // overwrites both pixels.
            minimum = destinationMinimum_;
            maximum = destinationMaximum_;
            return ZVI_STS_Success;
        });
        status != ZVI_STS_Success) {
        return status;
    }
    if (known) {
        if (ZVStatus status = mapPixel(*sourceMinimum, &minimum); status != ZVI_STS_Success) {
            return status;
        }
        if (ZVStatus status = mapPixel(*sourceMaximum, &maximum); status != ZVI_STS_Success) {
            return status;
        }
    }
    // A float band declares the range its samples are stretched onto: the
    // source's declared range of a float band is often only its natural
    // 0 .. 1, which says nothing of where its samples lie.
    for (uint16_t band = 0; band < minimum.getNumBands(); ++band) {
        if (zvDataTypeIsFloat(minimum.getSample(band).getDataType())) {
            minimum.getSample(band) = destinationMinimum_.getSample(band);
            maximum.getSample(band) = destinationMaximum_.getSample(band);
        }
    }
    return ZVIOverridePixelPropsData::setDynamicRange(minimum, maximum);
}

// Sets the output's no-data pixel and decides whether a data sample could end up equal to it. The
// result, collision_, makes decodeStrip do the extra mask work of repairCollisions.
ZVStatus ZVIDynamicRangeFilter::setOutputNoData(bool identity) {
    // Cleared first, so the early return for a missing no-data value or an identity stretch leaves
    // no repair switched on from an earlier range.
    collision_ = false;
    const ZVIPixel* sourceNoData = getPreviousStage()->getNoDataPixel();
    if (sourceNoData == nullptr || identity) {
        return ZVIOverridePixelPropsData::setNoDataPixel(sourceNoData);
    }
    ZVIPixel noData;
    if (ZVStatus status = mapPixel(*sourceNoData, &noData); status != ZVI_STS_Success) {
        return status;
    }
    for (uint16_t band = 0; band < noData.getNumBands(); ++band) {
        ZVISample& kept = noData.getSample(band);
        const double d0 = destinationMinimum_.getSample(band).getValueAsDouble();
        const double d1 = destinationMaximum_.getSample(band).getValueAsDouble();
        if (zvDataTypeIsFloat(kept.getDataType())) {
            // A float holds the source's no-data value as it is (a float
            // sample's setter cannot fail); only a value inside the
            // destination range can meet a stretched sample.
            (void)kept.setValueFromDouble(sourceNoData->getSample(band).getValueAsDouble());
            const double value = kept.getValueAsDouble();
            // A no-data value of -9999 with a destination of 0..1 cannot be met by a clamped
            // sample, but 0 can. NaN fails both comparisons and counts as no collision.
            collision_ = collision_ || (value >= d0 && value <= d1);
            continue;
        }
        const double s0 = sourceMinimum_.getSample(band).getValueAsDouble();
        const double s1 = sourceMaximum_.getSample(band).getValueAsDouble();
        const double mapped = kept.getValueAsDouble();
        // Two ways for data to reach the mapped value. A source span wider than the destination
        // merges neighbours: from 0..65535 onto 0..255 about 257 values share one output. At
        // either end, clamping does it: with a source range of 10..200 and no-data 0, a data
        // sample of 5 also becomes the minimum. Stretching 0..255 onto 0..65535 with no-data 10
        // gives 2570, which no other 8-bit sample reaches.
        if (s1 - s0 > d1 - d0 || mapped == d0 || mapped == d1) {
            collision_ = true;
        }
    }
    if (ZVStatus status = zvStatusGuard([&] {
            // Gives substitute_ the output's bands and types. beginDecode passes it to
            // zvNoDataSubstitutePixel for each read that may need a repair.
            substitute_ = noData;
            return ZVI_STS_Success;
        });
        status != ZVI_STS_Success) {
        return status;
    }
    return ZVIOverridePixelPropsData::setNoDataPixel(&noData);
}

// Sends a single pixel through the loops that decodeStrip uses, so a mapped background or no-data
// value has exactly the rounding and clamping of a decoded sample. The pixel's own types choose
// the loop, and the result has the destination's types. Since *out is overwritten first, pixel and
// out must be different objects.
ZVStatus ZVIDynamicRangeFilter::mapPixel(const ZVIPixel& pixel, ZVIPixel* out) const {
    return zvStatusGuard([&]() -> ZVStatus {
        *out = destinationMinimum_;
        const uint16_t bands = out->getNumBands();
        if (pixel.getNumBands() < bands) {
            return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
        }
        for (uint16_t band = 0; band < bands; ++band) {
            const ZVISample& in = pixel.getSample(band);
            ZVISample& target = out->getSample(band);
            const StretchRowsFn stretch = pickStretch(in.getDataType(), target.getDataType());
            if (stretch == nullptr) {
                return zvReportStatus(ZVI_STS_DynamicRange_UnsupportedTransform);
            }
            const BandRange range{sourceMinimum_.getSample(band).getValueAsDouble(),
                                  sourceMaximum_.getSample(band).getValueAsDouble(),
                                  destinationMinimum_.getSample(band).getValueAsDouble(),
                                  destinationMaximum_.getSample(band).getValueAsDouble()};
            // One row of one column, so the strides are never needed and can be zero.
            stretch(static_cast<const uint8_t*>(in.getValuePtr()), 0,
                    static_cast<uint8_t*>(target.getValuePtr()), 0, 1, 1, range);
        }
        return ZVI_STS_Success;
    });
}

// Converts the tolerance, given on the output's scale, to the source's scale for the source mask
// in repairCollisions. It stays unchanged when a declared range is missing or when both pixels
// have the same size in bytes.
void ZVIDynamicRangeFilter::computeSourceTolerance() {
    const ZVIImageStage* source = getPreviousStage();
    const ZVIPixel* sourceMinimum = source != nullptr ? source->getMinDynamicRange() : nullptr;
    const ZVIPixel* sourceMaximum = source != nullptr ? source->getMaxDynamicRange() : nullptr;
    const ZVIPixel* outputMinimum = getMinDynamicRange();
    const ZVIPixel* outputMaximum = getMaxDynamicRange();
    if (sourceMinimum == nullptr || sourceMaximum == nullptr || outputMinimum == nullptr ||
        outputMaximum == nullptr || sourceMinimum->getNumBytes() == outputMinimum->getNumBytes()) {
        sourceTolerance_ = tolerance_;
        return;
    }
    double ratio = 0.0;
    const uint16_t bands = std::min({sourceMinimum->getNumBands(), sourceMaximum->getNumBands(),
                                     outputMinimum->getNumBands(), outputMaximum->getNumBands()});
    for (uint16_t band = 0; band < bands; ++band) {
        // Alpha bands have no say in the ratio.
        if (outputMinimum->getSample(band).getColor() == ZVI_SAMPLECOLOR_ALPHA ||
            outputMinimum->getSample(band).getColor() == ZVI_SAMPLECOLOR_PREMULTIPLIED_ALPHA) {
            continue;
        }
        // The added 1 counts levels rather than distance: 0..65535 is 65536 levels and 0..255 is
        // 256, a ratio of 256. The largest ratio of the bands wins.
        const double sourceSpan = sourceMaximum->getSample(band).getValueAsDouble() -
                                  sourceMinimum->getSample(band).getValueAsDouble() + 1.0;
        const double outputSpan = outputMaximum->getSample(band).getValueAsDouble() -
                                  outputMinimum->getSample(band).getValueAsDouble() + 1.0;
        ratio = std::max(ratio, sourceSpan / outputSpan);
    }
    // The ratio enters squared: with 16-bit to 8-bit full ranges a tolerance of 2 becomes 2 * 256
    // * 256 = 131072.
    sourceTolerance_ = tolerance_ * ratio * ratio;
}

// Adds the filter's own flags to those of the stages before it, so a change made upstream stays
// reported even when this stretch is the identity.
ZVIModificationFlags ZVIDynamicRangeFilter::getModifications(const ZVIScene& scene) const {
    const ZVIImageStage* source = getPreviousStage();
    const ZVIModificationFlags flags =
        source != nullptr ? source->getModifications(scene) : ZVI_MODIFICATION_LOSSLESS;
    return flags | modifications_;
}

// Scales the source's estimate down when samples become smaller: 1000 KB of 16-bit data gives 500
// for 8-bit output. Wider output samples leave it as it is. Multiplying before dividing keeps the
// integer ratio from becoming zero.
int64_t ZVIDynamicRangeFilter::getSceneSizeKB(const ZVIScene& scene) const {
    const ZVIImageStage* source = getPreviousStage();
    if (source == nullptr) {
        return 0;
    }
    const int64_t estimate = source->getSceneSizeKB(scene);
    const int64_t outputSize = getPixelProps().getMaxSampleSize();
    const int64_t sourceSize = source->getPixelProps().getMaxSampleSize();
    return outputSize < sourceSize ? estimate * outputSize / sourceSize : estimate;
}

// Prepares one read. props holds the requested output bands, which may be a selection of the
// filter's bands, and the source is asked for the same bands in its own types.
ZVStatus ZVIDynamicRangeFilter::beginDecode(const ZVIPixel& props, const ZVIScene& scene) {
    ZVIImageStage* source = getPreviousStage();
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    if (modifications_ == ZVI_MODIFICATION_LOSSLESS) {
        return source->beginRead(props, scene);
    }
    if (ZVStatus status = zvStatusGuard([&]() -> ZVStatus {
            // Done for each read rather than in setUp because the merge mode can change between
            // reads and the magnification belongs to the scene.
            if (collision_ && getNoDataPixel() != nullptr) {
                zvNoDataSubstitutePixel(mergeMode_, tolerance_, scene.getMagnification(),
                                        destinationMinimum_, destinationMaximum_, *getNoDataPixel(),
                                        &substitute_);
            }
            // Maps a band's position in the request to its index in the full pixel. A request for
            // the third band alone gives a list holding just 2; decodeStrip then reads band 0 of
            // the buffers but band 2 of the range pixels.
            bandList_.resize(props.getNumBands());
            for (uint16_t band = 0; band < props.getNumBands(); ++band) {
                bandList_[band] = props.getSample(band).getBandIndex();
            }
            readProps_ = std::make_unique<ZVIPixel>(source->getPixelProps(), bandList_.data(),
                                                    props.getNumBands());
            return ZVI_STS_Success;
        });
        status != ZVI_STS_Success) {
        return status;
    }
    // One strip of the source's bands, reused for every strip of the read.
    const auto cols = static_cast<uint32_t>(scene.getNumCols());
    // No more rows than the scene has, and at least one row per strip if the strip height is zero.
    // A scene of 100 rows with strip height 16 needs 16 rows.
    const auto rows = static_cast<uint32_t>(
        std::min<int64_t>(scene.getNumRows(), std::max<uint32_t>(getStripHeight(), 1)));
    sourceStrips_.release();
    if (ZVStatus status = sourceStrips_.init(*readProps_, cols, rows, nullptr);
        status != ZVI_STS_Success) {
        return status;
    }
    // Started last, so that a failure in the steps above does not leave the source with an open
    // read.
    if (ZVStatus status = source->beginRead(*readProps_, scene); status != ZVI_STS_Success) {
        sourceStrips_.release();
        return status;
    }
    return ZVI_STS_Success;
}

// Reads one strip into the scratch buffer, stretches it band by band, puts kept no-data values
// back and then repairs collisions. The last two work on the stretched result and still need the
// source samples, so the scratch strip must stay unchanged until the end.
ZVStatus ZVIDynamicRangeFilter::decodeStrip(ZVISceneBuffer& buffer, const ZVIScene& stripScene) {
    ZVIImageStage* source = getPreviousStage();
    if (modifications_ == ZVI_MODIFICATION_LOSSLESS) {
        return source->readStrip(buffer, stripScene);
    }
    if (!readProps_ || buffer.getNumBands() != readProps_->getNumBands()) {
        return zvReportStatus(ZVI_STS_Core_ImpedanceBandCount);
    }
    const auto cols = static_cast<uint32_t>(stripScene.getNumCols());
    const auto rows = static_cast<uint32_t>(stripScene.getNumRows());
    // The scratch buffer was sized in beginDecode; a strip larger than that is refused because it
    // would not fit.
    if (cols > sourceStrips_.getNumCols() || rows > sourceStrips_.getNumRows()) {
        return zvReportStatus(ZVI_STS_Stage_BufferSize);
    }
    // Limits the scratch buffer to the size of this strip, as the last strip of a scene can be
    // shorter than the others.
    ZVISceneBuffer strip(sourceStrips_, 0, 0, cols, rows);
    if (ZVStatus status = source->readStrip(strip, stripScene); status != ZVI_STS_Success) {
        return status;
    }
    for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
        const ZVIDataType sourceType = strip.getPixelProps().getSample(band).getDataType();
        const ZVIDataType targetType = buffer.getPixelProps().getSample(band).getDataType();
        const StretchRowsFn stretch = pickStretch(sourceType, targetType);
        if (stretch == nullptr) {
            return zvReportStatus(ZVI_STS_DynamicRange_UnsupportedTransform);
        }
        const uint16_t index = bandList_[band];
        const BandRange range{sourceMinimum_.getSample(index).getValueAsDouble(),
                              sourceMaximum_.getSample(index).getValueAsDouble(),
                              destinationMinimum_.getSample(index).getValueAsDouble(),
                              destinationMaximum_.getSample(index).getValueAsDouble()};
        // Row strides are counted in samples and the loops want bytes, so each is multiplied by
        // its own side's sample size.
        stretch(static_cast<const uint8_t*>(strip.getBandData(band)),
                size_t{strip.getRowStride()} * zvDataTypeSize(sourceType),
                static_cast<uint8_t*>(buffer.getBandData(band)),
                size_t{buffer.getRowStride()} * zvDataTypeSize(targetType), cols, rows, range);
    }
    // Has to come before the repair, whose output mask recognises no-data pixels by the value
    // written here.
    for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
        keepNoDataSamples(strip, buffer, band, cols, rows);
    }
    if (collision_ && mergeMode_ != ZVI_MERGE_COPY_ALL) {
        return repairCollisions(strip, buffer, stripScene);
    }
    return ZVI_STS_Success;
}

// Needed for float output only. An integer band already holds the right value, because
// setOutputNoData mapped the no-data pixel through the same loop. In a float band stretched onto
// 0..1, a source sample of -9999 would have been clamped to 0 and looks like data until it is
// replaced here.
void ZVIDynamicRangeFilter::keepNoDataSamples(const ZVISceneBuffer& sourceStrip,
                                              ZVISceneBuffer& buffer, uint16_t band, uint32_t cols,
                                              uint32_t rows) const {
    const ZVIPixel* sourceNoData = getPreviousStage()->getNoDataPixel();
    const ZVIPixel* outputNoData = getNoDataPixel();
    const uint16_t index = bandList_[band];
    const ZVIDataType sourceType = sourceStrip.getPixelProps().getSample(band).getDataType();
    const ZVIDataType targetType = buffer.getPixelProps().getSample(band).getDataType();
    if (sourceNoData == nullptr || outputNoData == nullptr || !zvDataTypeIsFloat(targetType) ||
        index >= sourceNoData->getNumBands() || index >= outputNoData->getNumBands()) {
        return;
    }
    const double value = sourceNoData->getSample(index).getValueAsDouble();
    // A NaN sample stretches to NaN already.
    if (std::isnan(value) || !zvDataTypeHolds(sourceType, value)) {
        return;
    }
    const double kept = outputNoData->getSample(index).getValueAsDouble();
    // The visitors pass a zero of the matching type, which serves only to name S and D. The
    // constexpr test keeps the replacement from being built for integer destinations, which were
    // turned away above.
    zvVisitDataType(sourceType, [&](auto sourceZero) {
        using S = decltype(sourceZero);
        zvVisitDataType(targetType, [&](auto targetZero) {
            using D = decltype(targetZero);
            if constexpr (std::is_floating_point_v<D>) {
                // Both values come from samples of these types: exact.
                keepNoDataRows<S, D>(static_cast<const uint8_t*>(sourceStrip.getBandData(band)),
                                     size_t{sourceStrip.getRowStride()} * sizeof(S),
                                     static_cast<uint8_t*>(buffer.getBandData(band)),
                                     size_t{buffer.getRowStride()} * sizeof(D), cols, rows,
                                     static_cast<S>(value), static_cast<D>(kept));
            }
        });
    });
}

// Finds pixels that were data in the source but equal no-data after the stretch, and overwrites
// them with substitute_. Each side is masked with its own no-data pixel and its own tolerance, as
// the two have different scales.
ZVStatus ZVIDynamicRangeFilter::repairCollisions(const ZVISceneBuffer& sourceStrip,
                                                 ZVISceneBuffer& buffer,
                                                 const ZVIScene& stripScene) {
    const ZVIPixel* sourceNoData = getPreviousStage()->getNoDataPixel();
    const ZVIPixel* outputNoData = getNoDataPixel();
    if (sourceNoData == nullptr || outputNoData == nullptr) {
        return ZVI_STS_Success;
    }
    const auto cols = static_cast<uint32_t>(stripScene.getNumCols());
    const auto rows = static_cast<uint32_t>(stripScene.getNumRows());
    const double magnification = stripScene.getMagnification();
    ZVIMask sourceData;
    if (ZVStatus status = sourceStrip.buildDataMask(mergeMode_, magnification, sourceTolerance_,
                                                    true, sourceNoData, &sourceData);
        status != ZVI_STS_Success) {
        return status;
    }
    // Cropped to the strip, so that the output mask has the same rows and columns as the source
    // mask.
    ZVISceneBuffer output(buffer, 0, 0, cols, rows);
    ZVIMask outputData;
    if (ZVStatus status = output.buildDataMask(mergeMode_, magnification, tolerance_, true,
                                               outputNoData, &outputData);
        status != ZVI_STS_Success) {
        return status;
    }
    // Checked for all bands before the first write, so an unsupported size does not leave the
    // strip half repaired.
    for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
        const uint32_t size = buffer.getPixelProps().getSample(band).getNumBytes();
        if (size != 1 && size != 2 && size != 4 && size != 8) {
            return zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
        }
    }
    return zvStatusGuard([&]() -> ZVStatus {
        ZVIRunListBuilder gaps;
        ZVIRunListBuilder collisions;
        for (uint32_t row = 0; row < rows; ++row) {
            // Pixels that held data in the source but read as no data now.
            gaps.clear();
            // Columns missing from the output's data mask. If the source has data in 0..9 and the
            // output mask holds 0..3 and 6..9, the gap is 4..5 and the intersection below gives
            // 4..5 as collisions. Had the source no data at 5, only column 4 would remain.
            gaps.appendGaps(outputData.getRow(row), 0, static_cast<int32_t>(cols) - 1);
            collisions.clear();
            collisions.appendIntersection(sourceData.getRow(row), gaps.getRunList());
            const ZVIRunList* runs = collisions.getRunList();
            for (uint32_t i = 0; i < runs->getCount(); ++i) {
                const ZVIRun& run = runs->getRuns()[i];
                // A collided pixel is replaced as a whole, in each requested band, since the mask
                // speaks of pixels and not of single samples.
                for (uint16_t band = 0; band < buffer.getNumBands(); ++band) {
                    const ZVISample& value = substitute_.getSample(bandList_[band]);
                    const uint32_t size = buffer.getPixelProps().getSample(band).getNumBytes();
                    // Runs include their last column, hence the <=.
                    for (int32_t col = run.first; col <= run.last; ++col) {
                        // Copies raw bytes without a conversion, which relies on the substitute's
                        // sample having the type of the buffer's band.
                        std::memcpy(buffer.getSampleAddress(static_cast<uint32_t>(col), row, band),
                                    value.getValuePtr(), size);
                    }
                }
            }
        }
        return ZVI_STS_Success;
    });
}

// Drops what beginDecode set up and closes the source's read. The identity path shares it: there
// the members are already empty, but the source's read was opened all the same.
ZVStatus ZVIDynamicRangeFilter::endDecode() {
    ZVIImageStage* source = getPreviousStage();
    if (source == nullptr) {
        return zvReportStatus(ZVI_STS_BadContext);
    }
    bandList_.clear();
    readProps_.reset();
    sourceStrips_.release();
    return source->endRead();
}

// Puts a stretching filter in front of *stage if one is needed. On success the caller's reference
// to the old stage is given up and replaced by one to the filter, so the caller releases only what
// *stage holds afterwards. On failure *stage is left as it was and still belongs to the caller.
// Only the data type of target is used.
ZVStatus zvStretchToDataType(ZVIImageStage** stage, const ZVIPixel& target, bool stretch) {
    if (stage == nullptr || *stage == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    const ZVIDataType stageType = (*stage)->getPixelProps().getDataType();
    if (!isSupportedSourceType(stageType)) {
        return zvReportStatus(ZVI_STS_ImageFilters_UnsupportedDataType);
    }
    ZVIDataType targetType = target.getDataType();
    if (targetType == ZVI_DATATYPE_NONE) {
        targetType = stageType;
    }
    // With equal types there is work to do only if a stretch is wanted and the declared range does
    // not fill the type. With different types the filter is made whatever stretch says.
    if (stageType == targetType && (!stretch || (*stage)->isDynamicRangeFull())) {
        return ZVI_STS_Success;
    }
    ZVIDynamicRangeFilter* filter = ZVIDynamicRangeFilter::create();
    if (filter == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The null pointers select the range the source declares, or its type's range without one, so
    // the result fills the whole range of targetType.
    if (ZVStatus status = filter->initialize(*stage, nullptr, nullptr, targetType);
        status != ZVI_STS_Success) {
        filter->release();
        return status;
    }
    (*stage)->release();
    *stage = filter;
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
