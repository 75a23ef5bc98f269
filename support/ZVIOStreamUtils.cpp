/*
 * Copies, compares, measures and saves streams through the ZVIOStreamInf interface, and builds
 * streams that are ready to use. Copies and comparisons run in blocks of 65536 bytes, and a read
 * that comes back short is the cue to ask isEOF whether the data ended or the read failed. Helpers
 * that must look at a whole stream take its position with tell, move to where they need to be and
 * then seek back. The factories run initialize before open and delete the half-built stream when a
 * step fails.
 */
#include "support/ZVIOStreamUtils.h"

#include "support/ZVFileSpec.h"
#include "support/ZVIODynamicMemStream.h"
#include "support/ZVIOFileStream.h"
#include "support/ZVIOMemStream.h"
#include "support/ZVSignalCatcher.h"
#include "support/ZVStatus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace Zenvarlabs {

namespace {

constexpr uint32_t kCopyBlockSize = 65536;
// Transient write failures in a row, without progress, before a copy gives up.
constexpr int kMaxStalledWrites = 64;
// Sizes in bytes, terminating zero included. Doubling leads from 1024 to exactly 33554432 in 15
// steps, where zvStreamVPrintf stops growing the buffer.
constexpr std::size_t kFirstFormatBuffer = 1024;
constexpr std::size_t kLargestFormatBuffer = 33554432;

// The bytes are left uninitialized, so a caller may look only at the length a read returned. Null
// when memory runs out, which the callers test before they touch a stream's data.
std::unique_ptr<uint8_t[]> copyBlock() {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kCopyBlockSize]);
}

// The error a stream reports, never 0: a short transfer is a failure even
// when the stream cannot say why.
[[nodiscard]] int32_t errorOf(ZVIOStreamInf* stream) {
    int32_t error = stream->getLastError();
    return error != 0 ? error : ZVI_STS_Failure;
}

// Writes all `count` bytes, repeating writes that fail transiently.
[[nodiscard]] int32_t writeFully(ZVIOStreamInf* destination, const uint8_t* bytes, uint32_t count) {
    uint32_t written = 0;
    int stalls = 0;
    while (written < count) {
        uint32_t moved = destination->write(bytes + written, count - written);
        written += moved;
        if (written == count) {
            break;
        }
        // Progress clears the count, so a destination that takes a few bytes at a time is kept
        // going while its failures are transient. The 65th fruitless write in a row ends the
        // attempt, since 65 > 64.
        stalls = moved > 0 ? 0 : stalls + 1;
        // An interruption is repeated unless it asked the run to stop.
        if (!destination->isLastErrorTransient() || stalls > kMaxStalledWrites ||
            ZVUtilSignalCatcher::stopsBlockingCalls()) {
            return zvStreamReportStatus(errorOf(destination));
        }
    }
    return 0;
}

} // namespace

std::unique_ptr<ZVIOStreamInf> zvStreamDuplicateOpen(ZVIOStreamInf* stream) {
    if (stream == nullptr) {
        return nullptr;
    }
    std::unique_ptr<ZVIOStreamInf> copy = stream->duplicate();
    // A closed original gives a closed duplicate, with no position to carry over.
    if (copy == nullptr || !stream->isOpen()) {
        return copy;
    }
    int64_t position = stream->tell();
    // The duplicate must be open before it can be moved. When a step fails, leaving the function
    // frees it, so no stream at a wrong position gets out.
    if (position < 0 || copy->open() != 0 || copy->seek(position, ZVIO_SEEK_START) != 0) {
        return nullptr;
    }
    return copy;
}

int32_t zvStreamCloseAndDelete(ZVIOStreamInf** slot) {
    if (slot == nullptr || *slot == nullptr) {
        return 0;
    }
    // The stream is deleted whatever close returns, so the status is taken first and a failed
    // close cannot be tried again.
    int32_t status = (*slot)->close();
    delete *slot;
    *slot = nullptr;
    return status;
}

int32_t zvStreamCompare(ZVIOStreamInf* a, ZVIOStreamInf* b) {
    if (a == nullptr || b == nullptr) {
        return ZVI_STS_Failure;
    }
    const int64_t positionA = a->tell();
    const int64_t positionB = b->tell();
    if (positionA < 0 || positionB < 0) {
        return ZVI_STS_Failure;
    }
    // Both blocks are allocated before the first seek, so running out of memory leaves the
    // positions untouched.
    auto blockA = copyBlock();
    auto blockB = copyBlock();
    if (!blockA || !blockB) {
        return zvStreamReportStatus(ZVI_STS_OutOfMemory);
    }
    int32_t result = 0;
    if (a->seek(0, ZVIO_SEEK_START) != 0 || b->seek(0, ZVIO_SEEK_START) != 0) {
        result = ZVI_STS_Failure;
    }
    while (result == 0) {
        uint32_t lengthA = a->read(blockA.get(), kCopyBlockSize);
        uint32_t lengthB = b->read(blockB.get(), kCopyBlockSize);
        // Lengths are tested first, so memcmp sees only bytes that both reads filled. Two equal
        // streams of 65536 bytes take two rounds: the full blocks match, then both reads return 0
        // and the end test below decides.
        if (lengthA != lengthB || std::memcmp(blockA.get(), blockB.get(), lengthA) != 0) {
            result = ZVI_STS_Failure;
        } else if (lengthA < kCopyBlockSize) {
            // Equal only when both really ended; a failing read proves nothing.
            result = a->isEOF() && b->isEOF() ? 0 : ZVI_STS_Failure;
            break;
        }
    }
    // Reached after a mismatch or a failed read too. A seek back that fails outweighs the result
    // of the comparison.
    int32_t back = a->seek(positionA, ZVIO_SEEK_START);
    if (back != 0) {
        return back;
    }
    back = b->seek(positionB, ZVIO_SEEK_START);
    return back != 0 ? back : result;
}

int32_t zvStreamCopy(ZVIOStreamInf* destination, ZVIOStreamInf* source) {
    if (destination == nullptr || source == nullptr) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    auto block = copyBlock();
    if (!block) {
        return zvStreamReportStatus(ZVI_STS_OutOfMemory);
    }
    for (;;) {
        uint32_t length = source->read(block.get(), kCopyBlockSize);
        // The bytes are written before the length is judged, so the last partial block reaches the
        // destination. Unlike in zvStreamCopyBytes, one short write ends the copy without a
        // repeat.
        if (length > 0 && destination->write(block.get(), length) != length) {
            return zvStreamReportStatus(ZVI_STS_Failure);
        }
        if (length < kCopyBlockSize) {
            return source->isEOF() ? 0 : zvStreamReportStatus(errorOf(source));
        }
    }
}

int32_t zvStreamCopyBytes(ZVIOStreamInf* destination, ZVIOStreamInf* source, uint64_t count) {
    if (destination == nullptr || source == nullptr) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    auto block = copyBlock();
    if (!block) {
        return zvStreamReportStatus(ZVI_STS_OutOfMemory);
    }
    uint64_t remaining = count;
    while (remaining > 0) {
        // The minimum is taken in 64 bits before narrowing: a remaining count of 4294967296 cast
        // first would become 0 and the loop would make no progress. A count of 100000 is moved as
        // 65536 and then 34464 bytes.
        auto wanted = static_cast<uint32_t>(std::min<uint64_t>(remaining, kCopyBlockSize));
        uint32_t length = source->read(block.get(), wanted);
        if (length < wanted && !source->isEOF()) {
            return zvStreamReportStatus(errorOf(source));
        }
        int32_t status = writeFully(destination, block.get(), length);
        if (status != 0) {
            return status;
        }
        // The source ended early. Its last bytes are already written, so the destination holds a
        // shorter copy when the error is returned.
        if (length < wanted) {
            return zvStreamReportStatus(ZVI_STS_IO_InvalidState);
        }
        remaining -= length;
    }
    return 0;
}

int32_t zvStreamSaveToFile(ZVIOStreamInf* stream, const ZVFileSpec& spec) {
    if (stream == nullptr) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    const int64_t position = stream->tell();
    if (position < 0) {
        return zvStreamReportStatus(ZVI_STS_Failure);
    }
    // Rewinding comes before the file is opened, because "wb" truncates: a stream that cannot
    // rewind leaves an existing file as it was.
    int32_t status = stream->seek(0, ZVIO_SEEK_START);
    if (status != 0) {
        return status;
    }
    ZVIOStreamInf* file = zvOpenFileStream(spec, "wb");
    if (file == nullptr) {
        // Best effort: the failure to report is the file's, not the seek's.
        (void)stream->seek(position, ZVIO_SEEK_START);
        return zvStreamReportStatus(ZVI_STS_Failure);
    }
    status = zvStreamCopy(file, stream);
    // The close status counts only when the copy succeeded, so the first failure is the one
    // returned and an error that shows up at closing is not lost.
    int32_t closed = zvStreamCloseAndDelete(&file);
    if (status == 0) {
        status = closed;
    }
    // Done after a failed copy as well; its own failure is returned only when copying and closing
    // succeeded.
    int32_t back = stream->seek(position, ZVIO_SEEK_START);
    return status != 0 ? status : back;
}

int64_t zvStreamGetSize(ZVIOStreamInf* stream) {
    if (stream == nullptr) {
        return -1;
    }
    const int64_t position = stream->tell();
    if (position < 0 || stream->seek(0, ZVIO_SEEK_END) != 0) {
        return -1;
    }
    const int64_t size = stream->tell();
    // The seek back runs before the size is judged, so a failed tell at the end still returns the
    // stream to its old position.
    if (stream->seek(position, ZVIO_SEEK_START) != 0 || size < 0) {
        return -1;
    }
    return size;
}

ZVIOFileStream* zvOpenFileStream(const ZVFileSpec& spec, const char* mode) {
    auto* stream = new (std::nothrow) ZVIOFileStream();
    if (stream == nullptr) {
        return nullptr;
    }
    // initialize supplies the data source that open needs. The status of a failing step is not
    // passed on; the caller sees only null.
    if (stream->initialize(spec, mode) != 0 || stream->open() != 0) {
        delete stream;
        return nullptr;
    }
    return stream;
}

ZVIOFileStream* zvOpenFileStreamByPath(const char* path, const char* mode) {
    auto* stream = new (std::nothrow) ZVIOFileStream();
    if (stream == nullptr) {
        return nullptr;
    }
    if (stream->initializeFromPath(path, mode) != 0 || stream->open() != 0) {
        delete stream;
        return nullptr;
    }
    return stream;
}

ZVIODynamicMemStream* zvCreateDynamicMemStream() {
    auto* stream = new (std::nothrow) ZVIODynamicMemStream();
    if (stream == nullptr) {
        return nullptr;
    }
    if (stream->initialize(4096, 1.6f) != 0 || stream->open() != 0) {
        delete stream;
        return nullptr;
    }
    return stream;
}

int32_t zvCreateMemStreamFromBytes(ZVIOStreamInf** stream, const void* bytes, std::size_t count) {
    if (stream == nullptr) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    *stream = nullptr;
    // The upper limit comes from write, which takes a 32-bit count: 4294967296 would be narrowed
    // to 0. Null bytes with a count of 0 are accepted and give an empty stream.
    if ((bytes == nullptr && count > 0) || count > std::numeric_limits<uint32_t>::max()) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    auto* created = new (std::nothrow) ZVIOMemStream();
    if (created == nullptr) {
        return zvStreamReportStatus(ZVI_STS_OutOfMemory);
    }
    int32_t status = created->initialize(static_cast<uint64_t>(count));
    if (status == 0) {
        status = created->open();
    }
    if (status == 0 && count > 0 &&
        created->write(bytes, static_cast<uint32_t>(count)) != static_cast<uint32_t>(count)) {
        status = zvStreamReportStatus(errorOf(created));
    }
    if (status == 0) {
        // Writing moved the position past the last byte, so it is set back for the first read.
        status = created->seek(0, ZVIO_SEEK_START);
    }
    if (status != 0) {
        delete created;
        return status;
    }
    *stream = created;
    return 0;
}

int zvStreamPrintf(ZVIOStreamInf* stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = zvStreamVPrintf(stream, format, arguments);
    // va_end must run in the function that called va_start, so the result is held until the list
    // is closed.
    va_end(arguments);
    return result;
}

int zvStreamVPrintf(ZVIOStreamInf* stream, const char* format, va_list arguments) {
    if (stream == nullptr || format == nullptr) {
        return -1;
    }
    std::size_t size = kFirstFormatBuffer;
    for (;;) {
        std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
        if (!text) {
            return -1;
        }
        va_list attempt;
        // vsnprintf uses up the list it is given, so each attempt works on a copy and the caller's
        // list stays fit for the next round.
        va_copy(attempt, arguments);
        int length = std::vsnprintf(text.get(), size, format, attempt);
        va_end(attempt);
        if (length < 0) {
            return -1;
        }
        // vsnprintf returns the full text length, without the zero, even when it had to cut the
        // text. At size 1024 a text of 1022 characters is written; one of 1023 goes round again
        // with 2048.
        if (static_cast<std::size_t>(length) + 1 < size) {
            if (length == 0) {
                return 0;
            }
            auto count = static_cast<uint32_t>(length);
            return stream->write(text.get(), count) == count ? length : -1;
        }
        // Double until the text fits, so it is formatted only once more.
        while (static_cast<std::size_t>(length) + 1 >= size) {
            // A length of 5000 takes size from 1024 through 2048 and 4096 to 8192 before the
            // second formatting.
            if (size >= kLargestFormatBuffer) {
                return -1;
            }
            size *= 2;
        }
    }
}

bool zvStreamWriteBigEndian64(ZVIOStreamInf* stream, uint64_t value) {
    if (stream == nullptr) {
        return false;
    }
    uint8_t bytes[8];
    // Shifting makes the order independent of the host's: 0x0102 puts 0x02 in bytes[7], 0x01 in
    // bytes[6] and 0 in the others.
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<uint8_t>(value & 0xFF);
        value >>= 8;
    }
    return stream->write(bytes, sizeof(bytes)) == sizeof(bytes);
}

} // namespace Zenvarlabs
