#include "tessara/tg2decoder/TG2Dequantizer.h"

#include "tessara/tg2decoder/TG2DitherTable.h"

#include <algorithm>

namespace Zenvarlabs {

TG2Dequantizer::TG2Dequantizer(const ZVIPixelRect& wanted, const uint8_t* ditherOffsets)
    : wanted_(wanted), ditherOffsets_(ditherOffsets),
      sampleCount_((int64_t{wanted.lastCol} - wanted.firstCol + 1) *
                   (int64_t{wanted.lastRow} - wanted.firstRow + 1)) {}

void TG2Dequantizer::dequantize(const int32_t* in, float* out, float scale) const {
    constexpr float kBias = 0.44f;
    if (scale == 0.0f) {
        std::fill(out, out + sampleCount_, 0.0f);
        return;
    }
    // Both signs computed and one chosen, so the loop has no branch to stop
    // the compiler from vectorising it.
    const float half = scale / 2.0f;
    for (int64_t i = 0; i < sampleCount_; ++i) {
        const int32_t q = in[i];
        const auto value = static_cast<float>(q);
        const float positive = (value - kBias) * scale + half;
        const float negative = (value + kBias) * scale - half;
        out[i] = q > 0 ? positive : (q < 0 ? negative : 0.0f);
    }
}

void TG2Dequantizer::removeDither(float* samples, float factor) const {
    const int columnOffset = ditherOffsets_ != nullptr ? ditherOffsets_[0] : 0;
    const int rowOffset = ditherOffsets_ != nullptr ? ditherOffsets_[1] : 0;
    for (int32_t y = wanted_.firstRow; y <= wanted_.lastRow; ++y) {
        const float* dither = tg2DitherRow(y + rowOffset);
        for (int32_t x = wanted_.firstCol; x <= wanted_.lastCol; ++x) {
            *samples++ += factor * dither[(x + columnOffset) & (kTG2DitherSize - 1)];
        }
    }
}

} // namespace Zenvarlabs
