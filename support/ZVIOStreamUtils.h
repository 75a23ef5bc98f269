// Free functions that work on any stream: duplicate, copy, compare, size,
// save and format, and the factories of the common streams.
//
// Copies never report a source that stopped early as success: a source read
// that comes back short while the source is not at its end fails with the
// source's getLastError (1 when that says 0).
#pragma once

#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOFileStream.h"
#include "support/ZVIOStream.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace Zenvarlabs {

// The duplicate of `stream`; when `stream` is open the duplicate is opened
// too and moved to the same position. Null on any failure.
std::unique_ptr<ZVIOStreamInf> zvStreamDuplicateOpen(ZVIOStreamInf* stream);

// Closes and deletes the stream in the slot and nulls the slot; the close
// status (0 for an empty slot).
[[nodiscard]] int32_t zvStreamCloseAndDelete(ZVIOStreamInf** slot);

// Compares the whole contents of two streams, leaving both positions as they
// were. 0 equal; 1 different, a read failure or a position that cannot be
// taken; the status of the first seek back that fails; 8 out of memory.
[[nodiscard]] int32_t zvStreamCompare(ZVIOStreamInf* a, ZVIOStreamInf* b);

// Copies the source from its position to its end. 1 when a write comes back
// short; the source's error when it stops before its end.
[[nodiscard]] int32_t zvStreamCopy(ZVIOStreamInf* destination, ZVIOStreamInf* source);

// Copies exactly `count` bytes. 145012 when the source ends before the count;
// the source's error when a read fails; the destination's getLastError (1
// when 0) when a write fails. Writes that fail transiently
// (isLastErrorTransient) are repeated, a bounded number of times in a row.
[[nodiscard]] int32_t zvStreamCopyBytes(ZVIOStreamInf* destination, ZVIOStreamInf* source,
                                        uint64_t count);

// Writes the whole stream into the file (created or truncated), leaving the
// stream's position as it was. 1 when the position cannot be taken or the
// file cannot be opened; otherwise the failing step's status.
[[nodiscard]] int32_t zvStreamSaveToFile(ZVIOStreamInf* stream, const ZVFileSpec& spec);

// The size of the stream's data, leaving the position as it was; -1 when a
// step fails.
int64_t zvStreamGetSize(ZVIOStreamInf* stream);

// A new, opened file stream; null (nothing left behind) on any failure.
ZVIOFileStream* zvOpenFileStream(const ZVFileSpec& spec, const char* mode);
// The same, with a UTF-8 path.
ZVIOFileStream* zvOpenFileStreamByPath(const char* path, const char* mode);

// A new, opened growable memory stream of 4096 bytes with growth factor 1.6;
// null on failure.
ZVIODynamicMemStream* zvCreateDynamicMemStream();

// A new, opened memory stream owning a copy of the bytes, positioned at its
// start. 145011 for a null slot, null bytes with a count or a count beyond 32
// bits; 8 when the stream cannot be created; else the failing step's status.
// On failure *stream is null.
[[nodiscard]] int32_t zvCreateMemStreamFromBytes(ZVIOStreamInf** stream, const void* bytes,
                                                 std::size_t count);

// printf into the stream (at most 32 MiB of text). The number of bytes
// written; -1 when formatting fails, the text is too long or the write is
// short.
int zvStreamPrintf(ZVIOStreamInf* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int zvStreamVPrintf(ZVIOStreamInf* stream, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));

// The 8 bytes of the value, most significant first; true when all were
// written.
bool zvStreamWriteBigEndian64(ZVIOStreamInf* stream, uint64_t value);

} // namespace Zenvarlabs
