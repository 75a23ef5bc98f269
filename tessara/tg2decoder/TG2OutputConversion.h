// Conversion of a synthesised TG2 strip (one float plane per stored band) into
// the samples of a scene buffer: grey stays grey, three stored bands are Y, I,
// Q and become R, G, B, four stored bands are Y, I, Q plus one and become C,
// M, Y, K. Integer outputs are rounded (half up) and clamped to the type's
// range; float output carries the value itself, neither offset nor clamped.
#pragma once

#include "support/ZVStatus.h"

#include <cstdint>

namespace Zenvarlabs {

class ZVISceneBuffer;

// The samples' source: `bands` planes of width x height floats, rows
// contiguous (row r of a plane starts at r x width).
struct TG2StripPlanes {
    const float* const* planes = nullptr;
    int32_t bands = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Writes the strip into the buffer from its first row and column, picking the
// conversion by band count and the buffer's data type: uint8, uint16 or
// float32 for 1 and 3 bands, uint8 or uint16 for 4 bands. 8118 for four bands
// into float32, 50001 for any other data type; other band counts write
// nothing and return 0. 3 when the strip is larger than the buffer or the
// buffer has fewer bands than the strip.
[[nodiscard]] ZVStatus zvTG2ConvertStrip(ZVISceneBuffer& buffer, const TG2StripPlanes& strip);

} // namespace Zenvarlabs
