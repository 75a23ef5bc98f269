/*
 * Collects a scene buffer's plane pointers and byte steps so that row() needs only pointer
 * arithmetic.
 */
#include "nitf/NitfBandPlaneCursor.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <new>

namespace Zenvarlabs::Nitf {

BandPlaneCursor::BandPlaneCursor(const ZVISceneBuffer& buffer) {
    const ZVIPixel& props = buffer.getPixelProps();
    const uint16_t bands = props.getNumBands();
    try {
        planes_.resize(bands);
    } catch (const std::bad_alloc&) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
    sampleSize_ = bands > 0 ? props.getSample(0).getNumBytes() : 0;
    // The stride counts samples: 1024 samples of 2 bytes give 2048. Band 0's sample size stands
    // for every band.
    rowBytes_ = buffer.getRowStride() * sampleSize_;
    for (uint16_t band = 0; band < bands; ++band) {
        planes_[band] = static_cast<uint8_t*>(buffer.getBandData(band));
    }
}

} // namespace Zenvarlabs::Nitf
