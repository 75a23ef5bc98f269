#include "core/ZVIBandBuffers.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <new>

namespace Zenvarlabs {

ZVIBandBuffers::ZVIBandBuffers(const ZVIPixel& pixel)
    : pixel_(pixel), numBands_(pixel_.getNumBands()),
      buffers_(new (std::nothrow) ZVByteBuffer[numBands_]),
      pointers_(new (std::nothrow) void*[numBands_]()) {
    if (!buffers_ || !pointers_) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
}

ZVIBandBuffers::~ZVIBandBuffers() = default;

bool ZVIBandBuffers::resize(uint64_t samplesPerBand) {
    grown_ = false;
    bool complete = true;
    for (uint16_t band = 0; band < numBands_; ++band) {
        const uint64_t size = pixel_.getSample(band).getNumBytes();
        uint64_t samples = 0;
        uint64_t bytes = 0;
        if (__builtin_add_overflow(samplesPerBand, 1, &samples) ||
            __builtin_mul_overflow(samples, size, &bytes)) {
            pointers_[band] = nullptr;
            complete = false;
            continue;
        }
        const bool hasData = buffers_[band].resize(bytes);
        grown_ = grown_ || buffers_[band].wasReallocated();
        pointers_[band] = hasData ? buffers_[band].getData() : nullptr;
        complete = complete && hasData;
    }
    return complete;
}

void ZVIBandBuffers::fill(uint8_t value) {
    for (uint16_t band = 0; band < numBands_; ++band) {
        buffers_[band].fill(value);
    }
}

} // namespace Zenvarlabs
