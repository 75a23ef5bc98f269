/*
 * The block's capacity_ and the size_ in use are tracked apart, so shrinking and growing again
 * within capacity keeps the old bytes; newly exposed bytes are not initialised.
 */
#include "support/ZVByteBuffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace Zenvarlabs {

ZVByteBuffer::~ZVByteBuffer() {
    std::free(data_);
}

bool ZVByteBuffer::resize(uint64_t size) {
    reallocated_ = capacity_ < size;
    if (reallocated_) {
        void* grown = nullptr;
        if (size <= std::numeric_limits<std::size_t>::max()) {
            grown = std::realloc(data_, static_cast<std::size_t>(size));
        }
        // A failed realloc leaves the old block allocated, so release() frees it and zeroes both
        // counts.
        if (grown == nullptr) {
            release();
            return false;
        }
        data_ = static_cast<uint8_t*>(grown);
        capacity_ = size;
    }
    size_ = size;
    return data_ != nullptr;
}

void ZVByteBuffer::fill(uint8_t value) {
    if (data_ != nullptr && size_ > 0) {
        std::memset(data_, value, static_cast<std::size_t>(size_));
    }
}

void ZVByteBuffer::release() {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    size_ = 0;
}

} // namespace Zenvarlabs
