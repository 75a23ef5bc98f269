// A read-ahead window over a stream for a plane reader: headers and small
// bodies are taken from memory instead of one stream call each.
#pragma once

#include "support/ZVIOStream.h"

#include <cstdint>
#include <memory>

namespace Zenvarlabs {

class TG3StreamBuffer {
public:
    static constexpr int32_t kDefaultCapacity = 4096;
    static constexpr int32_t kScanCapacity = 0x40000;

    explicit TG3StreamBuffer(int32_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    // Drops the contents when the capacity changes.
    void setCapacity(int32_t capacity);
    // Within the buffered bytes only the read pointer moves; elsewhere the
    // window is filled from the position. 8 when the memory cannot be
    // allocated, 2001 when the stream cannot be sought.
    [[nodiscard]] int32_t seek(ZVIOStreamInf& stream, int64_t position);
    // Up to count bytes into out, refilling as needed; *got tells how many
    // (fewer only at the end of the stream). 2001 when a refill fails.
    [[nodiscard]] int32_t read(ZVIOStreamInf& stream, uint8_t* out, uint64_t count, uint64_t* got);
    // Seeks the stream to the logical position and empties the buffer.
    int32_t release(ZVIOStreamInf& stream);
    // The unread bytes in memory, refilled first when fewer than want are
    // left and the stream has more; fewer than want only at the end of the
    // stream. 2001 before the first fill or when a refill fails.
    [[nodiscard]] int32_t peek(ZVIOStreamInf& stream, uint32_t want, const uint8_t** bytes,
                               uint32_t* available) {
        if (endPosition_ < 0) {
            return peekFailure();
        }
        if (unread() < want && !lastFillShort_) {
            const int32_t status = refill(stream);
            if (status != 0) {
                return status;
            }
        }
        *bytes = memory_.get() + readIndex_;
        *available = unread();
        return 0;
    }
    // Moves the read pointer over count of the bytes peek made available.
    void skip(uint32_t count) { readIndex_ += count; }
    // Frees the memory; the next seek fills it again.
    void drop();

    // -1 before the first fill.
    int64_t position() const { return endPosition_ < 0 ? -1 : endPosition_ - unread(); }

private:
    uint32_t unread() const { return validEnd_ - readIndex_; }
    [[nodiscard]] int32_t fill(ZVIOStreamInf& stream, int64_t position);
    [[nodiscard]] int32_t refill(ZVIOStreamInf& stream);
    [[nodiscard]] static int32_t peekFailure();

    std::unique_ptr<uint8_t[]> memory_;
    uint32_t readIndex_ = 0;
    uint32_t validEnd_ = 0;
    int32_t capacity_;
    int64_t endPosition_ = -1;
    bool lastFillShort_ = false;
};

} // namespace Zenvarlabs
