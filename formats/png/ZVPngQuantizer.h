// Median-cut colour quantisation of 8-bit red, green and blue planes into a
// palette of at most N entries: a histogram of 32768 cells (5 bits per
// component), boxes of cells split at the pixel median of their widest
// component, one palette entry per box.
#pragma once

#include "support/ZVStatus.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Zenvarlabs {

using ZVRgb = std::array<uint8_t, 3>;

struct ZVQuantizeInput {
    uint32_t width = 0;
    uint32_t height = 0;
    // Planes of width x height bytes each (grey: the same plane three times).
    const uint8_t* red = nullptr;
    const uint8_t* green = nullptr;
    const uint8_t* blue = nullptr;
    // Pixels with alpha 0 map to entry 0; null for none.
    const uint8_t* alpha = nullptr;
    // Pixels of this colour map to entry 0.
    std::optional<ZVRgb> noData;
    // Pixels of this colour map to an entry of their own.
    std::optional<ZVRgb> background;
};

struct ZVQuantizeResult {
    std::vector<ZVRgb> palette;
    // Entry of the background colour, -1 when it has none.
    int32_t backgroundIndex = -1;
    // Entry 0 is the no-data / transparent entry.
    bool reservedZero = false;
};

// One box of cells.
struct ZVQuantizeBox {
    std::vector<uint16_t> cells;
    uint64_t pixels = 0;
};

// Splits boxes at the pixel median of the widest component until there are
// maxBoxes or no box has more than one cell; counts holds each cell's pixels.
void splitBoxes(std::vector<ZVQuantizeBox>& boxes, std::size_t maxBoxes,
                const std::vector<uint32_t>& counts);

// The palette (at most maxColors entries) and, with an index plane of width x
// height bytes (maxColors <= 256), each pixel's entry; without one the planes
// are recoloured in place with their entries' colours. 3 when maxColors
// leaves no entry beyond the reserved ones; 8 out of memory.
[[nodiscard]] ZVStatus quantize(const ZVQuantizeInput& input, uint32_t maxColors, uint8_t* indices,
                                uint8_t* red, uint8_t* green, uint8_t* blue,
                                ZVQuantizeResult* result);

} // namespace Zenvarlabs
