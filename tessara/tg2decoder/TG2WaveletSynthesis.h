// One line of the inverse 9/7 wavelet transform in float, computed only over a
// window of output positions. The window's result equals the same positions of
// the whole line synthesised with whole-sample symmetric extension, so a strip
// can be synthesised from just the coefficients its rows depend on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zenvarlabs {

// Lifting factors of the synthesis. The scaling by K is not part of the
// lifting: the subband gains account for it when coefficients are dequantised.
inline constexpr float kTG2Alpha = 1.586134433746338f;
inline constexpr float kTG2Beta = 0.05298011749982834f;
inline constexpr float kTG2Gamma = 0.8829110860824585f;
inline constexpr float kTG2Delta = 0.4435068368911743f;

inline constexpr double kTG2K = 1.1496044397354126;
inline constexpr double kTG2InverseK = 0.8698644206960049;
inline constexpr float kTG2KSquared = 1.3215904235839844f;

// floor(a / 2) and ceil(a / 2) for any sign of a.
[[nodiscard]] inline int32_t zvTG2FloorHalf(int32_t a) {
    return a >> 1;
}
[[nodiscard]] inline int32_t zvTG2CeilHalf(int32_t a) {
    return static_cast<int32_t>((static_cast<int64_t>(a) + 1) >> 1);
}

// The first low and high coefficient a window starting at position `first`
// depends on (the first samples a child subband stores).
[[nodiscard]] inline int32_t zvTG2FirstLowIndex(int32_t first) {
    const int32_t k = zvTG2CeilHalf(first - 3);
    return k < 0 ? 0 : k;
}
[[nodiscard]] inline int32_t zvTG2FirstHighIndex(int32_t first) {
    const int32_t k = zvTG2CeilHalf(first - 5);
    return k < 0 ? 0 : k;
}

// Synthesises windows of lines; keeps its scratch line between calls so a
// whole plane costs one allocation.
class TG2LineSynthesizer {
public:
    // Writes positions first .. last (0 <= first <= last < lowLength +
    // highLength) to output[(n - first) * outputStride]. `low` addresses the
    // low coefficient zvTG2FirstLowIndex(first), `high` the high coefficient
    // zvTG2FirstHighIndex(first); consecutive coefficients are inputStride
    // apart. `high` may be null when highLength is 0. Throws std::bad_alloc.
    void synthesize(float* output, std::ptrdiff_t outputStride, int32_t first, int32_t last,
                    const float* low, const float* high, std::ptrdiff_t inputStride,
                    int32_t lowLength, int32_t highLength);

private:
    std::vector<float> window_;
};

// Synthesises the same window of many adjacent columns at once. Rows of the
// children and of the result are contiguous runs of samples, and each lifting
// step runs along whole rows, so the compiler vectorises it; column c of the
// result equals TG2LineSynthesizer::synthesize of column c alone.
class TG2ColumnSynthesizer {
public:
    // Columns per call that keep the working rows in the first-level cache.
    static constexpr int32_t kBatchColumns = 128;

    // Writes rows first .. last (0 <= first <= last < lowLength + highLength)
    // of `columns` columns, row n at output + (n - first) * outputStride.
    // `low` addresses the row zvTG2FirstLowIndex(first) of the low child,
    // `high` the row zvTG2FirstHighIndex(first) of the high child (may be null
    // when highLength is 0); consecutive rows are inputStride apart. Throws
    // std::bad_alloc.
    void synthesize(float* output, std::ptrdiff_t outputStride, int32_t first, int32_t last,
                    const float* low, const float* high, std::ptrdiff_t inputStride,
                    int32_t lowLength, int32_t highLength, int32_t columns);

private:
    std::vector<float> window_;
};

// One window of one line, output contiguous. Throws std::bad_alloc.
void tg2SynthesizeLine(float* output, int32_t first, int32_t last, const float* low,
                       const float* high, std::ptrdiff_t stride, int32_t lowLength,
                       int32_t highLength);

} // namespace Zenvarlabs
