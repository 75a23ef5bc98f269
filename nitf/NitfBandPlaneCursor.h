// The band planes of a scene buffer as the raw segment readers copy block
// bytes into them: one plane pointer per band, the row step in bytes and the
// sample size of band 0. Lives for one block copy.
#pragma once

#include "core/ZVISceneBuffer.h"

#include <cstdint>
#include <vector>

namespace Zenvarlabs::Nitf {

class BandPlaneCursor {
public:
    // Throws ZVUtilException 8 when the pointer array cannot be allocated.
    explicit BandPlaneCursor(const ZVISceneBuffer& buffer);

    uint16_t getNumBands() const { return static_cast<uint16_t>(planes_.size()); }
    uint32_t getRowBytes() const { return rowBytes_; }
    uint32_t getSampleSize() const { return sampleSize_; }
    // The first sample of the row in the band's plane; no range check.
    template <typename T>
    T* row(uint16_t band, uint32_t rowIndex) const {
        return reinterpret_cast<T*>(planes_[band] + static_cast<std::size_t>(rowIndex) * rowBytes_);
    }

private:
    std::vector<uint8_t*> planes_;
    uint32_t rowBytes_ = 0;
    uint32_t sampleSize_ = 0;
};

} // namespace Zenvarlabs::Nitf
