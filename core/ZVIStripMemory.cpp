#include "core/ZVIStripMemory.h"

#include <algorithm>

namespace Zenvarlabs {

ZVIStripMemory::ZVIStripMemory(const ZVIPixel& props) : props_(props), blocks_(props_) {}

ZVIStripMemory::~ZVIStripMemory() = default;

ZVISceneBuffer* ZVIStripMemory::prepare(uint32_t cols, uint32_t rows, bool keepContents) {
    if (!blocks_.resize(uint64_t{cols} * rows)) {
        buffer_.reset();
        return nullptr;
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
    return buffer_.get();
}

ZVIInterleavedStripMemory::ZVIInterleavedStripMemory(const ZVIPixel& props) : props_(props) {}

ZVIInterleavedStripMemory::~ZVIInterleavedStripMemory() = default;

ZVIInterleavedStrip* ZVIInterleavedStripMemory::prepare(uint32_t cols, uint32_t rows) {
    strip_.reset();
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(uint64_t{cols} * rows, uint64_t{props_.getNumBytes()}, &bytes) ||
        !block_.resize(std::max<uint64_t>(bytes, 1))) {
        return nullptr;
    }
    if (block_.wasReallocated()) {
        ++growthCount_;
        block_.fill(0);
    }
    strip_.emplace(props_, cols, rows, block_.getData());
    return &*strip_;
}

} // namespace Zenvarlabs
