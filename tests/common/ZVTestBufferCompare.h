// Whole-image comparisons of scene buffers, a row at a time. The test
// programs compile without optimisation, where a check that visits every
// sample through the buffer's accessors costs more than the decode it checks;
// these compile with the shared helpers, optimised, and compare rows whole.
#pragma once

#include "core/ZVISceneBuffer.h"

#include <cstdint>
#include <optional>

namespace Zenvarlabs {

// A sample of a buffer: its band, column and row.
struct ZVTestSampleAt {
    uint16_t band = 0;
    uint32_t col = 0;
    uint32_t row = 0;
};

// Where `window` first differs from the same-sized window of `whole` whose
// upper-left sample is (col, row), as a place in `window`; none when every
// sample is equal. Both buffers hold the same sample types band for band.
std::optional<ZVTestSampleAt> zvTestFirstDifference(const ZVISceneBuffer& window,
                                                    const ZVISceneBuffer& whole, uint32_t col,
                                                    uint32_t row);

// The same against an image of 8-bit samples held band after band, each band
// `width` x `height` samples in rows.
std::optional<ZVTestSampleAt> zvTestFirstDifference(const ZVISceneBuffer& window,
                                                    const uint8_t* bandSequential, uint32_t width,
                                                    uint32_t height, uint32_t col, uint32_t row);

} // namespace Zenvarlabs
