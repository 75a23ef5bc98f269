// A stream over a C FILE that somebody else opened and will close.
#pragma once

#include "support/ZVIOStream.h"

#include <cstdint>
#include <cstdio>

namespace Zenvarlabs {

class ZVSTDIOStream : public ZVIOStreamInf {
public:
    ZVSTDIOStream() = default;
    // Leaves the file open: it belongs to the caller.
    ~ZVSTDIOStream() override = default;
    ZVSTDIOStream(const ZVSTDIOStream&) = delete;
    ZVSTDIOStream& operator=(const ZVSTDIOStream&) = delete;

    // 1 for a null file, else 0.
    [[nodiscard]] int32_t initialize(std::FILE* file);

    bool isEOF() override;
    // True while a file is set; close does not change it.
    bool isOpen() override { return file_ != nullptr; }
    // 1 when no file is set, else 0.
    [[nodiscard]] int32_t open() override;
    // Flushes the file and leaves it open; 1 when the flush fails.
    [[nodiscard]] int32_t close() override;
    uint32_t read(void* buffer, uint32_t count) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    // Offsets are limited to 32 bits. 1 for an unknown origin, a larger
    // offset, a failing C seek or no file.
    [[nodiscard]] int32_t seek(int64_t offset, ZVIOSeekOrigin origin) override;
    // -1 on error, without a file or past the 32-bit range.
    int64_t tell() override;
    // Another stream over the same file.
    std::unique_ptr<ZVIOStreamInf> duplicate() override;
    // 0 while the file's error indicator is clear, 1 once it is set (145003
    // without a file).
    [[nodiscard]] int32_t getLastError() override;
    const char* getID() override { return "zv_stdiostream:"; }
    // The last failed transfer was interrupted or would have blocked.
    bool isLastErrorTransient() override { return lastErrorTransient_; }

    void clearError();
    bool hasError();
    [[nodiscard]] int32_t flush();

private:
    void noteShortTransfer();

    std::FILE* file_ = nullptr;
    bool lastErrorTransient_ = false;
};

} // namespace Zenvarlabs
