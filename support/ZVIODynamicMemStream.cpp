/*
 * Keeps a byte stream in one growable heap block. A caller may initialize it while it is closed,
 * then opens it, which puts the position at 0; write enlarges the block through grow, and read,
 * readUntil and seek move the same position. Closing keeps the block and its contents, so
 * reopening reads them from the start. The block must go back through the free function paired
 * with the allocator that made it, so the function pointers change only once the old block is
 * gone. Failed allocations are noted in lastError_, which the next transfer resets to 1.
 */
#include "support/ZVIODynamicMemStream.h"

#include "support/ZVStatus.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace Zenvarlabs {

namespace {

// Positions are stored as int32_t, so 2147483647 bounds seek targets, the end of a write and
// growth by factor.
constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();

void* defaultAllocate(std::size_t size) {
    return std::malloc(size);
}
void defaultFree(void* memory) {
    std::free(memory);
}
// With a null block realloc acts as malloc, which grow relies on when the stream starts with no
// block. A caller's own reallocate function gets null in that case too.
void* defaultReallocate(void* memory, std::size_t size) {
    return std::realloc(memory, size);
}

} // namespace

ZVIODynamicMemStream::ZVIODynamicMemStream()
    : allocate_(defaultAllocate), free_(defaultFree), reallocate_(defaultReallocate) {}

ZVIODynamicMemStream::~ZVIODynamicMemStream() {
    // Cannot fail: closing a memory stream only marks it closed.
    (void)close();
    freeData();
}

void ZVIODynamicMemStream::freeData() {
    if (data_ != nullptr) {
        free_(data_);
    }
    data_ = nullptr;
    capacity_ = 0;
    size_ = 0;
}

// Callers that return a count or a pointer drop the status returned here, so lastError_ is what
// tells an allocation failure from an ordinary short result.
int32_t ZVIODynamicMemStream::failAllocation() {
    lastError_ = ZVI_STS_IO_OutOfMemory;
    return zvStreamReportStatus(ZVI_STS_IO_OutOfMemory);
}

int32_t ZVIODynamicMemStream::initialize(uint32_t initialSize, AllocateFn allocate, FreeFn free,
                                         ReallocateFn reallocate, float growthFactor) {
    if (open_) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidState);
    }
    if (allocate == nullptr || free == nullptr) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    // The old block goes back through the function that matches its allocator.
    freeData();
    allocate_ = allocate;
    free_ = free;
    reallocate_ = reallocate;
    return initialize(initialSize, growthFactor);
}

// Refused while open, because the block and position are replaced. Any earlier contents are lost,
// also when the new allocation then fails.
int32_t ZVIODynamicMemStream::initialize(uint32_t initialSize, float growthFactor) {
    if (open_) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidState);
    }
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too. A
    // factor of exactly 1.0 is refused, 2.0 is accepted.
    if (!(growthFactor > 1.0f && growthFactor <= 2.0f)) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    freeData();
    if (initialSize > 0) {
        data_ = static_cast<uint8_t*>(allocate_(initialSize));
        if (data_ == nullptr) {
            return failAllocation();
        }
    }
    initialSize_ = initialSize;
    capacity_ = initialSize;
    size_ = 0;
    position_ = -1;
    atEnd_ = false;
    growthFactor_ = growthFactor;
    lastError_ = 1;
    return 0;
}

int32_t ZVIODynamicMemStream::open() {
    if (!open_) {
        open_ = true;
        position_ = 0;
        atEnd_ = false;
    }
    return 0;
}

int32_t ZVIODynamicMemStream::close() {
    if (open_) {
        open_ = false;
        position_ = -1;
    }
    return 0;
}

// A short read sets atEnd_, an exact one does not: with size 10 and position 6, asking for 8
// returns 4 and sets it, while asking for 4 leaves it clear until the next read. A position beyond
// the contents is pulled back to size_.
uint32_t ZVIODynamicMemStream::read(void* buffer, uint32_t count) {
    lastError_ = 1;
    if (!open_) {
        return 0;
    }
    auto position = static_cast<uint32_t>(position_);
    if (position >= size_) {
        position_ = static_cast<int32_t>(size_);
        atEnd_ = true;
        return 0;
    }
    uint32_t moved = std::min(count, size_ - position);
    std::memcpy(buffer, data_ + position, moved);
    position_ += static_cast<int32_t>(moved);
    atEnd_ = moved < count;
    return moved;
}

// Takes the larger of the scaled capacity and the need. With capacity 100 and factor 1.5, a need
// of 120 gives 150 and a need of 200 gives 200; from capacity 0 the need alone decides.
bool ZVIODynamicMemStream::grow(uint32_t needed) {
    float scaled = static_cast<float>(capacity_) * growthFactor_;
    // Compared as float before the cast, since converting a float too large for uint32_t is
    // undefined.
    uint32_t byFactor = scaled >= static_cast<float>(kMaxPosition)
                            ? static_cast<uint32_t>(kMaxPosition)
                            : static_cast<uint32_t>(scaled);
    uint32_t newCapacity = std::max(byFactor, needed);
    uint8_t* grown = nullptr;
    if (reallocate_ != nullptr) {
        grown = static_cast<uint8_t*>(reallocate_(data_, newCapacity));
    } else {
        grown = static_cast<uint8_t*>(allocate_(newCapacity));
        if (grown != nullptr && data_ != nullptr) {
            std::memcpy(grown, data_, capacity_);
            free_(data_);
        }
    }
    if (grown == nullptr) {
        // The old block and its contents stay as they were. The failure is
        // noted for getLastError; false tells the caller.
        (void)failAllocation();
        return false;
    }
    data_ = grown;
    capacity_ = newCapacity;
    return true;
}

uint32_t ZVIODynamicMemStream::write(const void* buffer, uint32_t count) {
    lastError_ = 1;
    if (!open_) {
        return 0;
    }
    atEnd_ = false;
    if (count == 0) {
        return 0;
    }
    // Added in 64 bits, so a large count cannot wrap round and slip under the limit.
    int64_t end = static_cast<int64_t>(position_) + count;
    if (end > kMaxPosition) {
        // Noted for getLastError; the short write tells the caller.
        (void)failAllocation();
        return 0;
    }
    auto newEnd = static_cast<uint32_t>(end);
    if (newEnd > capacity_ && !grow(newEnd)) {
        return 0;
    }
    auto position = static_cast<uint32_t>(position_);
    // A seek may have left the position past the contents, and fresh memory is not cleared. With
    // size 5 and position 8, bytes 5 to 7 become zero before the data lands at 8.
    if (position > size_) {
        std::memset(data_ + size_, 0, position - size_);
    }
    std::memcpy(data_ + position, buffer, count);
    position_ = static_cast<int32_t>(newEnd);
    size_ = std::max(size_, newEnd);
    return count;
}

// Moving past the contents is allowed and allocates nothing; only a later write fills the gap.
// With size 10, offset -3 from the end gives position 7. A failed seek leaves the position as it
// was.
int32_t ZVIODynamicMemStream::seek(int64_t offset, ZVIOSeekOrigin origin) {
    if (offset < std::numeric_limits<int32_t>::min() || offset > kMaxPosition) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    int64_t base = 0;
    switch (origin) {
    case ZVIO_SEEK_START:
        base = 0;
        break;
    case ZVIO_SEEK_CURRENT:
        base = position_;
        break;
    case ZVIO_SEEK_END:
        base = size_;
        break;
    default:
        return zvStreamReportStatus(ZVI_STS_Failure);
    }
    if (!open_) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidState);
    }
    atEnd_ = false;
    int64_t target = base + offset;
    if (target < 0) {
        return zvStreamReportStatus(ZVI_STS_Failure);
    }
    if (target > kMaxPosition) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    position_ = static_cast<int32_t>(target);
    return 0;
}

int64_t ZVIODynamicMemStream::tell() {
    lastError_ = 1;
    return open_ ? position_ : -1;
}

// Returns the bytes up to and including the delimiter, or the rest with atEnd_ set when there is
// none. On "ab,cd" with a comma, the first call gives 3 bytes and the second gives 2. No
// terminator is added, so the length is needed to use the piece.
uint8_t* ZVIODynamicMemStream::readUntil(uint8_t delimiter, std::size_t* length) {
    lastError_ = 1;
    if (length != nullptr) {
        *length = 0;
    }
    if (!open_ || static_cast<uint32_t>(position_) >= size_) {
        if (open_) {
            atEnd_ = true;
        }
        return nullptr;
    }
    auto start = static_cast<uint32_t>(position_);
    const uint8_t* begin = data_ + start;
    const auto* found = static_cast<const uint8_t*>(std::memchr(begin, delimiter, size_ - start));
    uint32_t pieceLength =
        found != nullptr ? static_cast<uint32_t>(found - begin) + 1 : size_ - start;
    position_ = static_cast<int32_t>(start + pieceLength);
    atEnd_ = found == nullptr;
    // Comes from malloc and not from allocate_, so the caller releases it with free whatever
    // functions the stream uses.
    auto* piece = static_cast<uint8_t*>(std::malloc(pieceLength));
    if (piece == nullptr) {
        // Noted for getLastError; the null piece tells the caller.
        (void)failAllocation();
        return nullptr;
    }
    std::memcpy(piece, begin, pieceLength);
    if (length != nullptr) {
        *length = pieceLength;
    }
    return piece;
}

// Copies the contents, capacity and allocator functions into a block of its own, so either stream
// can change or go away without the other. Position and open state are not carried over; the copy
// has to be opened before use.
std::unique_ptr<ZVIOStreamInf> ZVIODynamicMemStream::duplicate() {
    std::unique_ptr<ZVIODynamicMemStream> copy(new (std::nothrow) ZVIODynamicMemStream());
    if (copy == nullptr) {
        lastError_ = ZVI_STS_IO_OutOfMemory;
        return nullptr;
    }
    copy->allocate_ = allocate_;
    copy->free_ = free_;
    copy->reallocate_ = reallocate_;
    copy->growthFactor_ = growthFactor_;
    copy->initialSize_ = initialSize_;
    if (capacity_ > 0) {
        copy->data_ = static_cast<uint8_t*>(allocate_(capacity_));
        if (copy->data_ == nullptr) {
            return nullptr;
        }
        std::memcpy(copy->data_, data_, size_);
    }
    copy->capacity_ = capacity_;
    copy->size_ = size_;
    return copy;
}

// Hands the block to the caller, who must release it with the function matching this stream's
// allocator. The pointer is null when nothing was ever allocated.
int32_t ZVIODynamicMemStream::detachBuffer(void** block) {
    if (block == nullptr) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    *block = data_;
    // Forgetting the block keeps the destructor from freeing what the caller now owns; with
    // capacity 0, a write after reopening allocates afresh.
    data_ = nullptr;
    capacity_ = 0;
    size_ = 0;
    // Cannot fail: closing a memory stream only marks it closed.
    (void)close();
    return 0;
}

} // namespace Zenvarlabs
