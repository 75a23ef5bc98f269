#include "core/ZVIDeclaredNoData.h"

#include "core/ZVIDataTypes.h"

#include <cmath>

namespace Zenvarlabs {

bool zvNoDataPixelOfBands(const ZVIPixel& layout, const std::vector<std::optional<double>>& values,
                          ZVIPixel* noData) {
    const uint16_t bands = layout.getNumBands();
    const auto holds = [&](uint16_t band, const std::optional<double>& value) {
        return value && zvDataTypeHolds(layout.getSample(band).getDataType(), *value);
    };
    ZVIPixel pixel(layout);
    bool any = false;
    for (uint16_t band = 0; band < bands && band < values.size(); ++band) {
        any = any || holds(band, values[band]);
    }
    if (!any) {
        return false;
    }
    for (uint16_t band = 0; band < bands; ++band) {
        std::optional<double> chosen;
        if (band < values.size() && holds(band, values[band])) {
            chosen = values[band];
        }
        for (std::size_t other = 0; !chosen && other < values.size(); ++other) {
            if (holds(band, values[other])) {
                chosen = values[other];
            }
        }
        // A band of another type that holds none of the values: the pixel
        // would mark samples the file never declared.
        if (!chosen) {
            return false;
        }
        // The band holds the value: checked above.
        (void)pixel.getSample(band).setValueFromDouble(*chosen);
    }
    *noData = pixel;
    return true;
}

ZVIPixel zvVoidNoDataPixel(const ZVIPixel& layout) {
    ZVIPixel pixel(layout);
    pixel.setToMin();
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

bool zvSetDeclaredLimit(ZVISample& sample, double value) {
    // NaN, an infinity or a value past a float's finite range ends no range.
    if (!std::isfinite(value) || !zvDataTypeHolds(sample.getDataType(), value)) {
        return false;
    }
    // The sample holds the value: checked above.
    (void)sample.setValueFromDouble(value);
    return true;
}

void zvDeclaredDynamicRange(const ZVIPixel& layout, double declaredMinimum, double declaredMaximum,
                            ZVIPixel* minimum, ZVIPixel* maximum) {
    ZVIPixel low(layout);
    ZVIPixel high(layout);
    low.setToMin();
    high.setToMax();
    for (uint16_t band = 0; band < layout.getNumBands(); ++band) {
        // A value the band cannot hold leaves it at its type's limit.
        (void)zvSetDeclaredLimit(low.getSample(band), declaredMinimum);
        // Likewise.
        (void)zvSetDeclaredLimit(high.getSample(band), declaredMaximum);
    }
    *minimum = low;
    *maximum = high;
}

} // namespace Zenvarlabs
