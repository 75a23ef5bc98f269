// Turns the decoded integers of a wanted rectangle into coefficients and
// removes the encoder's dither from them.
#pragma once

#include "core/ZVIScene.h"

#include <cstdint>

namespace Zenvarlabs {

class TG2Dequantizer {
public:
    // `ditherOffsets` points at the subband's column and row dither offsets,
    // or is null when the subband has none.
    TG2Dequantizer(const ZVIPixelRect& wanted, const uint8_t* ditherOffsets);

    int64_t getSampleCount() const { return sampleCount_; }

    // q = 0 gives 0, q > 0 (q - 0.44) s + s / 2, q < 0 (q + 0.44) s - s / 2;
    // all zero when s is 0.
    void dequantize(const int32_t* in, float* out, float scale) const;

    // Adds factor x the dither value of each sample's subband position.
    void removeDither(float* samples, float factor) const;

private:
    ZVIPixelRect wanted_;
    const uint8_t* ditherOffsets_;
    int64_t sampleCount_;
};

} // namespace Zenvarlabs
