// The abstract byte stream that every reader and writer works through, so the
// same code reads a file, a window of a file or a memory block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenvarlabs {

// Stream-module status codes.
constexpr int32_t ZVI_STS_IO_NotInitialized = 145003;
constexpr int32_t ZVI_STS_IO_Unsupported = 145010;
constexpr int32_t ZVI_STS_IO_InvalidArgs = 145011;
constexpr int32_t ZVI_STS_IO_InvalidState = 145012;
constexpr int32_t ZVI_STS_IO_OutOfMemory = 145013;
constexpr int32_t ZVI_STS_IO_FileLock = 145014;
constexpr int32_t ZVI_STS_IO_FileUnlock = 145015;

// Seek origins; any other value is refused by every stream.
enum ZVIOSeekOrigin : int32_t {
    ZVIO_SEEK_START = 2,
    ZVIO_SEEK_CURRENT = 3,
    ZVIO_SEEK_END = 4,
};

class ZVIOStreamInf {
public:
    virtual ~ZVIOStreamInf() = default;

    // True when the last read reached the end of the data.
    virtual bool isEOF() = 0;
    virtual bool isOpen() = 0;
    virtual int32_t open() = 0;
    // Ends use but keeps the data source, so the stream can be opened again.
    virtual int32_t close() = 0;
    // Bytes moved; fewer than asked means end of data or failure, told apart
    // by isEOF and getLastError.
    virtual uint32_t read(void* buffer, uint32_t count) = 0;
    virtual uint32_t write(const void* buffer, uint32_t count) = 0;
    virtual int32_t seek(int64_t offset, ZVIOSeekOrigin origin) = 0;
    // -1 when the stream has no position.
    virtual int64_t tell() = 0;
    // A new, unopened stream over the same data and settings; null on failure.
    virtual ZVIOStreamInf* duplicate() = 0;
    virtual int32_t getLastError() = 0;
    virtual const char* getID() = 0;
    // Reads through the next delimiter byte. Returns a malloc'd buffer (the
    // caller frees it with free) holding the bytes read, delimiter last, with
    // no terminating zero, and its length in *length. The final piece of a
    // stream that ends without a delimiter is returned too; null at the end of
    // the data, on a read error or when the buffer cannot grow.
    virtual uint8_t* readUntil(uint8_t delimiter, std::size_t* length);
};

} // namespace Zenvarlabs
