// The abstract byte stream that every reader and writer works through, so the
// same code reads a file, a window of a file or a memory block.
#pragma once

#include "support/ZVStatus.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zenvarlabs {

// Seek origins; any other value is refused by every stream.
enum ZVIOSeekOrigin : int32_t {
    ZVIO_SEEK_START = 2,
    ZVIO_SEEK_CURRENT = 3,
    ZVIO_SEEK_END = 4,
};

// Contract shared by every stream: a stream is created closed; initialize
// gives it its data source, open makes it usable, close ends use but keeps the
// source so it can be opened again, and the destructor frees what the stream
// owns. The caller owns every stream it creates.
class ZVIOStreamInf {
public:
    virtual ~ZVIOStreamInf() = default;

    // True when the last read reached the end of the data.
    virtual bool isEOF() = 0;
    virtual bool isOpen() = 0;
    [[nodiscard]] virtual int32_t open() = 0;
    // Ends use but keeps the data source, so the stream can be opened again.
    [[nodiscard]] virtual int32_t close() = 0;
    // Bytes moved; fewer than asked means end of data or failure, told apart
    // by isEOF and getLastError. A short read that is not at the end is a
    // failure even when getLastError says 0.
    virtual uint32_t read(void* buffer, uint32_t count) = 0;
    virtual uint32_t write(const void* buffer, uint32_t count) = 0;
    [[nodiscard]] virtual int32_t seek(int64_t offset, ZVIOSeekOrigin origin) = 0;
    // -1 when the stream has no position.
    virtual int64_t tell() = 0;
    // A new, unopened stream over the same data and settings, owned by the
    // caller; null on failure.
    virtual std::unique_ptr<ZVIOStreamInf> duplicate() = 0;
    // A status code describing the last failure (1 for a stream that has no
    // finer notion of errors).
    [[nodiscard]] virtual int32_t getLastError() = 0;
    virtual const char* getID() = 0;
    // Reads through the next delimiter byte. Returns a malloc'd buffer (the
    // caller frees it with free) holding the bytes read, delimiter last, with
    // no terminating zero, and its length in *length. The final piece of a
    // stream that ends without a delimiter is returned too; null at the end of
    // the data, on a read error or when the buffer cannot grow.
    virtual uint8_t* readUntil(uint8_t delimiter, std::size_t* length);
    // True when the last failure is worth repeating as it is (the operation
    // was interrupted or would have blocked). Streams without such failures
    // keep the default.
    virtual bool isLastErrorTransient() { return false; }
    // The cause of the last failure in words ("No space left on device",
    // "unexpected end of file"), or null when the stream cannot tell.
    virtual const char* getLastErrorCause() { return nullptr; }
    // The file the stream reads or writes, as its user named it, for
    // messages; null for a stream over memory.
    virtual const char* getFileName() { return nullptr; }
};

// Records a stream failure that carries no message parameters in the calling
// thread's status record and returns its code.
[[nodiscard]] int32_t zvStreamReportStatus(int32_t code);

// Records the failure of a read or write that came back short in the calling
// thread's status record and returns its code: the stream's getLastError, or
// `fallback` when that says 0 (a message without placeholders). The record's
// source names the file and the cause when the stream knows them, as in
// "out.bmp: No space left on device".
[[nodiscard]] int32_t zvReportStreamFailure(ZVIOStreamInf& stream, int32_t fallback);
// Adds the stream's file and the cause of its last failure to the record of
// `code` as its source ("out.tif: File too large"), keeping the record's
// parameters, for a library's own code whose message has its own words.
// Returns the code.
[[nodiscard]] int32_t zvAddStreamFailureSource(int32_t code, ZVIOStreamInf& stream);
// Records `code` (a message without placeholders) with the source
// "<file>: <cause>", either part left out when null, and returns the code.
[[nodiscard]] int32_t zvReportFileFailure(int32_t code, const char* file, const char* cause);

} // namespace Zenvarlabs
