#include "tessara/tg2decoder/TG2Dequantizer.h"

#include "tessara/tg2decoder/TG2DitherTable.h"

namespace Zenvarlabs {

TG2Dequantizer::TG2Dequantizer(const ZVIPixelRect& wanted, const uint8_t* ditherOffsets)
    : wanted_(wanted), ditherOffsets_(ditherOffsets),
      sampleCount_((int64_t{wanted.lastCol} - wanted.firstCol + 1) *
                   (int64_t{wanted.lastRow} - wanted.firstRow + 1)) {}

void TG2Dequantizer::dequantize(const int32_t* in, float* out, float scale) const {
    constexpr float kBias = 0.44f;
    const float half = scale / 2.0f;
    for (int64_t i = 0; i < sampleCount_; ++i) {
        const int32_t q = in[i];
        if (scale == 0.0f || q == 0) {
            out[i] = 0.0f;
        } else if (q > 0) {
            out[i] = (static_cast<float>(q) - kBias) * scale + half;
        } else {
            out[i] = (static_cast<float>(q) + kBias) * scale - half;
        }
    }
}

void TG2Dequantizer::removeDither(float* samples, float factor) const {
    const int columnOffset = ditherOffsets_ != nullptr ? ditherOffsets_[0] : 0;
    const int rowOffset = ditherOffsets_ != nullptr ? ditherOffsets_[1] : 0;
    for (int32_t y = wanted_.firstRow; y <= wanted_.lastRow; ++y) {
        for (int32_t x = wanted_.firstCol; x <= wanted_.lastCol; ++x) {
            *samples++ += factor * tg2DitherValue(y + rowOffset, x + columnOffset);
        }
    }
}

} // namespace Zenvarlabs
