/*
 * Serves reads from a window of stream bytes held in memory and goes to the stream only when the
 * window cannot satisfy them. The window is described by a read index, the end of the valid bytes
 * and the stream offset just past them; the logical position is that offset less the unread bytes.
 * An offset of -1 marks a window that holds nothing, and reading fails until a seek has filled it.
 * A short stream read is taken as the end of the stream and stops further refills.
 */
#include "tessara/planestore/TG3StreamBuffer.h"

#include "support/ZVStatus.h"
#include "tessara/common/TG3KernelStatus.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Zenvarlabs {

// The memory is sized by the old capacity, so it is freed and the next fill allocates anew. The
// position is lost with it, so a seek must come before the next read.
void TG3StreamBuffer::setCapacity(int32_t capacity) {
    if (capacity == capacity_) {
        return;
    }
    capacity_ = capacity;
    memory_.reset();
    readIndex_ = validEnd_ = 0;
    endPosition_ = -1;
    lastFillShort_ = false;
}

int32_t TG3StreamBuffer::fill(ZVIOStreamInf& stream, int64_t position) {
    if (!memory_) {
        memory_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity_)]);
        if (!memory_) {
            return zvTG3Fail(ZVI_STS_OutOfMemory);
        }
    }
    // Emptied before the stream is touched, so a failed seek leaves no stale bytes that a later
    // seek could take for valid ones.
    readIndex_ = validEnd_ = 0;
    endPosition_ = -1;
    if (position < 0 || stream.seek(position, ZVIO_SEEK_START) != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    const uint32_t got = stream.read(memory_.get(), static_cast<uint32_t>(capacity_));
    validEnd_ = got;
    endPosition_ = position + got;
    lastFillShort_ = got < static_cast<uint32_t>(capacity_);
    return 0;
}

int32_t TG3StreamBuffer::refill(ZVIOStreamInf& stream) {
    const uint32_t keep = unread();
    // The ranges may overlap, hence memmove. With a full window of 4096 and the read index at
    // 1000, 3096 bytes move to the front and 1000 are requested behind them.
    std::memmove(memory_.get(), memory_.get() + readIndex_, keep);
    readIndex_ = 0;
    validEnd_ = keep;
    // Seeks each time, so the refill does not depend on where the stream was left.
    if (stream.seek(endPosition_, ZVIO_SEEK_START) != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    const uint32_t want = static_cast<uint32_t>(capacity_) - keep;
    const uint32_t got = stream.read(memory_.get() + keep, want);
    validEnd_ += got;
    endPosition_ += got;
    lastFillShort_ = got < want;
    return 0;
}

int32_t TG3StreamBuffer::seek(ZVIOStreamInf& stream, int64_t position) {
    if (endPosition_ >= 0) {
        if (position == this->position()) {
            return 0;
        }
        const int64_t first = endPosition_ - validEnd_;
        // The end offset itself counts as inside: nothing is then unread and the next read refills
        // from there. For a window over 4096 to 8192, seeking to 5000 sets the read index to 904.
        if (position >= first && position <= endPosition_) {
            readIndex_ = static_cast<uint32_t>(position - first);
            return 0;
        }
    }
    return fill(stream, position);
}

int32_t TG3StreamBuffer::read(ZVIOStreamInf& stream, uint8_t* out, uint64_t count, uint64_t* got) {
    *got = 0;
    if (endPosition_ < 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    // Large requests pass through the window piece by piece: 10000 bytes from a full window of
    // 4096 are copied as 4096, 4096 and 1808.
    while (*got < count) {
        if (unread() == 0) {
            if (lastFillShort_) {
                return 0;
            }
            const int32_t status = refill(stream);
            if (status != 0) {
                return status;
            }
            continue;
        }
        const uint64_t take = std::min<uint64_t>(unread(), count - *got);
        std::memcpy(out + *got, memory_.get() + readIndex_, take);
        readIndex_ += static_cast<uint32_t>(take);
        *got += take;
    }
    return 0;
}

int32_t TG3StreamBuffer::peekFailure() {
    return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
}

// Unlike release, this leaves the stream where it is and forgets the logical position.
void TG3StreamBuffer::drop() {
    memory_.reset();
    readIndex_ = validEnd_ = 0;
    endPosition_ = -1;
    lastFillShort_ = false;
}

int32_t TG3StreamBuffer::release(ZVIOStreamInf& stream) {
    // Must be taken before the fields are reset, since it is computed from them. It is -1 for an
    // unfilled window, and the stream is then not moved.
    const int64_t logical = position();
    readIndex_ = validEnd_ = 0;
    endPosition_ = -1;
    lastFillShort_ = false;
    if (logical >= 0 && stream.seek(logical, ZVIO_SEEK_START) != 0) {
        return zvTG3Fail(ZVI_STS_TessaraKernel_ReadError);
    }
    return 0;
}

} // namespace Zenvarlabs
