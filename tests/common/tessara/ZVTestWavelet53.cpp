#include "common/tessara/ZVTestWavelet53.h"

#include <algorithm>
#include <utility>

namespace Zenvarlabs {

int32_t zvTestRoundHalfEven(int64_t v, int32_t d) {
    int64_t q = v / d;
    int64_t r = v % d;
    if (r < 0) { // floor division
        q -= 1;
        r += d;
    }
    if (2 * r > d || (2 * r == d && (q & 1) != 0)) {
        q += 1;
    }
    return static_cast<int32_t>(q);
}

void zvTestForward53Line(const int32_t* line, std::ptrdiff_t stride, int32_t count, int32_t* low,
                         int32_t* high) {
    const int32_t lowCount = (count + 1) / 2;
    const int32_t highCount = count / 2;
    auto x = [&](int32_t i) { return line[i * stride]; };
    if (highCount == 0) {
        if (count == 1) {
            low[0] = x(0);
        }
        return;
    }
    // Predict: odd samples minus the mean of their even neighbours; the even
    // sample after the end is the one before the last odd sample.
    for (int32_t i = 0; i < highCount; ++i) {
        const int32_t right = 2 * i + 2 < count ? x(2 * i + 2) : x(2 * i);
        high[i] = x(2 * i + 1) - zvTestRoundHalfEven(int64_t{x(2 * i)} + right, 2);
    }
    // Update: even samples plus a quarter of their odd neighbours; the odd
    // sample before the start is the first, the one after the end the last.
    for (int32_t i = 0; i < lowCount; ++i) {
        const int32_t left = high[std::max(i - 1, 0)];
        const int32_t right = high[std::min(i, highCount - 1)];
        low[i] = x(2 * i) + zvTestRoundHalfEven(int64_t{left} + right, 4);
    }
}

ZVTestSubbands53 zvTestForward53Level(std::vector<int32_t> plane, int32_t width, int32_t height) {
    const int32_t cw = (width + 1) / 2;
    const int32_t fw = width / 2;
    const int32_t ch = (height + 1) / 2;
    const int32_t fh = height / 2;
    // Horizontal, in place: each row becomes [low | high].
    std::vector<int32_t> line(width);
    for (int32_t y = 0; y < height; ++y) {
        int32_t* row = plane.data() + static_cast<size_t>(y) * width;
        std::copy_n(row, width, line.data());
        zvTestForward53Line(line.data(), 1, width, row, row + cw);
    }
    auto rowAt = [&](int32_t y) { return plane.data() + static_cast<size_t>(y) * width; };
    ZVTestSubbands53 bands;
    bands.low.resize(static_cast<size_t>(cw) * ch);
    bands.highHorizontal.resize(static_cast<size_t>(fw) * ch);
    bands.highVertical.resize(static_cast<size_t>(cw) * fh);
    bands.highBoth.resize(static_cast<size_t>(fw) * fh);
    // Vertical, a whole row of columns at a time (the same lifting as
    // zvTestForward53Line down every column). Predict: odd rows into the
    // vertically-high bands; the even row below the last mirrors the one
    // above it.
    for (int32_t i = 0; i < fh; ++i) {
        const int32_t* above = rowAt(2 * i);
        const int32_t* odd = rowAt(2 * i + 1);
        const int32_t* below = 2 * i + 2 < height ? rowAt(2 * i + 2) : above;
        int32_t* lowOut = bands.highVertical.data() + static_cast<size_t>(i) * cw;
        int32_t* highOut = bands.highBoth.data() + static_cast<size_t>(i) * fw;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t v = odd[x] - zvTestRoundHalfEven(int64_t{above[x]} + below[x], 2);
            if (x < cw) {
                lowOut[x] = v;
            } else {
                highOut[x - cw] = v;
            }
        }
    }
    // Update: even rows plus a quarter of the high rows around them, the
    // first and last high rows mirrored; a single row passes unchanged.
    for (int32_t i = 0; i < ch; ++i) {
        const int32_t* even = rowAt(2 * i);
        int32_t* lowOut = bands.low.data() + static_cast<size_t>(i) * cw;
        int32_t* highOut = bands.highHorizontal.data() + static_cast<size_t>(i) * fw;
        const int32_t up = std::max(i - 1, 0);
        const int32_t down = std::min(i, fh - 1);
        for (int32_t x = 0; x < width; ++x) {
            int32_t v = even[x];
            if (fh > 0) {
                const bool lowColumn = x < cw;
                const std::vector<int32_t>& high = lowColumn ? bands.highVertical : bands.highBoth;
                const size_t stride = lowColumn ? cw : fw;
                const size_t column = lowColumn ? x : x - cw;
                v += zvTestRoundHalfEven(
                    int64_t{high[up * stride + column]} + high[down * stride + column], 4);
            }
            if (x < cw) {
                lowOut[x] = v;
            } else {
                highOut[x - cw] = v;
            }
        }
    }
    return bands;
}

namespace {

// The small refinement a level stores of its low-pass band.
int32_t refinementOf(int32_t low) {
    return ((low >> 1) & 3) - 1;
}

} // namespace

ZVTestPyramid53 zvTestForward53Pyramid(std::vector<std::vector<int32_t>> planes, int32_t width,
                                       int32_t height, uint8_t levels, bool refinement,
                                       bool keepLowBands) {
    ZVTestPyramid53 pyramid;
    if (keepLowBands) {
        pyramid.lowBands.resize(levels + 1u);
        pyramid.lowBands[0] = {width, height, planes};
    }
    pyramid.subbands.resize(4u * levels + 1u);
    int32_t w = width;
    int32_t h = height;
    for (int k = levels; k >= 1; --k) {
        const int32_t cw = (w + 1) / 2;
        const int32_t ch = (h + 1) / 2;
        ZVTestCoefficientPlanes& stored = pyramid.subbands[4 * k - 3];
        ZVTestCoefficientPlanes& highHorizontal = pyramid.subbands[4 * k - 2];
        ZVTestCoefficientPlanes& highVertical = pyramid.subbands[4 * k - 1];
        ZVTestCoefficientPlanes& highBoth = pyramid.subbands[4 * k];
        stored = {cw, ch, {}};
        highHorizontal = {w / 2, ch, {}};
        highVertical = {cw, h / 2, {}};
        highBoth = {w / 2, h / 2, {}};
        std::vector<std::vector<int32_t>> lows;
        for (std::vector<int32_t>& plane : planes) {
            ZVTestSubbands53 split = zvTestForward53Level(std::move(plane), w, h);
            std::vector<int32_t> refinementBand(split.low.size(), 0);
            if (refinement) {
                std::transform(split.low.begin(), split.low.end(), refinementBand.begin(),
                               refinementOf);
            }
            if (keepLowBands) {
                lows.push_back(split.low);
            }
            for (size_t i = 0; i < refinementBand.size(); ++i) {
                split.low[i] -= refinementBand[i];
            }
            plane = std::move(split.low);
            stored.planes.push_back(std::move(refinementBand));
            highHorizontal.planes.push_back(std::move(split.highHorizontal));
            highVertical.planes.push_back(std::move(split.highVertical));
            highBoth.planes.push_back(std::move(split.highBoth));
        }
        if (keepLowBands) {
            pyramid.lowBands[levels - k + 1] = {cw, ch, std::move(lows)};
        }
        w = cw;
        h = ch;
    }
    pyramid.subbands[0] = {w, h, std::move(planes)};
    return pyramid;
}

} // namespace Zenvarlabs
