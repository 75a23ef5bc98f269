/*
 * Serves reads and writes from one block of fixed size through a signed 64-bit position. Both
 * transfers ask claim how many bytes may move, copy that many and advance the position; claim also
 * keeps the end flag. The initialize calls swap the block and are refused while the stream is
 * open, whereas open and close only change the state and position, so the bytes survive closing
 * and reopening. ownsData_ decides whether the block is deleted.
 */
#include "support/ZVIOMemStream.h"

#include "support/ZVStatus.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace Zenvarlabs {

namespace {

// Bytes that can move from `position` in a block of `size`, capped at `count`;
// 0 outside the block.
uint32_t bytesAvailable(int64_t position, uint64_t size, uint32_t count) {
    if (position < 0 || static_cast<uint64_t>(position) >= size) {
        return 0;
    }
    // With size 10, position 6 and count 8 this gives min(8, 4) = 4. The result never exceeds
    // count, so the narrowing cast loses nothing.
    return static_cast<uint32_t>(std::min<uint64_t>(count, size - static_cast<uint64_t>(position)));
}

bool pastEnd(int64_t position, uint64_t size) {
    // Strictly greater: in a block of 10, position 10 is not past the end but 11 is.
    return position >= 0 && static_cast<uint64_t>(position) > size;
}

} // namespace

ZVIOMemStream::~ZVIOMemStream() {
    // Cannot fail: closing a memory stream only marks it closed.
    (void)close();
    freeBlock();
}

void ZVIOMemStream::freeBlock() {
    if (ownsData_) {
        delete[] data_;
    }
    data_ = nullptr;
    size_ = 0;
    ownsData_ = false;
}

int32_t ZVIOMemStream::initialize(uint64_t size) {
    if (open_) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidState);
    }
    uint8_t* block = nullptr;
    if (size > 0) {
        if (size > std::numeric_limits<std::size_t>::max()) {
            return zvStreamReportStatus(ZVI_STS_IO_OutOfMemory);
        }
        // The new block is obtained before the old one is released, so a failed allocation leaves
        // the stream as it was. The trailing parentheses zero the bytes.
        block = new (std::nothrow) uint8_t[static_cast<std::size_t>(size)]();
        if (block == nullptr) {
            return zvStreamReportStatus(ZVI_STS_IO_OutOfMemory);
        }
    }
    freeBlock();
    data_ = block;
    size_ = size;
    ownsData_ = true;
    position_ = -1;
    atEnd_ = size == 0;
    return 0;
}

int32_t ZVIOMemStream::initialize(void* block, uint64_t size) {
    if (block == nullptr) {
        return initialize(size);
    }
    if (open_) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidState);
    }
    freeBlock();
    data_ = static_cast<uint8_t*>(block);
    size_ = size;
    ownsData_ = false;
    position_ = -1;
    atEnd_ = size == 0;
    return 0;
}

int32_t ZVIOMemStream::open() {
    // Opening a stream that is already open keeps its position.
    if (!open_) {
        open_ = true;
        position_ = 0;
        atEnd_ = size_ == 0;
    }
    return 0;
}

int32_t ZVIOMemStream::close() {
    if (open_) {
        open_ = false;
        position_ = -1;
    }
    return 0;
}

uint32_t ZVIOMemStream::claim(uint32_t count) {
    if (!open_) {
        return 0;
    }
    // Standing at or past the end raises the flag even for a count of 0.
    if (position_ >= 0 && static_cast<uint64_t>(position_) >= size_) {
        atEnd_ = true;
        return 0;
    }
    uint32_t moved = bytesAvailable(position_, size_, count);
    // With size 10 and position 6, a count of 4 moves 4 bytes and leaves the flag clear, while a
    // count of 8 also moves 4 but raises it. A negative position moves nothing and is not an end.
    atEnd_ = moved < count && position_ >= 0;
    return moved;
}

uint32_t ZVIOMemStream::read(void* buffer, uint32_t count) {
    uint32_t moved = claim(count);
    if (moved > 0) {
        std::memcpy(buffer, data_ + position_, moved);
        position_ += moved;
    }
    return moved;
}

uint32_t ZVIOMemStream::write(const void* buffer, uint32_t count) {
    uint32_t moved = claim(count);
    if (moved > 0) {
        std::memcpy(data_ + position_, buffer, moved);
        position_ += moved;
    }
    return moved;
}

int32_t ZVIOMemStream::seek(int64_t offset, ZVIOSeekOrigin origin) {
    int64_t base = 0;
    switch (origin) {
    case ZVIO_SEEK_START:
        base = 0;
        break;
    case ZVIO_SEEK_CURRENT:
        base = position_;
        break;
    case ZVIO_SEEK_END:
        // Such a size has no int64_t value, so it cannot serve as a base.
        if (size_ > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
        }
        base = static_cast<int64_t>(size_);
        break;
    default:
        return zvStreamReportStatus(ZVI_STS_BadParameter);
    }
    if (!open_) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidState);
    }
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target)) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    // Negative targets are accepted; claim then moves nothing. From the end of a 10-byte block,
    // offset -4 gives 6 and offset -12 gives -2.
    position_ = target;
    atEnd_ = pastEnd(position_, size_);
    return 0;
}

std::unique_ptr<ZVIOStreamInf> ZVIOMemStream::duplicate() {
    if (data_ == nullptr || size_ == 0) {
        return nullptr;
    }
    std::unique_ptr<ZVIOMemStream> copy(new (std::nothrow) ZVIOMemStream());
    // Goes through the overload for a lent block, so both streams work on the same bytes and a
    // write through one shows in the other.
    if (copy == nullptr || copy->initialize(data_, size_) != 0) {
        return nullptr;
    }
    return copy;
}

} // namespace Zenvarlabs
