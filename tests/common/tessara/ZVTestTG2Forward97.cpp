/*
 * Splits an image plane into wavelet subbands and turns their coefficients into integers. Each
 * level lifts all rows, then all columns, sorting low samples to the front and high ones to the
 * back; three detail bands are cut out and the low-low quarter feeds the next level. The lifting
 * applies no scaling, so each band records a gain instead, and quantising and dequantising divide
 * the step by it.
 */
#include "common/tessara/ZVTestTG2Forward97.h"

#include <cmath>
#include <cstddef>

namespace Zenvarlabs {

namespace {

constexpr float kAlpha = 1.586134433746338f;
constexpr float kBeta = 0.05298011749982834f;
constexpr float kGamma = 0.8829110860824585f;
constexpr float kDelta = 0.4435068368911743f;
constexpr double kK = 1.1496044397354126;

// Mirror of an index of a line of n >= 2 samples.
size_t mirror(std::ptrdiff_t i, std::ptrdiff_t n) {
    // Reflects about the end samples without repeating them: index -1 becomes 1 and n becomes n -
    // 2. Parity is kept, so a mirrored neighbour is still of the other parity.
    while (i < 0 || i >= n) {
        i = i < 0 ? -i : 2 * (n - 1) - i;
    }
    return static_cast<size_t>(i);
}

// Changes samples of one parity using only the other parity, so working in place does not disturb
// later sums.
void lift(std::vector<float>& x, int parity, float factor) {
    const auto n = static_cast<std::ptrdiff_t>(x.size());
    for (std::ptrdiff_t i = parity; i < n; i += 2) {
        x[static_cast<size_t>(i)] =
            x[static_cast<size_t>(i)] + factor * (x[mirror(i - 1, n)] + x[mirror(i + 1, n)]);
    }
}

} // namespace

void zvTestTG2AnalyseLine(std::vector<float>& line) {
    // With one sample, mirror() would bounce between -1 and 1 without end.
    if (line.size() < 2) {
        return;
    }
    // Each step reads what the one before wrote, so the order is fixed. On a constant line of ones
    // the odd samples end near 0 and the even ones near 1.23.
    lift(line, 1, -kAlpha);
    lift(line, 0, -kBeta);
    lift(line, 1, kGamma);
    lift(line, 0, kDelta);
}

std::vector<TG2TestSubband> zvTestTG2Analyse(const std::vector<float>& plane, int32_t width,
                                             int32_t height, int32_t levels) {
    std::vector<float> current = plane;
    int32_t w = width;
    int32_t h = height;
    // Detail bands from the finest level up; reversed at the end.
    std::vector<TG2TestSubband> details;
    for (int32_t level = 1; level <= levels; ++level) {
        const int32_t lowW = (w + 1) / 2;
        const int32_t lowH = (h + 1) / 2;
        // Rows first, then columns: the synthesis undoes columns first.
        std::vector<float> line;
        for (int32_t r = 0; r < h; ++r) {
            line.assign(current.begin() + static_cast<std::ptrdiff_t>(r) * w,
                        current.begin() + static_cast<std::ptrdiff_t>(r + 1) * w);
            zvTestTG2AnalyseLine(line);
            for (int32_t c = 0; c < w; ++c) {
                // For a width of 5, lowW is 3 and columns 0 to 4 go to 0, 3, 1, 4 and 2.
                const int32_t to = (c % 2 == 0) ? c / 2 : lowW + c / 2;
                current[static_cast<size_t>(r) * w + to] = line[static_cast<size_t>(c)];
            }
        }
        for (int32_t c = 0; c < w; ++c) {
            line.resize(static_cast<size_t>(h));
            for (int32_t r = 0; r < h; ++r) {
                line[static_cast<size_t>(r)] = current[static_cast<size_t>(r) * w + c];
            }
            zvTestTG2AnalyseLine(line);
            for (int32_t r = 0; r < h; ++r) {
                const int32_t to = (r % 2 == 0) ? r / 2 : lowH + r / 2;
                current[static_cast<size_t>(to) * w + c] = line[static_cast<size_t>(r)];
            }
        }
        // Gains of the tree at full resolution: each low direction multiplies
        // by K and each high one divides, from the root (gain 1) down.
        const double lowGainAbove = std::pow(kK, 2.0 * (level - 1));
        // Reads current with the level's full width w as row stride, so the bands must be cut
        // before current is swapped and w halved.
        const auto cut = [&](int32_t x0, int32_t y0, int32_t cw, int32_t ch, double gain) {
            TG2TestSubband band;
            band.width = cw;
            band.height = ch;
            band.gain = static_cast<float>(gain);
            band.coefficients.resize(static_cast<size_t>(cw) * ch);
            for (int32_t r = 0; r < ch; ++r) {
                for (int32_t c = 0; c < cw; ++c) {
                    band.coefficients[static_cast<size_t>(r) * cw + c] =
                        current[static_cast<size_t>(y0 + r) * w + x0 + c];
                }
            }
            return band;
        };
        // Stored per level as (columns high, rows high, both high); pushed in
        // reverse so that reversing the whole list gives the file's order.
        details.push_back(cut(lowW, lowH, w - lowW, h - lowH, lowGainAbove / (kK * kK)));
        details.push_back(cut(0, lowH, lowW, h - lowH, lowGainAbove));
        details.push_back(cut(lowW, 0, w - lowW, lowH, lowGainAbove));
        // The low-low quarter becomes the next level's input.
        std::vector<float> next(static_cast<size_t>(lowW) * lowH);
        for (int32_t r = 0; r < lowH; ++r) {
            for (int32_t c = 0; c < lowW; ++c) {
                next[static_cast<size_t>(r) * lowW + c] = current[static_cast<size_t>(r) * w + c];
            }
        }
        current.swap(next);
        w = lowW;
        h = lowH;
    }
    TG2TestSubband lowLow;
    lowLow.width = w;
    lowLow.height = h;
    // With 0 levels this is the plane itself at gain 1.
    lowLow.gain = static_cast<float>(std::pow(kK, 2.0 * levels));
    lowLow.coefficients = current;
    std::vector<TG2TestSubband> subbands;
    subbands.push_back(std::move(lowLow));
    // With two levels, entries 1 to 3 are the coarser level's details and 4 to 6 the finer one's.
    for (auto it = details.rbegin(); it != details.rend(); ++it) {
        subbands.push_back(std::move(*it));
    }
    return subbands;
}

float zvTestTG2Dequantise(int32_t q, float step, float gain) {
    const float s = step * (1.0f / gain);
    if (q == 0 || s == 0.0f) {
        return 0.0f;
    }
    // For q 3, step 0.5 and gain 2, s is 0.25 and the result 2.56 * 0.25 + 0.125 = 0.765.
    return q > 0 ? (static_cast<float>(q) - 0.44f) * s + s / 2
                 : (static_cast<float>(q) + 0.44f) * s - s / 2;
}

void zvTestTG2Quantise(std::vector<TG2TestSubband>& subbands, float step) {
    for (auto& band : subbands) {
        // The step must not be zero, as s divides the coefficients below. The coefficients stay as
        // they are, so a band can be quantised again with another step.
        const double s = static_cast<double>(step) / band.gain;
        band.quantised.resize(band.coefficients.size());
        for (size_t i = 0; i < band.coefficients.size(); ++i) {
            const double v = band.coefficients[i] / s;
            // Dequantised values are q + 0.06 and q - 0.06 in step units.
            int32_t q = 0;
            if (v > 0.53) {
                // The 0.06 that dequantising adds is taken off before rounding: 2.55 becomes 2.49
                // and gives 2, where plain rounding would give 3.
                q = static_cast<int32_t>(std::lround(v - 0.06));
            } else if (v < -0.53) {
                q = static_cast<int32_t>(std::lround(v + 0.06));
            }
            band.quantised[i] = q;
        }
    }
}

} // namespace Zenvarlabs
