#include "tessara/tg2decoder/TG2WaveletSynthesis.h"

#include <algorithm>

namespace Zenvarlabs {

namespace {

// Folds a position of the symmetrically extended line (x[-n] = x[n],
// x[N - 1 + n] = x[N - 1 - n]) back into 0 .. N - 1; N >= 2. Folding keeps
// the parity, so low positions stay low and high ones high.
[[nodiscard]] int32_t foldPosition(int32_t position, int32_t length) {
    const int32_t period = 2 * (length - 1);
    int32_t p = position % period;
    if (p < 0) {
        p += period;
    }
    return p < length ? p : period - p;
}

// The first position >= value with the parity of `parity`.
[[nodiscard]] int32_t alignUp(int32_t value, int32_t parity) {
    return ((value - parity) & 1) == 0 ? value : value + 1;
}

} // namespace

namespace {

// One lifting step on a line split by parity: target[i] gets factor x
// (source[i + shift] + source[i + shift + 1]) for i in from .. to, where the
// two source samples are the target's left and right neighbours.
void liftSplit(float* __restrict target, const float* __restrict source, int32_t from, int32_t to,
               int32_t shift, float factor) {
    const float* __restrict left = source + shift;
    for (int32_t i = from; i <= to; ++i) {
        target[i] = target[i] + factor * (left[i] + left[i + 1]);
    }
}

// The samples of one parity at positions origin + 2i, i < count: inside the
// line a plain run of the child's coefficients, folded beyond its ends.
void gatherParity(float* target, int32_t count, int32_t origin, int32_t length, const float* source,
                  int32_t base, std::ptrdiff_t stride) {
    // The positions inside the line: i from inFirst to inLast.
    const int32_t inFirst = origin >= 0 ? 0 : (1 - origin) / 2;
    const int32_t inLast = std::min(count - 1, (length - 1 - origin) >> 1);
    const auto folded = [&](int32_t i) {
        const int32_t k = foldPosition(origin + 2 * i, length) >> 1;
        return source[(k - base) * stride];
    };
    int32_t i = 0;
    for (; i < count && i < inFirst; ++i) {
        target[i] = folded(i);
    }
    if (i <= inLast) {
        const float* from = source + (((origin + 2 * i) >> 1) - base) * stride;
        for (; i <= inLast; ++i, from += stride) {
            target[i] = *from;
        }
    }
    for (; i < count; ++i) {
        target[i] = folded(i);
    }
}

} // namespace

void TG2LineSynthesizer::synthesize(float* output, std::ptrdiff_t outputStride, int32_t first,
                                    int32_t last, const float* low, const float* high,
                                    std::ptrdiff_t inputStride, int32_t lowLength,
                                    int32_t highLength) {
    const int32_t length = lowLength + highLength;
    if (length == 1) {
        // A lone low sample has no neighbours to lift with: it is its own value.
        output[0] = low[0];
        return;
    }

    // Output n depends on the even inputs over first - 3 .. last + 3 and the
    // odd ones over first - 4 .. last + 4. They are kept apart, so each
    // lifting step is a plain loop over one array: odd[j] is position
    // oddOrigin + 2j, even[i] position oddOrigin + 1 + 2i; the neighbours of
    // even[i] are odd[i] and odd[i + 1], those of odd[j] even[j - 1] and even[j].
    const int32_t oddOrigin = (first - 4) | 1;
    const int32_t evenOrigin = oddOrigin + 1;
    const int32_t oddCount = ((last + 4 - oddOrigin) >> 1) + 1;
    const int32_t evenCount = ((last + 3 - evenOrigin) >> 1) + 1;
    const size_t needed = static_cast<size_t>(oddCount) + static_cast<size_t>(evenCount);
    if (window_.size() < needed) {
        window_.resize(needed);
    }
    float* odd = window_.data();
    float* even = odd + oddCount;

    // A folded position always lands on a stored coefficient of the children
    // (their rectangles carry that support); inside the line no folding is
    // needed.
    const int32_t lowBase = zvTG2FirstLowIndex(first);
    const int32_t highBase = zvTG2FirstHighIndex(first);
    gatherParity(even, evenCount, evenOrigin, length, low, lowBase, inputStride);
    gatherParity(odd, oddCount, oddOrigin, length, high, highBase, inputStride);

    // Each step only where later steps (or the output) read it: evens over
    // first - 3 .. last + 3, odds over first - 2 .. last + 2, evens over
    // first - 1 .. last + 1, odds over first .. last.
    const auto evenIndex = [evenOrigin](int32_t p) { return (p - evenOrigin) >> 1; };
    const auto oddIndex = [oddOrigin](int32_t p) { return (p - oddOrigin) >> 1; };
    liftSplit(even, odd, evenIndex(alignUp(first - 3, 0)), evenIndex(last + 3), 0, -kTG2Delta);
    liftSplit(odd, even, oddIndex(alignUp(first - 2, 1)), oddIndex(last + 2), -1, -kTG2Gamma);
    liftSplit(even, odd, evenIndex(alignUp(first - 1, 0)), evenIndex(last + 1), 0, kTG2Beta);
    liftSplit(odd, even, oddIndex(alignUp(first, 1)), oddIndex(last), -1, kTG2Alpha);

    for (int32_t n = first; n <= last; ++n) {
        output[(n - first) * outputStride] = (n & 1) == 0 ? even[evenIndex(n)] : odd[oddIndex(n)];
    }
}

namespace {

// One lifting step over whole rows of a window (rows `width` samples apart):
// every row n of one parity in from .. to gets factor x (row n - 1 + row n + 1).
void liftRows(float* x, std::ptrdiff_t width, int32_t columns, int32_t from, int32_t to,
              float factor) {
    for (int32_t n = from; n <= to; n += 2) {
        float* __restrict row = x + n * width;
        const float* __restrict above = row - width;
        const float* __restrict below = row + width;
        for (int32_t c = 0; c < columns; ++c) {
            row[c] = row[c] + factor * (above[c] + below[c]);
        }
    }
}

} // namespace

void TG2ColumnSynthesizer::synthesize(float* output, std::ptrdiff_t outputStride, int32_t first,
                                      int32_t last, const float* low, const float* high,
                                      std::ptrdiff_t inputStride, int32_t lowLength,
                                      int32_t highLength, int32_t columns) {
    if (columns <= 0) {
        return;
    }
    const int32_t length = lowLength + highLength;
    if (length == 1) {
        std::copy(low, low + columns, output);
        return;
    }

    // The same window as one line's, one row of `columns` samples per
    // position; the rows no step reads are left as they are.
    const int32_t origin = first - 4;
    const int32_t windowRows = last - first + 9;
    const std::ptrdiff_t width = columns;
    const size_t needed = static_cast<size_t>(windowRows) * static_cast<size_t>(columns);
    if (window_.size() < needed) {
        window_.resize(needed);
    }
    float* x = window_.data();

    const int32_t lowBase = zvTG2FirstLowIndex(first);
    const int32_t highBase = zvTG2FirstHighIndex(first);
    for (int32_t p = first - 4; p <= last + 4; ++p) {
        const bool even = (p & 1) == 0;
        if (even && (p < first - 3 || p > last + 3)) {
            continue;
        }
        const int32_t k = foldPosition(p, length) >> 1;
        const float* from =
            even ? low + (k - lowBase) * inputStride : high + (k - highBase) * inputStride;
        std::copy(from, from + columns, x + (p - origin) * width);
    }

    liftRows(x, width, columns, alignUp(first - 3, 0) - origin, last + 3 - origin, -kTG2Delta);
    liftRows(x, width, columns, alignUp(first - 2, 1) - origin, last + 2 - origin, -kTG2Gamma);
    liftRows(x, width, columns, alignUp(first - 1, 0) - origin, last + 1 - origin, kTG2Beta);
    liftRows(x, width, columns, alignUp(first, 1) - origin, last - origin, kTG2Alpha);

    for (int32_t n = first; n <= last; ++n) {
        const float* row = x + (n - origin) * width;
        std::copy(row, row + columns, output + (n - first) * outputStride);
    }
}

void tg2SynthesizeLine(float* output, int32_t first, int32_t last, const float* low,
                       const float* high, std::ptrdiff_t stride, int32_t lowLength,
                       int32_t highLength) {
    TG2LineSynthesizer synthesizer;
    synthesizer.synthesize(output, 1, first, last, low, high, stride, lowLength, highLength);
}

} // namespace Zenvarlabs
