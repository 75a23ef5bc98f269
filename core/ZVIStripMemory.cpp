#include "core/ZVIStripMemory.h"

#include "core/ZVIStripMemoryLimit.h"
#include "support/ZVStatusData.h"

#include <algorithm>
#include <limits>

namespace Zenvarlabs {

ZVIStripMemory::ZVIStripMemory(const ZVIPixel& props) : props_(props), blocks_(props_) {}

ZVIStripMemory::~ZVIStripMemory() = default;

ZVStatus ZVIStripMemory::prepare(uint32_t cols, uint32_t rows, bool keepContents,
                                 ZVISceneBuffer** buffer) {
    *buffer = nullptr;
    if (const ZVStatus status = blocks_.resize(uint64_t{cols} * rows); status != ZVI_STS_Success) {
        buffer_.reset();
        return status;
    }
    const bool grown = blocks_.wasReallocated();
    if (grown) {
        ++growthCount_;
    }
    // Stages may leave samples unwritten: they must never see stale or
    // uninitialised bytes unless the caller wants the previous strip kept.
    if (!keepContents || grown) {
        blocks_.fill(0);
    }
    if (!buffer_ || grown || buffer_->getNumCols() != cols || buffer_->getNumRows() != rows) {
        buffer_.reset();
        buffer_ = std::make_unique<ZVISceneBuffer>(props_, cols, rows, blocks_.getBandPointers());
    }
    *buffer = buffer_.get();
    return ZVI_STS_Success;
}

ZVIInterleavedStripMemory::ZVIInterleavedStripMemory(const ZVIPixel& props) : props_(props) {}

ZVIInterleavedStripMemory::~ZVIInterleavedStripMemory() = default;

ZVStatus ZVIInterleavedStripMemory::prepare(uint32_t cols, uint32_t rows,
                                            ZVIInterleavedStrip** strip) {
    *strip = nullptr;
    strip_.reset();
    // The size comes from the image's declared width: checked against what
    // one strip may take before anything is allocated or cleared. A size
    // that overflows counts as the largest there is.
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(uint64_t{cols} * rows, uint64_t{props_.getNumBytes()}, &bytes)) {
        bytes = std::numeric_limits<uint64_t>::max();
    }
    if (const ZVStatus refused = zvCheckStripMemory(bytes); refused != ZVI_STS_Success) {
        return refused;
    }
    if (!block_.resize(std::max<uint64_t>(bytes, 1))) {
        return zvReportStatus(ZVI_STS_Core_AllocationFailed);
    }
    if (block_.wasReallocated()) {
        ++growthCount_;
        block_.fill(0);
    }
    strip_.emplace(props_, cols, rows, block_.getData());
    *strip = &*strip_;
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
