// The integer steps of the inverse reversible 5/3 lifting, shared by the
// streaming transform's passes.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

// Sums and differences wrap around: coefficients of a corrupt file may take
// any 32-bit value, and the result need not be meaningful, only defined.
[[nodiscard]] inline int32_t zvTG3WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
[[nodiscard]] inline int32_t zvTG3WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// v / 4 and v / 2 rounded to the nearest integer, ties to even.
[[nodiscard]] inline int32_t zvTG3RoundQuarter(int32_t v) {
    return (v >> 2) + (((v >> 2) | v) & (v >> 1) & 1);
}
[[nodiscard]] inline int32_t zvTG3RoundHalf(int32_t v) {
    return (v >> 1) + (v & (v >> 1) & 1);
}

// Both vertical steps of one row pair in a single pass over the columns:
// the next even row takes off the update from the odd (vertically-high) row
// above it and the vertically-high row below it, then the odd row adds the
// prediction from the even rows on both sides, the one just finished
// included. Equal, column by column, to running the two steps one after the
// other over the whole row; the four rows must not overlap. The loop has no
// dependence between columns, so the compiler turns it into vector code
// that handles several columns at once.
inline void zvTG3InverseVerticalPair(int32_t* __restrict nextEven, int32_t* __restrict odd,
                                     const int32_t* __restrict even,
                                     const int32_t* __restrict highBelow, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        const int32_t evenBelow =
            zvTG3WrapSub(nextEven[i], zvTG3RoundQuarter(zvTG3WrapAdd(odd[i], highBelow[i])));
        nextEven[i] = evenBelow;
        odd[i] = zvTG3WrapAdd(odd[i], zvTG3RoundHalf(zvTG3WrapAdd(even[i], evenBelow)));
    }
}

} // namespace Zenvarlabs
