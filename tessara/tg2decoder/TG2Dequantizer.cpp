#include "tessara/tg2decoder/TG2Dequantizer.h"

#include "tessara/tg2decoder/TG2DitherTable.h"

#include <algorithm>
#include <bit>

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
    // The sign (+1 or -1, exact as a factor) picks the bias and the half
    // step: q - (-b) and x + (-h) are the same operations as q + b and x - h.
    // A zero q is masked to 0 as bits, so the loop has no branch or float
    // select to stop the compiler from vectorising it.
    const float half = scale / 2.0f;
    for (int64_t i = 0; i < sampleCount_; ++i) {
        const int32_t q = in[i];
        const auto sign = static_cast<float>((q > 0) - (q < 0));
        const float value = (static_cast<float>(q) - sign * kBias) * scale + sign * half;
        const uint32_t keep = q != 0 ? 0xFFFFFFFFu : 0u;
        out[i] = std::bit_cast<float>(std::bit_cast<uint32_t>(value) & keep);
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
