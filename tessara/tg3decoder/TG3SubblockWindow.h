// The part of a subblock that holds coded coefficients: the image's placement
// mapped down to the subblock's subband and clipped to the subblock.
#pragma once

#include "core/ZVIScene.h"

#include <cstdint>

namespace Zenvarlabs {

class TG3ImageInfo;

// Inclusive bounds relative to the subblock; empty is first 1, last 0 in a
// direction.
struct TG3SubblockWindow {
    int32_t firstCol = 1;
    int32_t lastCol = 0;
    int32_t firstRow = 1;
    int32_t lastRow = 0;

    bool isEmpty() const { return lastCol < firstCol || lastRow < firstRow; }
    bool operator==(const TG3SubblockWindow&) const = default;
};

// What of the image the window depends on.
struct TG3WindowGeometry {
    uint8_t levels = 0;     // number of levels L
    int8_t levelOffset = 0; // composite levels above the image's own
    int32_t width = 0;      // image size at full resolution
    int32_t height = 0;
    ZVIPixelRect placement; // the image's coded area (the whole image unless placed)
};

// The level of a subband (L for subband 0, L - ceil(subband / 4) + 1 for the
// others, L the number of levels) and its orientation: horizontally high for
// even subbands, vertically high for subbands 4k - 1 and 4k. Subband 0 has the
// orientation of subband 1.
[[nodiscard]] int32_t zvSubbandLevelAndKind(int subband, int32_t levels, bool* horizontalHigh,
                                            bool* verticalHigh);

// Maps an inclusive range of pixel indices `depth` levels down into a
// subband of the given orientation (high: a high-pass direction). Depth 0 or
// less leaves the range unchanged.
void zvMapRangeToSubband(int32_t depth, bool high, int32_t scaledSize, int32_t* first,
                         int32_t* last);

// The window of the subblock at (subblock row, subblock column) of the
// subband, of the given size, on a grid of subblockSize. 2020 when the image
// size cannot be scaled by the level offset.
[[nodiscard]] int32_t zvComputeSubblockWindow(const TG3WindowGeometry& geometry, int subband,
                                              int32_t subblockRow, int32_t subblockCol,
                                              uint16_t subblockSize, uint16_t width,
                                              uint16_t height, TG3SubblockWindow* out);

// The same for a subblock of an image (its subband table built).
[[nodiscard]] int32_t zvComputeSubblockWindow(const TG3ImageInfo& info, int subband,
                                              int64_t subblock, TG3SubblockWindow* out);

} // namespace Zenvarlabs
