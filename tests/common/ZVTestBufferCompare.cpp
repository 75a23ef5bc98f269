/*
 * Finds the first sample where a window and a larger image disagree, searching band by band, then
 * by row and column. Both public overloads only work out start addresses and row strides in bytes;
 * one shared helper does the comparing. It tests a whole row at once and looks at single samples
 * only in a row already known to differ. Comparison is by bytes, so for floating-point samples 0.0
 * and -0.0 differ, while NaNs with the same bits are equal.
 */
#include "common/ZVTestBufferCompare.h"

#include <cstddef>
#include <cstring>

namespace Zenvarlabs {

namespace {

// The first differing sample of `rows` rows of `cols` samples of `size` bytes.
std::optional<ZVTestSampleAt> firstDifferenceInRows(uint16_t band, const uint8_t* a,
                                                    std::size_t aRowBytes, const uint8_t* b,
                                                    std::size_t bRowBytes, uint32_t cols,
                                                    uint32_t rows, std::size_t size) {
    // Only the samples are compared; padding between this length and the row stride is ignored.
    const std::size_t rowBytes = std::size_t{cols} * size;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* rowA = a + r * aRowBytes;
        const uint8_t* rowB = b + r * bRowBytes;
        if (std::memcmp(rowA, rowB, rowBytes) == 0) {
            continue;
        }
        // The row is known to differ, so this loop finds the sample and returns.
        for (uint32_t c = 0; c < cols; ++c) {
            if (std::memcmp(rowA + c * size, rowB + c * size, size) != 0) {
                return ZVTestSampleAt{band, c, r};
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<ZVTestSampleAt> zvTestFirstDifference(const ZVISceneBuffer& window,
                                                    const ZVISceneBuffer& whole, uint32_t col,
                                                    uint32_t row) {
    for (uint16_t band = 0; band < window.getNumBands(); ++band) {
        // The sample size comes from the window alone and is applied to both buffers, so their
        // types must match. It also turns the row strides, counted in samples, into bytes.
        const std::size_t size = window.getPixelProps().getSample(band).getNumBytes();
        const auto* a = static_cast<const uint8_t*>(window.getBandData(band));
        const auto* b = static_cast<const uint8_t*>(whole.getSampleAddress(col, row, band));
        const std::optional<ZVTestSampleAt> at =
            firstDifferenceInRows(band, a, std::size_t{window.getRowStride()} * size, b,
                                  std::size_t{whole.getRowStride()} * size, window.getNumCols(),
                                  window.getNumRows(), size);
        if (at) {
            return at;
        }
    }
    return std::nullopt;
}

std::optional<ZVTestSampleAt> zvTestFirstDifference(const ZVISceneBuffer& window,
                                                    const uint8_t* bandSequential, uint32_t width,
                                                    uint32_t height, uint32_t col, uint32_t row) {
    for (uint16_t band = 0; band < window.getNumBands(); ++band) {
        const auto* a = static_cast<const uint8_t*>(window.getBandData(band));
        // Whole bands and rows are skipped first, computed in size_t so that large images do not
        // overflow 32 bits. With width 20, height 10, band 1, row 2 and col 3 the offset is (10 +
        // 2) * 20 + 3 = 243.
        const uint8_t* b = bandSequential + (std::size_t{band} * height + row) * width + col;
        // With one-byte samples the strides in samples are also strides in bytes, so the window
        // must hold 8-bit samples.
        const std::optional<ZVTestSampleAt> at = firstDifferenceInRows(
            band, a, window.getRowStride(), b, width, window.getNumCols(), window.getNumRows(), 1);
        if (at) {
            return at;
        }
    }
    return std::nullopt;
}

} // namespace Zenvarlabs
