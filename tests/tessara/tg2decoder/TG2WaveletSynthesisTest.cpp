/*
 * Checks inverse wavelet synthesis by comparing windows of a line with a plain reference that
 * rebuilds the whole line. The reference interleaves low and high coefficients and runs four
 * lifting steps with mirrored indices, while a second helper cuts out just the coefficients a
 * window needs. The window tests hand those cut-outs, together with the full band lengths, to the
 * line and column synthesizers and compare the output with the reference at the same positions.
 * Other tests use closed-form gains, very short lines and a round trip through a forward
 * transform. Random inputs come from fixed seeds, so a failure can be repeated.
 */
#include "tessara/tg2decoder/TG2WaveletSynthesis.h"
#include "common/tessara/ZVTestTG2Forward97.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Whole-line synthesis straight from the lifting steps, mirroring indices at
// every step: the reference the windowed form must reproduce.
std::vector<float> synthesizeWholeLine(const std::vector<float>& low,
                                       const std::vector<float>& high) {
    // Low samples go to even positions and high samples to odd ones, so low must be as long as
    // high or one longer: a line of 5 takes 3 low and 2 high.
    const int n = static_cast<int>(low.size() + high.size());
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        x[static_cast<size_t>(i)] =
            (i % 2 == 0) ? low[static_cast<size_t>(i / 2)] : high[static_cast<size_t>(i / 2)];
    }
    // Mirroring needs at least two samples. With n = 1, index -1 becomes 1, then 2 * 0 - 1 = -1
    // again, and the loop in `at` would not end.
    if (n == 1) {
        return x;
    }
    const auto at = [&](int i) {
        // The end sample itself is not repeated: for n = 5, index -1 reads sample 1 and index 5
        // reads sample 3. Both reflections keep the index's parity, which the in-place steps below
        // rely on.
        while (i < 0 || i >= n) {
            i = i < 0 ? -i : 2 * (n - 1) - i;
        }
        return x[static_cast<size_t>(i)];
    };
    // A pass writes one parity and reads neighbours of the other, so it can work in place and the
    // order of i does not affect the result.
    const auto step = [&](int parity, float factor) {
        for (int i = parity; i < n; i += 2) {
            x[static_cast<size_t>(i)] =
                x[static_cast<size_t>(i)] + factor * (at(i - 1) + at(i + 1));
        }
    };
    // The order is fixed because each step reads what the one before it wrote. Chained together,
    // an even output depends on inputs up to three positions away and an odd output on inputs up
    // to four away.
    step(0, -kTG2Delta);
    step(1, -kTG2Gamma);
    step(0, kTG2Beta);
    step(1, kTG2Alpha);
    return x;
}

// The coefficients a child stores for the window first .. last, spread
// `stride` apart in a buffer of exactly that size (so a read outside them is
// caught by the address sanitizer).
std::vector<float> storedWindow(const std::vector<float>& all, int first, int last, bool high,
                                int stride) {
    const int length = static_cast<int>(all.size());
    // A line of one sample has no high band; clipping to length - 1 = -1 below would leave no
    // range to store.
    if (length == 0) {
        return {};
    }
    // An odd output reaches low samples three positions away and high samples four away. Low k
    // sits at 2k, so 2k >= first - 3; high k sits at 2k + 1, so 2k + 1 >= first - 4. Dividing by
    // 2.0 keeps the half that ceil must round up.
    const int rawFirst = high ? static_cast<int>(std::ceil((first - 5) / 2.0))
                              : static_cast<int>(std::ceil((first - 3) / 2.0));
    // Both bands share this upper bound, and the range is widened to at least five coefficients
    // before clipping. For first = last = 10, low runs 4..6 and is widened to 4..8, while high
    // runs 3..6 and becomes 3..7.
    const int rawLast = std::max(static_cast<int>(std::floor((last + 3) / 2.0)), rawFirst + 4);
    // Clipping comes after the widening, so fewer than five may remain near an end: for first =
    // last = 0 the low range -1..3 is stored as 0..3.
    const int from = std::max(rawFirst, 0);
    const int to = std::min(rawLast, length - 1);
    // The buffer ends right at the last coefficient, with no gap after it. The gaps between
    // coefficients hold -999, outside the range of the test values, so reading with a wrong stride
    // spoils the result.
    std::vector<float> stored(static_cast<size_t>((to - from) * stride + 1), -999.0f);
    for (int k = from; k <= to; ++k) {
        stored[static_cast<size_t>((k - from) * stride)] = all[static_cast<size_t>(k)];
    }
    return stored;
}

TEST(TG2WaveletSynthesisTest, EveryWindowEqualsTheWholeLine) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-200.0f, 200.0f);
    // A stride other than 1 shows that the synthesizer steps through its input by the stride it is
    // given.
    constexpr int kStride = 3;
    for (int n = 1; n <= 40; ++n) {
        std::vector<float> low(static_cast<size_t>((n + 1) / 2));
        std::vector<float> high(static_cast<size_t>(n / 2));
        for (float& v : low) {
            v = value(random);
        }
        for (float& v : high) {
            v = value(random);
        }
        const std::vector<float> whole = synthesizeWholeLine(low, high);
        // One synthesizer serves all windows of a line, so anything wrongly carried over from an
        // earlier call would show up as a mismatch.
        TG2LineSynthesizer synthesizer;
        for (int first = 0; first < n; ++first) {
            for (int last = first; last < n; ++last) {
                const std::vector<float> storedLow = storedWindow(low, first, last, false, kStride);
                const std::vector<float> storedHigh =
                    storedWindow(high, first, last, true, kStride);
                std::vector<float> out(static_cast<size_t>(last - first + 1));
                // The two lengths are those of the whole bands, not of the stored parts; the
                // cut-out's position and the mirroring both depend on them.
                synthesizer.synthesize(out.data(), 1, first, last, storedLow.data(),
                                       storedHigh.empty() ? nullptr : storedHigh.data(), kStride,
                                       static_cast<int32_t>(low.size()),
                                       static_cast<int32_t>(high.size()));
                for (int i = first; i <= last; ++i) {
                    ASSERT_FLOAT_EQ(out[static_cast<size_t>(i - first)],
                                    whole[static_cast<size_t>(i)])
                        << "length " << n << " window " << first << ".." << last << " at " << i;
                }
            }
        }
    }
}

TEST(TG2WaveletSynthesisTest, ConstantLowBandWithoutDetailKeepsTheLiftingGain) {
    const float c = 100.0f;
    const std::vector<float> low(10, c);
    const std::vector<float> high(10, 0.0f);
    std::vector<float> out(20);
    tg2SynthesizeLine(out.data(), 0, 19, low.data(), high.data(), 1, 10, 10);
    // With no detail the first step changes nothing and the second makes odd samples -2 * gamma *
    // c. The third then gives even samples c + 2 * beta * (-2 * gamma * c), and the fourth adds 2
    // * alpha times that to the odd ones. Mirroring keeps this true at the ends.
    const float even = c * (1.0f - 4.0f * kTG2Beta * kTG2Gamma);
    const float odd = c * 2.0f * (kTG2Alpha - kTG2Gamma - 4.0f * kTG2Alpha * kTG2Beta * kTG2Gamma);
    for (int i = 0; i < 20; ++i) {
        EXPECT_NEAR(out[static_cast<size_t>(i)], i % 2 == 0 ? even : odd, 1e-3f) << i;
        // The formulas above use the same constants as the synthesis, so this literal is what
        // catches a changed constant.
        EXPECT_NEAR(out[static_cast<size_t>(i)], 81.2893f, 1e-3f) << i;
    }
}

// A single sample has no neighbours: its symmetric extension would be
// degenerate, and the sample must come back unchanged.
TEST(TG2WaveletSynthesisTest, SingleSampleLineIsIdentity) {
    const float low = 42.5f;
    float out = 0.0f;
    tg2SynthesizeLine(&out, 0, 0, &low, nullptr, 1, 1, 0);
    EXPECT_EQ(out, 42.5f);
}

TEST(TG2WaveletSynthesisTest, ShortLinesReflectWithinTheLine) {
    // Length 3: two low samples and one high; output checked against the
    // reference, inputs held in exact-size buffers.
    const std::vector<float> low = {10.0f, -4.0f};
    const std::vector<float> high = {3.0f};
    // The interleaved line is 10, 3, -4. Indices -1 and 3 both mirror to 1, so the first step adds
    // -6 * kTG2Delta to each even sample.
    const std::vector<float> whole = synthesizeWholeLine(low, high);
    std::vector<float> out(3);
    tg2SynthesizeLine(out.data(), 0, 2, low.data(), high.data(), 1, 2, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(out[static_cast<size_t>(i)], whole[static_cast<size_t>(i)]);
    }
}

TEST(TG2WaveletSynthesisTest, AnalysisThenSynthesisRestoresTheLine) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(0.0f, 255.0f);
    for (int n : {1, 2, 3, 5, 8, 13, 64, 101}) {
        std::vector<float> line(static_cast<size_t>(n));
        for (float& v : line) {
            v = value(random);
        }
        std::vector<float> analysed = line;
        zvTestTG2AnalyseLine(analysed);
        std::vector<float> low, high;
        // The forward transform works in place and leaves the bands interleaved, so they are split
        // by parity before synthesis.
        for (int i = 0; i < n; ++i) {
            (i % 2 == 0 ? low : high).push_back(analysed[static_cast<size_t>(i)]);
        }
        std::vector<float> out(static_cast<size_t>(n));
        tg2SynthesizeLine(out.data(), 0, n - 1, low.data(), high.empty() ? nullptr : high.data(), 1,
                          static_cast<int32_t>(low.size()), static_cast<int32_t>(high.size()));
        for (int i = 0; i < n; ++i) {
            // The tolerance absorbs float rounding from the forward and inverse steps.
            EXPECT_NEAR(out[static_cast<size_t>(i)], line[static_cast<size_t>(i)], 1e-3f)
                << "length " << n << " at " << i;
        }
    }
}

// Both fast forms against the whole-line reference, to the bit: the line
// form (parities split) over every window of lines up to 40 long, and the
// column form over the same windows for 1 to 133 columns at once (more than
// one batch), each column with its own values. Every buffer is exactly the
// size the children store, so a read outside them is caught.
TEST(TG2WaveletSynthesisTest, FastFormsEqualTheReferenceBitForBit) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> value(-300.0f, 300.0f);
    // Stricter than ==, since 0.0f and -0.0f also count as different. The fast forms must
    // therefore round exactly as the reference does.
    const auto sameBits = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    TG2LineSynthesizer lines;
    TG2ColumnSynthesizer columns;
    for (int n = 1; n <= 40; ++n) {
        const int lowLength = (n + 1) / 2;
        const int highLength = n / 2;
        // The last count is five columns past a full batch, so a short remainder batch is covered
        // too.
        for (int columnCount : {1, 3, 8, TG2ColumnSynthesizer::kBatchColumns + 5}) {
            // Column c of the children, and its reference line.
            std::vector<std::vector<float>> low(static_cast<size_t>(columnCount));
            std::vector<std::vector<float>> high(static_cast<size_t>(columnCount));
            std::vector<std::vector<float>> whole(static_cast<size_t>(columnCount));
            for (int c = 0; c < columnCount; ++c) {
                for (int k = 0; k < lowLength; ++k) {
                    low[static_cast<size_t>(c)].push_back(value(random));
                }
                for (int k = 0; k < highLength; ++k) {
                    high[static_cast<size_t>(c)].push_back(value(random));
                }
                whole[static_cast<size_t>(c)] =
                    synthesizeWholeLine(low[static_cast<size_t>(c)], high[static_cast<size_t>(c)]);
            }
            // Narrow column counts try every window, the widest a sample.
            const int windowStep = columnCount > 8 ? 3 : 1;
            // With a step of 3, the line's last sample is reached only when n - 1 is a multiple of
            // 3: length 10 gets windows ending at 9, its end, while length 11 also stops at 9.
            for (int first = 0; first < n; first += windowStep) {
                for (int last = first; last < n; last += windowStep) {
                    // The children's stored rows, `columnCount` samples each.
                    std::vector<float> storedLow;
                    std::vector<float> storedHigh;
                    for (int c = 0; c < columnCount; ++c) {
                        const auto l =
                            storedWindow(low[static_cast<size_t>(c)], first, last, false, 1);
                        const auto h =
                            storedWindow(high[static_cast<size_t>(c)], first, last, true, 1);
                        // Line form, column c alone.
                        std::vector<float> out(static_cast<size_t>(last - first + 1));
                        lines.synthesize(out.data(), 1, first, last, l.data(),
                                         h.empty() ? nullptr : h.data(), 1, lowLength, highLength);
                        for (int i = first; i <= last; ++i) {
                            ASSERT_TRUE(
                                sameBits(out[static_cast<size_t>(i - first)],
                                         whole[static_cast<size_t>(c)][static_cast<size_t>(i)]))
                                << "line form, length " << n << " window " << first << ".." << last
                                << " at " << i;
                        }
                        // The stored range depends on the band length and the window, not on the
                        // values, so column 0 gives the row count for all columns. On a line of
                        // one sample h is empty and storedHigh stays empty.
                        if (c == 0) {
                            storedLow.resize(l.size() * static_cast<size_t>(columnCount));
                            storedHigh.resize(h.size() * static_cast<size_t>(columnCount));
                        }
                        for (size_t k = 0; k < l.size(); ++k) {
                            // Transposes the column into rows: coefficient k of column c lands at
                            // k * columnCount + c, so with 3 columns, k = 2 and c = 1 give index
                            // 7.
                            storedLow[k * static_cast<size_t>(columnCount) +
                                      static_cast<size_t>(c)] = l[k];
                        }
                        for (size_t k = 0; k < h.size(); ++k) {
                            storedHigh[k * static_cast<size_t>(columnCount) +
                                       static_cast<size_t>(c)] = h[k];
                        }
                    }
                    std::vector<float> out(static_cast<size_t>(last - first + 1) *
                                           static_cast<size_t>(columnCount));
                    // Rows are packed without gaps, so columnCount is the output stride and the
                    // input stride as well as the number of columns.
                    columns.synthesize(out.data(), columnCount, first, last, storedLow.data(),
                                       storedHigh.empty() ? nullptr : storedHigh.data(),
                                       columnCount, lowLength, highLength, columnCount);
                    for (int i = first; i <= last; ++i) {
                        for (int c = 0; c < columnCount; ++c) {
                            ASSERT_TRUE(
                                sameBits(out[static_cast<size_t>(i - first) *
                                                 static_cast<size_t>(columnCount) +
                                             static_cast<size_t>(c)],
                                         whole[static_cast<size_t>(c)][static_cast<size_t>(i)]))
                                << "column form, " << columnCount << " columns, length " << n
                                << " window " << first << ".." << last << " at " << i << " column "
                                << c;
                        }
                    }
                }
            }
        }
    }
}

} // namespace
