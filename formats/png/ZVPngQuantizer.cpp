/*
 * Reduces 8-bit colour planes to a small palette in two passes over the pixels. quantize first
 * counts the pixels of each cell, leaving out those whose colour or alpha has a reserved entry,
 * and puts the cells in use into one box. splitBoxes cuts that box up, and each resulting box
 * gives one palette entry. A table from cell to entry then lets the second pass map the counted
 * pixels without searching the palette. Reserved entries are pushed before those of the boxes, so
 * their indices don't depend on the picture.
 */
#include "formats/png/ZVPngQuantizer.h"

#include "support/ZVStatusData.h"

#include <algorithm>
#include <new>

namespace Zenvarlabs {

namespace {

constexpr uint32_t kCells = 32768;

// Packs the top five bits of each component, red highest: (255, 128, 7) gives 31, 16 and 0, so
// cell 31 * 1024 + 16 * 32 = 32256.
uint16_t cellOf(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

int component(uint16_t cell, int c) {
    return (cell >> (10 - 5 * c)) & 31;
}

int extentOf(const ZVQuantizeBox& box, int c) {
    int lo = 31;
    int hi = 0;
    for (uint16_t cell : box.cells) {
        lo = std::min(lo, component(cell, c));
        hi = std::max(hi, component(cell, c));
    }
    return hi - lo;
}

} // namespace

void splitBoxes(std::vector<ZVQuantizeBox>& boxes, std::size_t maxBoxes,
                const std::vector<uint32_t>& counts) {
    while (boxes.size() < maxBoxes) {
        int best = -1;
        int bestComponent = 0;
        int bestExtent = -1;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].cells.size() < 2) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const int extent = extentOf(boxes[i], c);
                // The strict comparison lets the earliest box and component win a tie, red before
                // green before blue.
                if (extent > bestExtent) {
                    best = static_cast<int>(i);
                    bestComponent = c;
                    bestExtent = extent;
                }
            }
        }
        if (best < 0) {
            return;
        }
        ZVQuantizeBox& box = boxes[static_cast<std::size_t>(best)];
        const int c = bestComponent;
        // Cells that agree in c are ordered by the other two components, so distinct cells never
        // tie and the cut doesn't depend on their earlier order.
        std::sort(box.cells.begin(), box.cells.end(), [c](uint16_t a, uint16_t b) {
            for (int k = 0; k < 3; ++k) {
                const int ca = component(a, (c + k) % 3);
                const int cb = component(b, (c + k) % 3);
                if (ca != cb) {
                    return ca < cb;
                }
            }
            return false;
        });
        // The first part takes cells while it stays within half the box's
        // pixels, and leaves at least one cell behind.
        uint64_t sum = counts[box.cells[0]];
        std::size_t keep = 1;
        // With counts 2, 3, 4, 1 half of the 10 pixels is 5: the first part keeps 2 + 3 and stops
        // before the 4. With 9, 1 it keeps just the 9, though that is over half.
        while (keep + 1 < box.cells.size() && sum + counts[box.cells[keep]] <= box.pixels / 2) {
            sum += counts[box.cells[keep]];
            ++keep;
        }
        ZVQuantizeBox split;
        split.cells.assign(box.cells.begin() + static_cast<std::ptrdiff_t>(keep), box.cells.end());
        split.pixels = box.pixels - sum;
        box.cells.resize(keep);
        box.pixels = sum;
        // This may move the vector's storage and leave box dangling, so it has to come last.
        boxes.push_back(std::move(split));
    }
}

ZVStatus quantize(const ZVQuantizeInput& input, uint32_t maxColors, uint8_t* indices, uint8_t* red,
                  uint8_t* green, uint8_t* blue, ZVQuantizeResult* result) {
    *result = ZVQuantizeResult{};
    const std::size_t pixels = std::size_t{input.width} * input.height;
    const bool reserveZero = input.noData.has_value() || input.alpha != nullptr;
    // A background equal to the no-data colour shares entry 0 and takes no entry of its own.
    const bool reserveBackground =
        input.background.has_value() && !(input.noData && *input.noData == *input.background);
    const uint32_t reserved = (reserveZero ? 1u : 0u) + (reserveBackground ? 1u : 0u);
    // Indices are bytes, hence the limit of 256 when there is an index plane.
    if (maxColors <= reserved || (indices != nullptr && maxColors > 256)) {
        return zvReportStatus(ZVI_STS_BadParameter);
    }
    auto excluded = [&](std::size_t p, ZVRgb rgb) {
        return (input.alpha != nullptr && input.alpha[p] == 0) ||
               (input.noData && rgb == *input.noData) ||
               (input.background && rgb == *input.background);
    };
    std::vector<uint32_t> counts;
    std::vector<int32_t> cellEntry;
    std::vector<ZVQuantizeBox> boxes;
    try {
        counts.assign(kCells, 0);
        cellEntry.assign(kCells, 0);
        for (std::size_t p = 0; p < pixels; ++p) {
            const ZVRgb rgb{input.red[p], input.green[p], input.blue[p]};
            if (!excluded(p, rgb)) {
                counts[cellOf(rgb[0], rgb[1], rgb[2])]++;
            }
        }
        ZVQuantizeBox all;
        for (uint32_t cell = 0; cell < kCells; ++cell) {
            if (counts[cell] != 0) {
                all.cells.push_back(static_cast<uint16_t>(cell));
                all.pixels += counts[cell];
            }
        }
        if (!all.cells.empty()) {
            boxes.push_back(std::move(all));
            splitBoxes(boxes, maxColors - reserved, counts);
        }
        if (reserveZero) {
            result->reservedZero = true;
            result->palette.push_back(input.noData ? *input.noData : ZVRgb{0, 0, 0});
        }
        if (reserveBackground) {
            result->backgroundIndex = static_cast<int32_t>(result->palette.size());
            result->palette.push_back(*input.background);
        } else if (input.background) {
            result->backgroundIndex = 0;
        }
        for (const ZVQuantizeBox& box : boxes) {
            uint64_t sums[3] = {0, 0, 0};
            for (uint16_t cell : box.cells) {
                for (int c = 0; c < 3; ++c) {
                    sums[c] += static_cast<uint64_t>(component(cell, c));
                }
            }
            ZVRgb colour{};
            for (int c = 0; c < 3; ++c) {
                // Each cell counts once here, whatever its pixels. Dividing before multiplying
                // leaves the low three bits clear, and v >> 5 fills them from the top ones: a mean
                // of 31 gives 248 | 7 = 255, 16 gives 128 | 4 = 132 and 0 stays 0.
                const auto v = static_cast<uint32_t>(sums[c] / box.cells.size() * 8);
                colour[c] = static_cast<uint8_t>(v | (v >> 5));
            }
            const auto entry = static_cast<int32_t>(result->palette.size());
            for (uint16_t cell : box.cells) {
                cellEntry[cell] = entry;
            }
            result->palette.push_back(colour);
        }
        if (result->palette.empty()) {
            // Reached only when there are no pixels and nothing is reserved; a successful call
            // leaves at least one entry.
            result->palette.push_back(ZVRgb{0, 0, 0});
        }
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    for (std::size_t p = 0; p < pixels; ++p) {
        const ZVRgb rgb{input.red[p], input.green[p], input.blue[p]};
        const bool transparent = input.alpha != nullptr && input.alpha[p] == 0;
        int32_t entry = 0;
        // These tests must match excluded: a pixel it left out may lie in a cell without a box,
        // whose cellEntry is still 0.
        if (transparent || (input.noData && rgb == *input.noData)) {
            entry = 0;
        } else if (input.background && rgb == *input.background) {
            entry = result->backgroundIndex;
        } else {
            entry = cellEntry[cellOf(rgb[0], rgb[1], rgb[2])];
        }
        if (indices != nullptr) {
            indices[p] = static_cast<uint8_t>(entry);
        } else if (transparent || !excluded(p, rgb)) {
            // Opaque pixels of the no-data or background colour already have their entry's colour;
            // transparent ones take that of entry 0, which is the no-data colour or black.
            const ZVRgb& colour = result->palette[static_cast<std::size_t>(entry)];
            red[p] = colour[0];
            green[p] = colour[1];
            blue[p] = colour[2];
        }
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
