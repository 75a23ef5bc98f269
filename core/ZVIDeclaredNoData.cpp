/*
 * Converts declared numbers into values that a band's type can hold, and builds no-data and range
 * pixels from them. Both builders pass each declared number through zvDeclaredBandValue, whose use
 * argument decides whether NaN and the infinities may pass. They work on local copies of the
 * layout and assign the outputs at the end. The void pixel takes no declared values and starts
 * from the type minimum instead.
 */
#include "core/ZVIDeclaredNoData.h"

#include "core/ZVIDataTypes.h"

#include <cmath>

namespace Zenvarlabs {

std::optional<double> zvDeclaredBandValue(ZVIDataType type, ZVIDeclaredUse use, double value) {
    // NaN and the infinities mark samples; they bound none.
    if (use == ZVIDeclaredUse::RangeEnd && !std::isfinite(value)) {
        return std::nullopt;
    }
    // This test lets NaN and the infinities through for floating-point types, which is why range
    // ends are screened before it.
    if (!zvDataTypeHolds(type, value)) {
        return std::nullopt;
    }
    // The band's own conversion: a float32 rounded, an integer's fraction cut.
    ZVISample sample(0, ZVI_SAMPLECOLOR_NONE, type);
    // The type holds the value: checked above.
    (void)sample.setValueFromDouble(value);
    // Reading the sample back returns what the band really stores: 0.1 in a float32 band comes
    // back as about 0.1000000015.
    return sample.getValueAsDouble();
}

bool zvNoDataPixelOfBands(const ZVIPixel& layout, const std::vector<std::optional<double>>& values,
                          ZVIPixel* noData) {
    const uint16_t bands = layout.getNumBands();
    // Gives none both for a missing value and for one the band cannot hold, so the loops below
    // treat the two alike.
    const auto held = [&](uint16_t band, const std::optional<double>& value) {
        return value ? zvDeclaredBandValue(layout.getSample(band).getDataType(),
                                           ZVIDeclaredUse::NoData, *value)
                     : std::nullopt;
    };
    ZVIPixel pixel(layout);
    bool any = false;
    // At least one band must hold its own entry before values are shared. Two UINT8 bands
    // declaring -9999 and 0 go on to the pixel (0, 0); with -9999 for both there is no pixel.
    for (uint16_t band = 0; band < bands && band < values.size(); ++band) {
        any = any || held(band, values[band]).has_value();
    }
    if (!any) {
        return false;
    }
    for (uint16_t band = 0; band < bands; ++band) {
        std::optional<double> chosen;
        if (band < values.size()) {
            chosen = held(band, values[band]);
        }
        // Searches from the front of the list and tests each candidate against this band's type,
        // since a value that suits one band may not fit another.
        for (std::size_t other = 0; !chosen && other < values.size(); ++other) {
            chosen = held(band, values[other]);
        }
        // A band of another type that holds none of the values: the pixel
        // would mark samples the file never declared.
        if (!chosen) {
            return false;
        }
        // The value is the band's own.
        (void)pixel.getSample(band).setValueFromDouble(*chosen);
    }
    *noData = pixel;
    // Reached only once every band has a value; the false returns above leave *noData as it was.
    return true;
}

ZVIPixel zvVoidNoDataPixel(const ZVIPixel& layout) {
    ZVIPixel pixel(layout);
    pixel.setToMin();
    // Leaves the alpha band out of the loop, so a floating-point alpha keeps the minimum from
    // setToMin and not a huge negative value.
    const uint16_t colours =
        pixel.hasAlphaBand() ? pixel.getNumBandsWithoutAlpha() : pixel.getNumBands();
    for (uint16_t band = 0; band < colours; ++band) {
        ZVISample& sample = pixel.getSample(band);
        if (zvDataTypeIsFloat(sample.getDataType())) {
            // A float type holds its own lowest value.
            (void)sample.setValueFromDouble(zvDataTypeLowestValue(sample.getDataType()));
        }
    }
    return pixel;
}

namespace {

std::optional<double> declaredAt(const std::vector<std::optional<double>>& values, uint16_t band) {
    // The bounds check lets a list be shorter than the band count.
    return band < values.size() ? values[band] : std::nullopt;
}

} // namespace

void zvDeclaredDynamicRange(const ZVIPixel& layout,
                            const std::vector<std::optional<double>>& declaredMinima,
                            const std::vector<std::optional<double>>& declaredMaxima,
                            ZVIPixel* minimum, ZVIPixel* maximum) {
    ZVIPixel low(layout);
    ZVIPixel high(layout);
    // Starting from the full range means that an end skipped below already has its fallback value.
    low.setToMin();
    high.setToMax();
    for (uint16_t band = 0; band < layout.getNumBands(); ++band) {
        const ZVIDataType type = layout.getSample(band).getDataType();
        const std::optional<double> declaredLow = declaredAt(declaredMinima, band);
        const std::optional<double> declaredHigh = declaredAt(declaredMaxima, band);
        // As a range end, NaN or an infinity counts as not held, so a float band declaring one
        // keeps its whole range.
        const auto held = [type](const std::optional<double>& declared) {
            return declared ? zvDeclaredBandValue(type, ZVIDeclaredUse::RangeEnd, *declared)
                            : std::nullopt;
        };
        const std::optional<double> lowValue = held(declaredLow);
        const std::optional<double> highValue = held(declaredHigh);
        // A float band that cannot hold a declared end keeps its whole range.
        if (zvDataTypeIsFloat(type) && (lowValue.has_value() != declaredLow.has_value() ||
                                        highValue.has_value() != declaredHigh.has_value())) {
            // Skips both ends, even if one could be held: a float32 band declaring 1e39 and 256
            // takes neither. An end that was simply not declared does not lead here, so the other
            // one still applies.
            continue;
        }
        // Integer bands take each end separately: UINT8 with -5 and 200 keeps 0 as its minimum and
        // takes 200 as its maximum.
        if (lowValue) {
            // The value is the band's own.
            (void)low.getSample(band).setValueFromDouble(*lowValue);
        }
        if (highValue) {
            // Likewise.
            (void)high.getSample(band).setValueFromDouble(*highValue);
        }
    }
    *minimum = low;
    *maximum = high;
}

void zvDeclaredDynamicRange(const ZVIPixel& layout, double declaredMinimum, double declaredMaximum,
                            ZVIPixel* minimum, ZVIPixel* maximum) {
    // One entry per band, each still judged by its band's type: a maximum of 300 applies to a
    // UINT16 band, while a UINT8 band keeps 255.
    const std::vector<std::optional<double>> minima(layout.getNumBands(), declaredMinimum);
    const std::vector<std::optional<double>> maxima(layout.getNumBands(), declaredMaximum);
    zvDeclaredDynamicRange(layout, minima, maxima, minimum, maximum);
}

} // namespace Zenvarlabs
