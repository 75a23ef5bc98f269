#include "tessara/tg2decoder/TG2WaveletSynthesis.h"

namespace Zenvarlabs {

namespace {

// Folds a position of the symmetrically extended line (x[-n] = x[n],
// x[N - 1 + n] = x[N - 1 - n]) back into 0 .. N - 1; N >= 2. Folding keeps
// the parity, so low positions stay low and high ones high.
int32_t foldPosition(int32_t position, int32_t length) {
    const int32_t period = 2 * (length - 1);
    int32_t p = position % period;
    if (p < 0) {
        p += period;
    }
    return p < length ? p : period - p;
}

// One lifting step over the positions of one parity in from .. to (window
// coordinates), reading both neighbours.
void liftStep(float* x, int32_t from, int32_t to, float factor) {
    for (int32_t n = from; n <= to; n += 2) {
        x[n] = x[n] + factor * (x[n - 1] + x[n + 1]);
    }
}

// The first position >= value with the parity of `parity`.
int32_t alignUp(int32_t value, int32_t parity) {
    return ((value - parity) & 1) == 0 ? value : value + 1;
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

    // Output n depends on the input over n - 4 .. n + 4; the window covers
    // that margin on both sides, origin = position first - 4.
    const int32_t origin = first - 4;
    const int32_t windowSize = last - first + 9;
    window_.assign(static_cast<size_t>(windowSize), 0.0f);
    float* x = window_.data();

    // Even inputs are needed over first - 3 .. last + 3, odd ones over
    // first - 4 .. last + 4; a folded position always lands on a stored
    // coefficient of the children (their rectangles carry that support).
    const int32_t lowBase = zvTG2FirstLowIndex(first);
    const int32_t highBase = zvTG2FirstHighIndex(first);
    for (int32_t p = first - 4; p <= last + 4; ++p) {
        const bool even = (p & 1) == 0;
        if (even && (p < first - 3 || p > last + 3)) {
            continue;
        }
        const int32_t folded = foldPosition(p, length);
        const int32_t k = folded >> 1;
        x[p - origin] =
            even ? low[(k - lowBase) * inputStride] : high[(k - highBase) * inputStride];
    }

    // Each step only where later steps (or the output) read it.
    liftStep(x, alignUp(first - 3, 0) - origin, last + 3 - origin, -kTG2Delta);
    liftStep(x, alignUp(first - 2, 1) - origin, last + 2 - origin, -kTG2Gamma);
    liftStep(x, alignUp(first - 1, 0) - origin, last + 1 - origin, kTG2Beta);
    liftStep(x, alignUp(first, 1) - origin, last - origin, kTG2Alpha);

    for (int32_t n = first; n <= last; ++n) {
        output[(n - first) * outputStride] = x[n - origin];
    }
}

void tg2SynthesizeLine(float* output, int32_t first, int32_t last, const float* low,
                       const float* high, std::ptrdiff_t stride, int32_t lowLength,
                       int32_t highLength) {
    TG2LineSynthesizer synthesizer;
    synthesizer.synthesize(output, 1, first, last, low, high, stride, lowLength, highLength);
}

} // namespace Zenvarlabs
