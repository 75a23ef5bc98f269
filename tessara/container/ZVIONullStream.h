// A stream that stores nothing: writes and reads only move the position. A
// database without a table of contents sends its header copies here.
#pragma once

#include "support/ZVIOStream.h"

namespace Zenvarlabs {

class ZVIONullStream : public ZVIOStreamInf {
public:
    bool isEOF() override { return false; }
    bool isOpen() override { return open_; }
    [[nodiscard]] int32_t open() override;
    [[nodiscard]] int32_t close() override;
    // 0 while closed; else the count, with the buffer left untouched.
    uint32_t read(void* buffer, uint32_t count) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    // 1 while closed and for the end origin (there is no end).
    [[nodiscard]] int32_t seek(int64_t offset, ZVIOSeekOrigin origin) override;
    int64_t tell() override { return position_; }
    // A new closed null stream at position 0; null on allocation failure.
    std::unique_ptr<ZVIOStreamInf> duplicate() override;
    [[nodiscard]] int32_t getLastError() override { return 0; }
    const char* getID() override { return "null://null"; }

private:
    int64_t position_ = 0;
    bool open_ = false;
};

} // namespace Zenvarlabs
