// The strip memory of a writer's strip loop: one growable block per band of a
// pixel layout, resized for every strip and wrapped in a scene buffer over
// caller planes. Blocks are kept across strips, so only a strip larger than
// every earlier one costs an allocation.
#pragma once

#include "core/ZVIPixel.h"
#include "support/ZVByteBuffer.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class ZVIBandBuffers {
public:
    // One empty block per band of the pixel. Throws ZVUtilException (8) when
    // an allocation fails.
    explicit ZVIBandBuffers(const ZVIPixel& pixel);
    ~ZVIBandBuffers();
    ZVIBandBuffers(const ZVIBandBuffers&) = delete;
    ZVIBandBuffers& operator=(const ZVIBandBuffers&) = delete;

    // Sizes every band for that many samples plus one spare sample, as owned
    // scene-buffer planes have. 0 when every band has its memory; all bands
    // are resized even after one fails, which gives 50008 "memory allocation
    // failed". A size whose bands together exceed zvStripMemoryLimit
    // allocates nothing (every band pointer null) and gives that check's
    // refusal: 8 with the size and the limit as its source.
    [[nodiscard]] ZVStatus resize(uint64_t samplesPerBand);
    // Sets every byte of every block's current size.
    void fill(uint8_t value);

    uint16_t getNumBands() const { return numBands_; }
    const ZVIPixel& getPixel() const { return pixel_; }
    // One data pointer per band as of the last resize (null for a band that
    // has none): the plane pointers of a scene buffer.
    void* const* getBandPointers() const { return pointers_.get(); }
    uint8_t* getBandData(uint16_t band) const { return static_cast<uint8_t*>(pointers_[band]); }
    // Bytes in use in the band's block.
    uint64_t getBandSize(uint16_t band) const { return buffers_[band].getSize(); }
    // Whether the last resize had to enlarge any band's allocation.
    bool wasReallocated() const { return grown_; }

private:
    // The band's block for that many samples and the spare one; false when
    // the size overflows.
    bool bandBytes(uint16_t band, uint64_t samplesPerBand, uint64_t* bytes) const;

    ZVIPixel pixel_;
    uint16_t numBands_ = 0;
    std::unique_ptr<ZVByteBuffer[]> buffers_;
    std::unique_ptr<void*[]> pointers_;
    bool grown_ = false;
};

} // namespace Zenvarlabs
