/*
 * Passes reads and writes on to a memory stream after cutting each count to what is left of a byte
 * budget. Each read, write or seek first clears the fault flag, so isEOF and the error getters
 * speak of the latest of these calls.
 */
#include "common/ZVTestFaultStream.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Zenvarlabs {

ZVTestFaultStream::ZVTestFaultStream(const std::string& content) {
    EXPECT_EQ(memory_.initialize(256, 2.0f), 0);
    EXPECT_EQ(memory_.open(), 0);
    EXPECT_EQ(memory_.write(content.data(), static_cast<uint32_t>(content.size())), content.size());
    EXPECT_EQ(memory_.seek(0, ZVIO_SEEK_START), 0);
}

std::string ZVTestFaultStream::contents() const {
    return std::string(reinterpret_cast<const char*>(memory_.getData()), memory_.getSize());
}

uint32_t ZVTestFaultStream::read(void* buffer, uint32_t count) {
    faulted_ = false;
    auto allowed = static_cast<uint32_t>(std::min<uint64_t>(count, readBudget_));
    uint32_t moved = memory_.read(buffer, allowed);
    bytesRead_ += moved;
    if (readBudget_ != kUnlimited) {
        readBudget_ -= moved;
    }
    // Short reads count as faults only when the budget cut them: with 10 bytes asked, 4 allowed
    // and 3 left in memory, 3 come back as a plain end of data.
    if (allowed < count && moved == allowed) {
        faulted_ = true;
        transient_ = false;
    }
    return moved;
}

uint32_t ZVTestFaultStream::write(const void* buffer, uint32_t count) {
    ++writeCalls_;
    faulted_ = false;
    // A stalled write still counts as a call but uses none of the byte budget.
    if (stalledWrites_ > 0) {
        --stalledWrites_;
        faulted_ = true;
        transient_ = true;
        return 0;
    }
    auto allowed = static_cast<uint32_t>(std::min<uint64_t>(count, writeBudget_));
    uint32_t moved = memory_.write(buffer, allowed);
    if (writeBudget_ != kUnlimited) {
        writeBudget_ -= moved;
    }
    if (moved < count) {
        faulted_ = true;
        transient_ = false;
    }
    return moved;
}

int32_t ZVTestFaultStream::seek(int64_t offset, ZVIOSeekOrigin origin) {
    faulted_ = false;
    return memory_.seek(offset, origin);
}

} // namespace Zenvarlabs
