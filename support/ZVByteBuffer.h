// A growable block of bytes from the C allocator. Growing reallocates to
// exactly the size asked for; shrinking keeps the allocation.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

class ZVByteBuffer {
public:
    ZVByteBuffer() = default;
    // A buffer that cannot grow stays empty, which getSize() shows.
    explicit ZVByteBuffer(uint64_t size) { (void)resize(size); }
    ~ZVByteBuffer();
    ZVByteBuffer(const ZVByteBuffer&) = delete;
    ZVByteBuffer& operator=(const ZVByteBuffer&) = delete;

    // Sets the size, growing the allocation when it is too small. When growing
    // fails the old data is freed and the buffer becomes empty. Returns whether
    // the buffer has data afterwards (so an empty buffer resized to 0 gives
    // false).
    bool resize(uint64_t size);
    // Sets every byte of the current size.
    void fill(uint8_t value);

    uint8_t* getData() { return data_; }
    const uint8_t* getData() const { return data_; }
    uint64_t getSize() const { return size_; }
    uint64_t getCapacity() const { return capacity_; }
    // Whether the last resize had to attempt an allocation.
    bool wasReallocated() const { return reallocated_; }

private:
    void release();

    uint64_t capacity_ = 0;
    uint64_t size_ = 0;
    uint8_t* data_ = nullptr;
    bool reallocated_ = false;
};

} // namespace Zenvarlabs
