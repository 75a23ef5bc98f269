// Tolerant comparisons, power-of-two tests, the arithmetic of resolution
// levels (magnification = 2 to the power of minus the level) and of shifted
// integer coordinates.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

// abs(a - b) <= tolerance.
bool zvNearlyEqual(double a, double b, double tolerance);
// abs(a - b) / (abs(a + b) + 1e-20) <= tolerance.
bool zvNearlyEqualRelative(double a, double b, double tolerance);

// True when the closed ranges [min1, max1] and [min2, max2] touch or overlap.
template <typename T>
constexpr bool zvRangesOverlap(T min1, T max1, T min2, T max2) {
    return !(min1 > max2 || max1 < min2);
}

// Sums and products of sizes that stop at the largest value instead of
// wrapping, so that a size no machine could hold stays too large.
constexpr uint64_t zvSaturatingAdd(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
constexpr uint64_t zvSaturatingMul(uint64_t a, uint64_t b) {
    return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

// 1, 2, 4, ... 2147483648; false for 0.
bool zvIsPowerOfTwoUInt(uint32_t value);
// True for every positive exact power of two, fractions such as 0.25 included.
bool zvIsPowerOfTwo(double value);

// 2 to the power of minus the level: 0 gives 1.0, 1 gives 0.5, -1 gives 2.0.
double zvLevelToMagnification(int32_t level);
double zvLevelToMagnificationReal(double level);

// Minus the base-2 logarithm of the magnification, rounded half up
// (0.5 gives 1, 0.75 gives 0, 2.0 gives -1). Returns 3 for a magnification
// that is not a finite number above 0; *level is left alone then.
[[nodiscard]] int32_t zvMagnificationToLevel(double magnification, int32_t* level);
// -log2(magnification), unrounded.
double zvMagnificationToLevelReal(double magnification);

// Shift amounts are taken modulo 32. A positive shift divides by
// 2^shift; zero or a negative shift multiplies by 2^-shift, wrapping
// modulo 2^32 when the product does not fit (see zvShiftOverflows).

// Division rounding the magnitude up: 5 by 1 gives 3, -5 by 1 gives -3.
[[nodiscard]] int32_t zvShiftRoundUp(int32_t value, int32_t shift);
// Floor division: 5 by 1 gives 2, -5 by 1 gives -3.
[[nodiscard]] int32_t zvShiftRoundDown(int32_t value, int32_t shift);
// True when shift < 0 and abs(value) >= 2^(31 + shift), that is when the
// product value * 2^-shift would reach 2^31 in magnitude.
bool zvShiftOverflows(int32_t value, int32_t shift);

} // namespace Zenvarlabs
