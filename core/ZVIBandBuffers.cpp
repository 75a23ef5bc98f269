#include "core/ZVIBandBuffers.h"

#include "core/ZVIStripMemoryLimit.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <limits>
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

ZVStatus ZVIBandBuffers::resize(uint64_t samplesPerBand) {
    grown_ = false;
    // The strip's size comes from the image's declared width: bands that
    // together exceed what one strip may take are refused before any of them
    // is allocated. A size that overflows counts as the largest there is.
    uint64_t total = 0;
    for (uint16_t band = 0; band < numBands_; ++band) {
        uint64_t bytes = 0;
        if (!bandBytes(band, samplesPerBand, &bytes) ||
            __builtin_add_overflow(total, bytes, &total)) {
            total = std::numeric_limits<uint64_t>::max();
            break;
        }
    }
    if (const ZVStatus refused = zvCheckStripMemory(total); refused != ZVI_STS_Success) {
        for (uint16_t band = 0; band < numBands_; ++band) {
            pointers_[band] = nullptr;
        }
        return refused;
    }
    bool complete = true;
    for (uint16_t band = 0; band < numBands_; ++band) {
        uint64_t bytes = 0;
        (void)bandBytes(band, samplesPerBand, &bytes); // cannot overflow: checked above
        const bool hasData = buffers_[band].resize(bytes);
        grown_ = grown_ || buffers_[band].wasReallocated();
        pointers_[band] = hasData ? buffers_[band].getData() : nullptr;
        complete = complete && hasData;
    }
    return complete ? ZVI_STS_Success : zvReportStatus(ZVI_STS_Core_AllocationFailed);
}

bool ZVIBandBuffers::bandBytes(uint16_t band, uint64_t samplesPerBand, uint64_t* bytes) const {
    uint64_t samples = 0;
    return !__builtin_add_overflow(samplesPerBand, 1, &samples) &&
           !__builtin_mul_overflow(samples, pixel_.getSample(band).getNumBytes(), bytes);
}

void ZVIBandBuffers::fill(uint8_t value) {
    for (uint16_t band = 0; band < numBands_; ++band) {
        buffers_[band].fill(value);
    }
}

} // namespace Zenvarlabs
