// The strip memory of one read: one block per band that only grows, and the
// scene buffer over those blocks, kept while strips keep their size. A read
// of equal strips thus allocates once, at its first strip.
// ZVIInterleavedStripMemory is the same for strips that travel
// pixel-interleaved: one block for all bands.
#pragma once

#include "core/ZVIBandBuffers.h"
#include "core/ZVIInterleavedStrip.h"
#include "core/ZVIPixel.h"
#include "core/ZVISceneBuffer.h"
#include "support/ZVByteBuffer.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Zenvarlabs {

class ZVIStripMemory {
public:
    // Throws ZVUtilException (8) when the band blocks cannot be set up.
    explicit ZVIStripMemory(const ZVIPixel& props);
    ~ZVIStripMemory();
    ZVIStripMemory(const ZVIStripMemory&) = delete;
    ZVIStripMemory& operator=(const ZVIStripMemory&) = delete;

    // A buffer of cols x rows in the properties, over the blocks. Its samples
    // are zeros, except that keepContents leaves what the previous strip
    // left in memory that was already handed out (new memory is always
    // cleared). A strip larger than one strip may take is refused with
    // zvCheckStripMemory's status (8 and its cause), blocks that cannot grow
    // give 50008; the buffer is then null. Throws ZVUtilException when the
    // buffer itself cannot be made.
    [[nodiscard]] ZVStatus prepare(uint32_t cols, uint32_t rows, bool keepContents,
                                   ZVISceneBuffer** buffer);

    // How many times the blocks had to grow.
    uint32_t getGrowthCount() const { return growthCount_; }

private:
    ZVIPixel props_;
    ZVIBandBuffers blocks_;
    std::unique_ptr<ZVISceneBuffer> buffer_;
    uint32_t growthCount_ = 0;
};

class ZVIInterleavedStripMemory {
public:
    // Throws ZVUtilException (8) when the properties cannot be copied.
    explicit ZVIInterleavedStripMemory(const ZVIPixel& props);
    ~ZVIInterleavedStripMemory();
    ZVIInterleavedStripMemory(const ZVIInterleavedStripMemory&) = delete;
    ZVIInterleavedStripMemory& operator=(const ZVIInterleavedStripMemory&) = delete;

    // A strip of cols x rows in the properties, rows without gaps, over the
    // block. New memory is cleared; memory handed out before keeps what the
    // previous strip left, since a stage that delivers interleaved strips
    // writes every sample of them. Refused like the band blocks: a strip
    // larger than one strip may take (8 and its cause) before anything is
    // allocated, a block that cannot grow with 50008; the strip is then null.
    [[nodiscard]] ZVStatus prepare(uint32_t cols, uint32_t rows, ZVIInterleavedStrip** strip);

    // How many times the block had to grow.
    uint32_t getGrowthCount() const { return growthCount_; }

private:
    ZVIPixel props_;
    ZVByteBuffer block_;
    std::optional<ZVIInterleavedStrip> strip_;
    uint32_t growthCount_ = 0;
};

} // namespace Zenvarlabs
