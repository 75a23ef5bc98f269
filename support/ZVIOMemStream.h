// A stream over a fixed memory block, either allocated by the stream or lent
// by the caller. The block never grows.
#pragma once

#include "support/ZVIOStream.h"

#include <cstdint>

namespace Zenvarlabs {

class ZVIOMemStream : public ZVIOStreamInf {
public:
    ZVIOMemStream() = default;
    ~ZVIOMemStream() override;
    ZVIOMemStream(const ZVIOMemStream&) = delete;
    ZVIOMemStream& operator=(const ZVIOMemStream&) = delete;

    // A zero-filled block of `size` bytes owned by the stream. 145012 while
    // open, 145013 when the block cannot be allocated.
    [[nodiscard]] int32_t initialize(uint64_t size);
    // The caller's block, which must outlive the stream; a null block behaves
    // as initialize(size). 145012 while open.
    [[nodiscard]] int32_t initialize(void* block, uint64_t size);

    bool isEOF() override { return atEnd_; }
    bool isOpen() override { return open_; }
    // Positions at 0; always 0.
    [[nodiscard]] int32_t open() override;
    [[nodiscard]] int32_t close() override;
    uint32_t read(void* buffer, uint32_t count) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    // The position may be set anywhere; reads and writes outside the block
    // move nothing. 3 for an unknown origin, 145012 while closed, 145011 when
    // the target overflows.
    [[nodiscard]] int32_t seek(int64_t offset, ZVIOSeekOrigin origin) override;
    // -1 while closed.
    int64_t tell() override { return open_ ? position_ : -1; }
    // A closed stream over the same block that does not own it (the block
    // must outlive it); null when there is no data.
    std::unique_ptr<ZVIOStreamInf> duplicate() override;
    [[nodiscard]] int32_t getLastError() override { return 1; }
    const char* getID() override { return "zv_memstream:"; }

private:
    void freeBlock();
    // The bytes a transfer of `count` may move at the position (0 when closed
    // or outside the block); raises the end flag when it reaches past the block.
    uint32_t claim(uint32_t count);

    uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    int64_t position_ = -1;
    bool ownsData_ = false;
    bool open_ = false;
    bool atEnd_ = false;
};

} // namespace Zenvarlabs
