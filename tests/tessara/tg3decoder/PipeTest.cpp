#include "common/tessara/ZVTestWavelet53.h"
#include "tessara/tg3decoder/TG3Lifting53.h"
#include "tessara/tg3decoder/TG3Pipe.h"
#include "tessara/tg3decoder/TG3SubbandRowSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

using namespace Zenvarlabs;

namespace {

// Subband rows out of a forward pyramid. Each row is handed out from a
// scratch row of its subband that the next request for the subband
// overwrites, so a transform that keeps a pointer longer than allowed reads
// wrong values. Checks that every subband is always asked for the same
// columns and answers requests beyond the subband count without touching
// the pointers.
class PyramidSource final : public TG3SubbandRowSource {
public:
    explicit PyramidSource(const ZVTestPyramid53& pyramid) : pyramid_(pyramid) {}

    int32_t getSubbandRow(const int32_t** bandRows, uint32_t subband, uint32_t row,
                          uint32_t firstColumn, uint32_t lastColumn) override {
        ++calls_;
        if (subband >= pyramid_.subbands.size()) {
            return 0;
        }
        if (failAfter_ >= 0 && calls_ > failAfter_) {
            return 2011;
        }
        const ZVTestCoefficientPlanes& band = pyramid_.subbands[subband];
        if (lastColumn >= static_cast<uint32_t>(band.width) ||
            row >= static_cast<uint32_t>(band.height) || firstColumn > lastColumn) {
            ADD_FAILURE() << "subband " << subband << " row " << row << " columns " << firstColumn
                          << ".." << lastColumn << " outside " << band.width << " x "
                          << band.height;
            return 2009;
        }
        const auto range = std::make_pair(firstColumn, lastColumn);
        auto [it, inserted] = columns_.emplace(subband, range);
        if (!inserted && it->second != range) {
            ADD_FAILURE() << "subband " << subband << " asked for other columns";
        }
        std::vector<std::vector<int32_t>>& scratch = scratch_[subband];
        scratch.resize(band.planes.size());
        const uint32_t count = lastColumn - firstColumn + 1;
        for (size_t b = 0; b < band.planes.size(); ++b) {
            // Spoil what the previous request handed out before refilling.
            std::fill(scratch[b].begin(), scratch[b].end(), 0x5A5A5A5);
            scratch[b].resize(count);
            std::copy_n(band.planes[b].data() + static_cast<size_t>(row) * band.width + firstColumn,
                        count, scratch[b].data());
            bandRows[b] = scratch[b].data();
        }
        return 0;
    }

    int calls() const { return calls_; }
    void failAfter(int calls) { failAfter_ = calls; }

private:
    const ZVTestPyramid53& pyramid_;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> columns_;
    std::map<uint32_t, std::vector<std::vector<int32_t>>> scratch_;
    int calls_ = 0;
    int failAfter_ = -1;
};

std::vector<std::vector<int32_t>> randomPlanes(int32_t width, int32_t height, uint16_t bands,
                                               int32_t maxSample, std::mt19937& random) {
    std::vector<std::vector<int32_t>> planes(bands);
    for (std::vector<int32_t>& plane : planes) {
        plane.resize(static_cast<size_t>(width) * height);
        for (int32_t& v : plane) {
            v = static_cast<int32_t>(random() % (static_cast<uint32_t>(maxSample) + 1));
        }
    }
    return planes;
}

// Size of a side at a decode level.
int32_t sideAtLevel(int32_t side, int level) {
    return level >= 0 ? ((side - 1) >> level) + 1 : side << -level;
}

// Plain whole-image inverse of one line: the interleaved sequence mirrored
// by reflection at both ends.
void inverseLine(std::vector<int32_t>& x) {
    const int32_t m = static_cast<int32_t>(x.size());
    if (m < 2) {
        return;
    }
    auto at = [&](int32_t i) {
        if (i < 0) {
            i = -i;
        }
        if (i >= m) {
            i = 2 * (m - 1) - i;
        }
        return int64_t{x[i]};
    };
    for (int32_t i = 0; i < m; i += 2) {
        x[i] -= zvTestRoundHalfEven(at(i - 1) + at(i + 1), 4);
    }
    for (int32_t i = 1; i < m; i += 2) {
        x[i] += zvTestRoundHalfEven(at(i - 1) + at(i + 1), 2);
    }
}

// The whole image at a decode level (negative: magnified with zero details)
// from the subbands of an image of L levels, one level at a time.
ZVTestCoefficientPlanes referenceInverse(const ZVTestPyramid53& pyramid, int levels, int32_t width,
                                         int32_t height, int decodeLevel) {
    const uint16_t bands = static_cast<uint16_t>(pyramid.subbands[0].planes.size());
    ZVTestCoefficientPlanes current = pyramid.subbands[0];
    const int synthesis = levels - decodeLevel;
    auto subbandOrZero = [&](int index, int32_t w, int32_t h, uint16_t b) {
        if (index < static_cast<int>(pyramid.subbands.size())) {
            return pyramid.subbands[index].planes[b];
        }
        return std::vector<int32_t>(static_cast<size_t>(w) * h, 0);
    };
    for (int k = 1; k <= synthesis; ++k) {
        const int32_t w = sideAtLevel(width, levels - k);
        const int32_t h = sideAtLevel(height, levels - k);
        const int32_t cw = (w + 1) / 2, fw = w / 2, ch = (h + 1) / 2, fh = h / 2;
        ZVTestCoefficientPlanes next{w, h, {}};
        for (uint16_t b = 0; b < bands; ++b) {
            std::vector<int32_t> low = current.planes[b];
            const std::vector<int32_t> refinement = subbandOrZero(4 * k - 3, cw, ch, b);
            for (size_t i = 0; i < low.size(); ++i) {
                low[i] += refinement[i];
            }
            const std::vector<int32_t> hl = subbandOrZero(4 * k - 2, fw, ch, b);
            const std::vector<int32_t> lh = subbandOrZero(4 * k - 1, cw, fh, b);
            const std::vector<int32_t> hh = subbandOrZero(4 * k, fw, fh, b);
            // Interleave: even rows and columns low-pass.
            std::vector<int32_t> image(static_cast<size_t>(w) * h);
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    const int32_t sy = y / 2, sx = x / 2;
                    int32_t v;
                    if (y % 2 == 0) {
                        v = x % 2 == 0 ? low[sy * cw + sx] : hl[sy * fw + sx];
                    } else {
                        v = x % 2 == 0 ? lh[sy * cw + sx] : hh[sy * fw + sx];
                    }
                    image[static_cast<size_t>(y) * w + x] = v;
                }
            }
            std::vector<int32_t> line;
            for (int32_t x = 0; x < w; ++x) { // vertical first
                line.resize(h);
                for (int32_t y = 0; y < h; ++y) {
                    line[y] = image[static_cast<size_t>(y) * w + x];
                }
                inverseLine(line);
                for (int32_t y = 0; y < h; ++y) {
                    image[static_cast<size_t>(y) * w + x] = line[y];
                }
            }
            for (int32_t y = 0; y < h; ++y) {
                line.assign(image.begin() + static_cast<size_t>(y) * w,
                            image.begin() + static_cast<size_t>(y + 1) * w);
                inverseLine(line);
                std::copy(line.begin(), line.end(), image.begin() + static_cast<size_t>(y) * w);
            }
            next.planes.push_back(std::move(image));
        }
        current = std::move(next);
    }
    if (decodeLevel > 0 && 4 * synthesis + 1 < static_cast<int>(pyramid.subbands.size())) {
        const ZVTestCoefficientPlanes& refinement = pyramid.subbands[4 * synthesis + 1];
        for (uint16_t b = 0; b < bands; ++b) {
            for (size_t i = 0; i < current.planes[b].size(); ++i) {
                current.planes[b][i] += refinement.planes[b][i];
            }
        }
    }
    return current;
}

// Rows of a rectangle through a Pipe, asked for in chunks of the given
// heights (cycled), into band planes of the rectangle's width.
struct Decoded {
    int32_t status = 0;
    std::vector<std::vector<int32_t>> planes;
    size_t workingBytes = 0;
};

Decoded decodeRect(const ZVTestPyramid53& pyramid, int levels, int32_t width, int32_t height,
                   int decodeLevel, const ZVIPixelRect& rect, const std::vector<int32_t>& chunks,
                   PyramidSource* sourceIn = nullptr) {
    Decoded out;
    const uint16_t bands = static_cast<uint16_t>(pyramid.subbands[0].planes.size());
    const int32_t levelWidth = sideAtLevel(width, decodeLevel);
    const int32_t levelHeight = sideAtLevel(height, decodeLevel);
    std::unique_ptr<Pipe> pipe;
    const int synthesis = levels - decodeLevel;
    out.status = synthesis == 0
                     ? Pipe::createBase(levelHeight, levelWidth, static_cast<int8_t>(decodeLevel),
                                        bands, &pipe)
                     : Pipe::create(static_cast<uint8_t>(synthesis), levelHeight, levelWidth, bands,
                                    rect, static_cast<int8_t>(decodeLevel), &pipe);
    if (out.status != 0) {
        return out;
    }
    PyramidSource ownSource(pyramid);
    PyramidSource& source = sourceIn ? *sourceIn : ownSource;
    const int32_t columns = rect.lastCol - rect.firstCol + 1;
    const size_t stride = static_cast<size_t>(columns) + 3; // wider than the rows
    const int32_t rows = rect.lastRow - rect.firstRow + 1;
    std::vector<std::vector<int32_t>> buffers(bands, std::vector<int32_t>(stride * rows, -7));
    std::vector<int32_t*> pointers(bands);
    size_t chunk = 0;
    for (int32_t y = rect.firstRow; y <= rect.lastRow;) {
        const int32_t last = std::min(rect.lastRow, y + chunks[chunk++ % chunks.size()] - 1);
        for (uint16_t b = 0; b < bands; ++b) {
            pointers[b] = buffers[b].data() + (y - rect.firstRow) * stride;
        }
        out.status =
            pipe->getRows(y, last, rect.firstCol, rect.lastCol, pointers.data(), stride, source);
        if (out.status != 0) {
            return out;
        }
        y = last + 1;
    }
    out.workingBytes = pipe->getWorkingBytes();
    for (uint16_t b = 0; b < bands; ++b) {
        std::vector<int32_t> plane;
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t* row = buffers[b].data() + r * stride;
            plane.insert(plane.end(), row, row + columns);
            EXPECT_EQ(row[columns], -7) << "wrote beyond the row";
        }
        out.planes.push_back(std::move(plane));
    }
    return out;
}

std::vector<int32_t> crop(const ZVTestCoefficientPlanes& whole, uint16_t band,
                          const ZVIPixelRect& rect) {
    std::vector<int32_t> out;
    for (int32_t y = rect.firstRow; y <= rect.lastRow; ++y) {
        const int32_t* row = whole.planes[band].data() + static_cast<size_t>(y) * whole.width;
        out.insert(out.end(), row + rect.firstCol, row + rect.lastCol + 1);
    }
    return out;
}

ZVIPixelRect randomRect(int32_t w, int32_t h, std::mt19937& random) {
    int32_t x0 = random() % w, x1 = random() % w, y0 = random() % h, y1 = random() % h;
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

struct ImageCase {
    int32_t width;
    int32_t height;
    int levels;
    uint16_t bands;
    int32_t maxSample;
    bool refinement;
};

// Sides of 1 and 2 at the finest and at coarser levels, odd and even sizes
// at every level, levels 0 to 6, 8 and 16 bit ranges, with and without
// refinement bands.
const ImageCase kImageCases[] = {
    {1, 1, 0, 1, 255, false},    {1, 1, 3, 1, 255, true},        {2, 2, 1, 1, 255, false},
    {1, 9, 2, 2, 255, true},     {9, 1, 2, 1, 65535, false},     {2, 7, 3, 1, 255, true},
    {5, 3, 1, 3, 255, false},    {13, 11, 2, 1, 65535, true},    {32, 32, 5, 1, 255, false},
    {37, 29, 6, 3, 65535, true}, {64, 3, 4, 1, 255, true},       {3, 70, 6, 2, 255, false},
    {100, 66, 3, 4, 255, true},  {127, 129, 6, 1, 65535, false},
};

} // namespace

// A whole decode at every level from 0 to L gives back the image and the
// forward transform's low-pass bands exactly, each level's refinement band
// included.
TEST(PipeTest, WholeDecodesReturnTheSourceAndItsLowBands) {
    std::mt19937 random(5);
    for (const ImageCase& c : kImageCases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " x " << c.height << " L" << c.levels << " bands " << c.bands);
        const ZVTestPyramid53 pyramid = zvTestForward53Pyramid(
            randomPlanes(c.width, c.height, c.bands, c.maxSample, random), c.width, c.height,
            static_cast<uint8_t>(c.levels), c.refinement, true);
        for (int level = 0; level <= c.levels; ++level) {
            const ZVTestCoefficientPlanes& expected = pyramid.lowBands[level];
            ASSERT_EQ(expected.width, sideAtLevel(c.width, level));
            const ZVIPixelRect whole{0, 0, expected.width - 1, expected.height - 1};
            const Decoded decoded =
                decodeRect(pyramid, c.levels, c.width, c.height, level, whole, {1, 2, 5});
            ASSERT_EQ(decoded.status, 0) << "level " << level;
            for (uint16_t b = 0; b < c.bands; ++b) {
                EXPECT_EQ(decoded.planes[b], expected.planes[b])
                    << "level " << level << " band " << b;
            }
        }
    }
}

// Any rectangle at levels -2 .. L equals the same rectangle of a plain
// whole-image inverse: inside the image it uses real neighbours, at the
// edges it mirrors; above full resolution the details are zero.
TEST(PipeTest, RectanglesEqualTheWholeImageInverse) {
    std::mt19937 random(17);
    for (const ImageCase& c : kImageCases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " L" << c.levels);
        const ZVTestPyramid53 pyramid = zvTestForward53Pyramid(
            randomPlanes(c.width, c.height, c.bands, c.maxSample, random), c.width, c.height,
            static_cast<uint8_t>(c.levels), c.refinement, false);
        for (int level = -2; level <= c.levels; ++level) {
            const ZVTestCoefficientPlanes whole =
                referenceInverse(pyramid, c.levels, c.width, c.height, level);
            for (int trial = 0; trial < 6; ++trial) {
                const ZVIPixelRect rect = randomRect(whole.width, whole.height, random);
                SCOPED_TRACE(testing::Message()
                             << "level " << level << " rect " << rect.firstCol << ","
                             << rect.firstRow << " .. " << rect.lastCol << "," << rect.lastRow);
                const std::vector<int32_t> chunks{1 + static_cast<int32_t>(random() % 4), 3};
                const Decoded decoded =
                    decodeRect(pyramid, c.levels, c.width, c.height, level, rect, chunks);
                ASSERT_EQ(decoded.status, 0);
                for (uint16_t b = 0; b < c.bands; ++b) {
                    ASSERT_EQ(decoded.planes[b], crop(whole, b, rect)) << "band " << b;
                }
            }
        }
    }
}

// The wavelet magnifies by itself: a decode above full resolution of a
// constant image is the same constant (checked apart from the reference
// inverse, which builds magnified levels the same way as the transform).
TEST(PipeTest, MagnifiedConstantImageStaysConstant) {
    for (int levels : {0, 2}) {
        std::vector<std::vector<int32_t>> planes{std::vector<int32_t>(7 * 5, 93)};
        const ZVTestPyramid53 pyramid =
            zvTestForward53Pyramid(planes, 7, 5, static_cast<uint8_t>(levels), false, false);
        const ZVIPixelRect rect{0, 0, 27, 19}; // level -2: 28 x 20
        const Decoded decoded = decodeRect(pyramid, levels, 7, 5, -2, rect, {4});
        ASSERT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.planes[0], std::vector<int32_t>(28 * 20, 93)) << levels;
    }
}

// The row memory depends on the rectangle's width and the level count, not
// on the height, and stays within a few rows per level.
TEST(PipeTest, RowMemoryIsBoundedByAFewRowsPerLevel) {
    std::mt19937 random(3);
    const int levels = 4;
    const uint16_t bands = 3;
    size_t previous = 0;
    for (int32_t height : {40, 1000}) {
        const int32_t width = 120;
        const ZVTestPyramid53 pyramid = zvTestForward53Pyramid(
            randomPlanes(width, height, bands, 255, random), width, height, levels, false, false);
        const ZVIPixelRect rect{10, 0, 99, height - 1};
        PyramidSource source(pyramid);
        const Decoded decoded = decodeRect(pyramid, levels, width, height, 0, rect, {7}, &source);
        ASSERT_EQ(decoded.status, 0);
        // Segment j spans about (90 >> j) + 4 columns; allow 10 rows of it per band.
        size_t bound = 0;
        for (int j = 0; j < levels; ++j) {
            bound += size_t{bands} * 10 * ((90 >> j) + 6) * sizeof(int32_t);
        }
        EXPECT_LE(decoded.workingBytes, bound);
        EXPECT_GT(decoded.workingBytes, 0u);
        if (previous != 0) {
            EXPECT_EQ(decoded.workingBytes, previous);
        }
        previous = decoded.workingBytes;
        // Each subband row is fetched once: mirrored rows are copied, not
        // fetched again.
        int subbandRows = 0;
        for (size_t s = 0; s < pyramid.subbands.size(); ++s) {
            subbandRows += pyramid.subbands[s].height;
        }
        EXPECT_EQ(source.calls(), subbandRows);
    }
}

// Sides of 1 and 2 are accepted at every level; the refused arguments and
// out-of-order requests give 2009; a source failure is passed up and ends
// the transform.
TEST(PipeTest, CreateAcceptsShortSidesAndRefusesBadArguments) {
    std::unique_ptr<Pipe> pipe;
    for (int32_t side : {1, 2}) {
        EXPECT_EQ(Pipe::create(3, side, side, 1, {0, 0, side - 1, side - 1}, 0, &pipe), 0);
        EXPECT_EQ(Pipe::createBase(side, side, 2, 1, &pipe), 0);
    }
    struct BadCreate {
        uint8_t levels;
        int32_t height;
        int32_t width;
        uint16_t bands;
        ZVIPixelRect rect;
        int8_t decodeLevel;
    };
    const BadCreate bad[] = {
        {2, 10, 10, 0, {0, 0, 9, 9}, 0},  // no band
        {2, 0, 10, 1, {0, 0, 9, 0}, 0},   // empty level
        {2, 10, 10, 1, {0, 0, 10, 9}, 0}, // right of the level
        {2, 10, 10, 1, {0, 0, 9, 10}, 0}, // below it
        {2, 10, 10, 1, {-1, 0, 9, 9}, 0}, // left of it
        {2, 10, 10, 1, {5, 0, 4, 9}, 0},  // reversed columns
        {2, 10, 10, 1, {0, 5, 9, 4}, 0},  // reversed rows
        {2, 10, 10, 1, {0, 0, 9, 9}, -3}, // more magnification than levels
    };
    for (const BadCreate& b : bad) {
        pipe.reset();
        EXPECT_EQ(Pipe::create(b.levels, b.height, b.width, b.bands, b.rect, b.decodeLevel, &pipe),
                  2009);
        EXPECT_EQ(pipe, nullptr);
    }
    EXPECT_EQ(Pipe::createBase(10, 10, 1, 0, &pipe), 2009);

    std::mt19937 random(1);
    const ZVTestPyramid53 pyramid =
        zvTestForward53Pyramid(randomPlanes(20, 16, 1, 255, random), 20, 16, 2, false, false);
    PyramidSource source(pyramid);
    ASSERT_EQ(Pipe::create(2, 16, 20, 1, {2, 3, 17, 12}, 0, &pipe), 0);
    std::vector<int32_t> buffer(16 * 10);
    int32_t* rows[] = {buffer.data()};
    struct BadRows {
        int32_t y0, y1, x0, x1;
        size_t stride;
    };
    const BadRows badRows[] = {
        {3, 2, 2, 17, 16},  // reversed
        {4, 5, 2, 17, 16},  // not the first row
        {3, 16, 2, 17, 16}, // beyond the level
        {3, 4, 1, 17, 16},  // other columns
        {3, 4, 2, 17, 15},  // stride shorter than a row
    };
    for (const BadRows& b : badRows) {
        EXPECT_EQ(pipe->getRows(b.y0, b.y1, b.x0, b.x1, rows, b.stride, source), 2009);
    }
    ASSERT_EQ(pipe->getRows(3, 5, 2, 17, rows, 16, source), 0);
    EXPECT_EQ(pipe->getRows(5, 6, 2, 17, rows, 16, source), 2009);  // row 5 was delivered
    EXPECT_EQ(pipe->getRows(6, 13, 2, 17, rows, 16, source), 2009); // beyond the rectangle
    ASSERT_EQ(pipe->getRows(6, 7, 2, 17, rows, 16, source), 0);

    source.failAfter(source.calls());
    EXPECT_EQ(pipe->getRows(8, 9, 2, 17, rows, 16, source), 2011);
    source.failAfter(-1);
    EXPECT_EQ(pipe->getRows(8, 9, 2, 17, rows, 16, source), 2009); // not usable any more
}

// Coefficients of a corrupt file can take any 32-bit value: the lifting
// wraps around instead of overflowing (the sanitizer build stops on signed
// overflow), and the decode completes.
TEST(PipeTest, ExtremeCoefficientsWrapAround) {
    std::mt19937 random(8);
    ZVTestPyramid53 pyramid =
        zvTestForward53Pyramid(randomPlanes(23, 19, 2, 255, random), 23, 19, 3, false, false);
    const int32_t extremes[] = {INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
    for (ZVTestCoefficientPlanes& band : pyramid.subbands) {
        for (std::vector<int32_t>& plane : band.planes) {
            for (int32_t& v : plane) {
                v = extremes[random() % 4];
            }
        }
    }
    for (int level : {-1, 0, 2, 3}) {
        const int32_t w = sideAtLevel(23, level), h = sideAtLevel(19, level);
        const Decoded decoded = decodeRect(pyramid, 3, 23, 19, level, {0, 0, w - 1, h - 1}, {4});
        EXPECT_EQ(decoded.status, 0) << level;
    }
}

// The fused vertical pass against the two steps run one after the other over
// the whole row, for every length up to 133 (vector bodies and their scalar
// tails), rows starting at every alignment, with values over the whole
// 32-bit range so that the wrapping sums are exercised too.
TEST(PipeTest, FusedVerticalPassEqualsTheTwoStepsOneAfterTheOther) {
    std::mt19937 random(29);
    auto value = [&](int kind) {
        switch (kind) {
        case 0:
            return static_cast<int32_t>(random() % 2001) - 1000;
        case 1:
            return static_cast<int32_t>(random()); // any 32-bit value
        default:
            return random() % 2 ? INT32_MAX - static_cast<int32_t>(random() % 3)
                                : INT32_MIN + static_cast<int32_t>(random() % 3);
        }
    };
    for (int kind = 0; kind < 3; ++kind) {
        for (int32_t length = 0; length <= 133; ++length) {
            const int32_t shift = length % 4; // start off the vector alignment
            std::vector<int32_t> nextEven(length + shift), odd(length + shift),
                even(length + shift), below(length + shift);
            for (auto* row : {&nextEven, &odd, &even, &below}) {
                for (int32_t& v : *row) {
                    v = value(kind);
                }
            }
            std::vector<int32_t> expectedEven = nextEven, expectedOdd = odd;
            for (int32_t i = shift; i < length + shift; ++i) {
                expectedEven[i] = zvTG3WrapSub(
                    expectedEven[i], zvTG3RoundQuarter(zvTG3WrapAdd(expectedOdd[i], below[i])));
            }
            for (int32_t i = shift; i < length + shift; ++i) {
                expectedOdd[i] = zvTG3WrapAdd(
                    expectedOdd[i], zvTG3RoundHalf(zvTG3WrapAdd(even[i], expectedEven[i])));
            }
            zvTG3InverseVerticalPair(nextEven.data() + shift, odd.data() + shift,
                                     even.data() + shift, below.data() + shift, length);
            ASSERT_EQ(nextEven, expectedEven) << "kind " << kind << " length " << length;
            ASSERT_EQ(odd, expectedOdd) << "kind " << kind << " length " << length;
        }
    }
}

// Every width from 1 to 133 with odd and even heights: whole images and a
// window at one and two levels equal the plain whole-image inverse.
TEST(PipeTest, EveryWidthUpTo133EqualsTheWholeImageInverse) {
    std::mt19937 random(31);
    for (int32_t width = 1; width <= 133; ++width) {
        for (int32_t height : {5, 8}) {
            for (int levels : {1, 2}) {
                SCOPED_TRACE(testing::Message() << width << " x " << height << " L" << levels);
                const ZVTestPyramid53 pyramid =
                    zvTestForward53Pyramid(randomPlanes(width, height, 1, 65535, random), width,
                                           height, static_cast<uint8_t>(levels), true, false);
                const ZVTestCoefficientPlanes whole =
                    referenceInverse(pyramid, levels, width, height, 0);
                const ZVIPixelRect all{0, 0, width - 1, height - 1};
                const ZVIPixelRect window{width / 3, 1, width - 1 - width / 4, height - 2};
                for (const ZVIPixelRect& rect : {all, window}) {
                    const Decoded decoded =
                        decodeRect(pyramid, levels, width, height, 0, rect, {3});
                    ASSERT_EQ(decoded.status, 0);
                    ASSERT_EQ(decoded.planes[0], crop(whole, 0, rect))
                        << "rect " << rect.firstCol << ".." << rect.lastCol;
                }
            }
        }
    }
}
