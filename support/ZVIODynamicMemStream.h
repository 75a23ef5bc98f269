// A growable memory stream for assembling data in memory. Writes past the end
// extend the data (a gap left by a seek is zero-filled); close keeps the data,
// so its address and length can still be read.
#pragma once

#include "support/ZVIOStream.h"

#include <cstddef>
#include <cstdint>

namespace Zenvarlabs {

class ZVIODynamicMemStream : public ZVIOStreamInf {
public:
    using AllocateFn = void* (*)(std::size_t size);
    using FreeFn = void (*)(void* memory);
    using ReallocateFn = void* (*)(void* memory, std::size_t size);

    // Uses the C allocator until initialize names other functions.
    ZVIODynamicMemStream();
    ~ZVIODynamicMemStream() override;
    ZVIODynamicMemStream(const ZVIODynamicMemStream&) = delete;
    ZVIODynamicMemStream& operator=(const ZVIODynamicMemStream&) = delete;

    // Sets the memory functions (reallocate may be null: allocate, copy and
    // free are used instead), then initialize(initialSize, growthFactor).
    [[nodiscard]] int32_t initialize(uint32_t initialSize, AllocateFn allocate, FreeFn free,
                                     ReallocateFn reallocate, float growthFactor);
    // Allocates the first block. 145012 while open; 145011 unless
    // 1.0 < growthFactor <= 2.0; 145013 when the block cannot be allocated.
    [[nodiscard]] int32_t initialize(uint32_t initialSize, float growthFactor);

    bool isEOF() override { return atEnd_; }
    bool isOpen() override { return open_; }
    // Positions at 0 and clears the end flag; always 0.
    [[nodiscard]] int32_t open() override;
    [[nodiscard]] int32_t close() override;
    uint32_t read(void* buffer, uint32_t count) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    // The position may lie past the data. 1 for an unknown origin or a
    // negative target, 145011 for an offset or target beyond 32 bits, 145012
    // while closed.
    [[nodiscard]] int32_t seek(int64_t offset, ZVIOSeekOrigin origin) override;
    // -1 while closed.
    int64_t tell() override;
    // A closed stream holding a copy of the data, with the same memory
    // functions and growth factor; null when an allocation fails.
    std::unique_ptr<ZVIOStreamInf> duplicate() override;
    // 1 normally; 145013 when the last operation failed to allocate.
    [[nodiscard]] int32_t getLastError() override { return lastError_; }
    const char* getID() override { return "zv_dynamicmemstream:"; }
    // Searches the data directly; the last piece without a delimiter is
    // returned as the default does.
    uint8_t* readUntil(uint8_t delimiter, std::size_t* length) override;

    // The data written so far; stays valid after close until the next write,
    // initialize or detachBuffer.
    const uint8_t* getData() const { return data_; }
    uint32_t getSize() const { return size_; }
    // Hands the block to the caller, who frees it with the stream's free
    // function; the stream forgets it and closes. 145011 for a null slot.
    [[nodiscard]] int32_t detachBuffer(void** block);

private:
    [[nodiscard]] int32_t failAllocation();
    bool grow(uint32_t needed);
    void freeData();

    uint8_t* data_ = nullptr;
    uint32_t initialSize_ = 0;
    uint32_t capacity_ = 0;
    uint32_t size_ = 0;
    int32_t position_ = -1;
    bool open_ = false;
    AllocateFn allocate_;
    FreeFn free_;
    ReallocateFn reallocate_;
    int32_t lastError_ = 1;
    bool atEnd_ = false;
    float growthFactor_ = 1.6f;
};

} // namespace Zenvarlabs
