// Test-only forward reversible 5/3 wavelet transform, the writing direction
// of the decoder's inverse: finest level first, each level horizontal then
// vertical, lifting with rounding to nearest (ties to even) and symmetric
// mirroring without repeating the edge sample. A line of length 1 passes
// unchanged (it has no high-pass sample).
//
// Written apart from the library's inverse (its own rounding arithmetic), so a
// mistake is not made the same way twice.
#pragma once

#include <cstdint>
#include <vector>

namespace Zenvarlabs {

// v / d (d = 2 or 4) rounded to the nearest integer, ties to even.
int32_t zvTestRoundHalfEven(int64_t v, int32_t d);

// One line: count samples, stride apart, into low (ceil(count/2)) and high
// (floor(count/2)) samples.
void zvTestForward53Line(const int32_t* line, std::ptrdiff_t stride, int32_t count, int32_t* low,
                         int32_t* high);

// One band-plane of one level, split into its four subbands (row-major):
// low-pass (ceil x ceil), horizontally high (floor(w/2) x ceil(h/2)),
// vertically high (ceil(w/2) x floor(h/2)) and high in both. The plane is
// taken by value and transformed in place.
struct ZVTestSubbands53 {
    std::vector<int32_t> low;
    std::vector<int32_t> highHorizontal;
    std::vector<int32_t> highVertical;
    std::vector<int32_t> highBoth;
};
ZVTestSubbands53 zvTestForward53Level(std::vector<int32_t> plane, int32_t width, int32_t height);

// Band-planar coefficients (or samples) of one rectangle: one row-major plane
// per band.
struct ZVTestCoefficientPlanes {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::vector<int32_t>> planes;
};

// The subbands of a whole pyramid of L levels: 4L + 1 entries, numbered as
// the file numbers them (0 the base band; level k, 1 coarsest, owns 4k-3
// refinement, 4k-2 horizontally high, 4k-1 vertically high, 4k high in both).
// With refinement each level stores a small non-zero refinement band and the
// next coarser level transforms its low-pass band minus it; otherwise
// refinement bands are zero. With keepLowBands, lowBands[c] (0 <= c <= L) is
// what a decode at level c delivers: the image for c = 0, else the low-pass
// band level L - c + 1 produced. The planes are taken by value and consumed.
struct ZVTestPyramid53 {
    std::vector<ZVTestCoefficientPlanes> subbands;
    std::vector<ZVTestCoefficientPlanes> lowBands;
};
ZVTestPyramid53 zvTestForward53Pyramid(std::vector<std::vector<int32_t>> planes, int32_t width,
                                       int32_t height, uint8_t levels, bool refinement,
                                       bool keepLowBands);

} // namespace Zenvarlabs
