// Test-only TG2 analysis: the forward 9/7 lifting (the decoder's synthesis
// steps undone in reverse order, no K scaling) and the quantisation of its
// coefficients with the subband gains, so fixtures can be made of any image.
// Written from the format's description, not from the decoder's code.
#pragma once

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

// One subband, in the file's subband order: 0 the coarsest low-low band, then
// per level from the coarsest: columns high, rows high, both high.
struct TG2TestSubband {
    int32_t width = 0;
    int32_t height = 0;
    float gain = 1.0f;               // of the full-resolution tree
    std::vector<float> coefficients; // row-major, width x height
    std::vector<int32_t> quantised;  // filled by zvTestTG2Quantise
};

// Forward lifting of one interleaved line in place (even positions become the
// low samples, odd ones the high), whole-sample symmetric extension; a line of
// one sample is left as it is.
void zvTestTG2AnalyseLine(std::vector<float>& line);

// Decomposes a width x height plane into 3 x levels + 1 subbands.
std::vector<TG2TestSubband> zvTestTG2Analyse(const std::vector<float>& plane, int32_t width,
                                             int32_t height, int32_t levels);

// Quantises every subband with the given step: the integer whose dequantised
// value (q - 0.44) x s + s / 2 (positive) or (q + 0.44) x s - s / 2
// (negative), s = step / gain, lies nearest the coefficient.
void zvTestTG2Quantise(std::vector<TG2TestSubband>& subbands, float step);

// The value the decoder gives back for q at full resolution.
float zvTestTG2Dequantise(int32_t q, float step, float gain);

} // namespace Zenvarlabs
