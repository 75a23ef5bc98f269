/*
 * Adapts a borrowed C FILE to the stream interface, leaving buffering, position and error state to
 * the C library. initialize has to supply the file first; without one, transfers move 0 bytes and
 * seeking fails. A short transfer also records whether its cause was transient, for a caller
 * deciding what to do next.
 */
#include "support/ZVSTDIOStream.h"

#include "support/ZVIOCRuntime.h"
#include "support/ZVStatus.h"

#include <cerrno>
#include <limits>
#include <new>

namespace Zenvarlabs {

int32_t ZVSTDIOStream::initialize(std::FILE* file) {
    file_ = file;
    lastErrorTransient_ = false;
    return file == nullptr ? zvStreamReportStatus(ZVI_STS_Failure) : 0;
}

bool ZVSTDIOStream::isEOF() {
    return file_ == nullptr || std::feof(file_) != 0;
}

int32_t ZVSTDIOStream::open() {
    return file_ == nullptr ? zvStreamReportStatus(ZVI_STS_Failure) : 0;
}

// Having no file counts as success here, unlike in flush.
int32_t ZVSTDIOStream::close() {
    if (file_ != nullptr && std::fflush(file_) != 0) {
        return zvStreamReportStatus(ZVI_STS_Failure);
    }
    return 0;
}

// Needs a non-null file_ and the errno of the transfer just made. A read cut short by the end of
// the file leaves the error indicator clear, so it is not transient.
void ZVSTDIOStream::noteShortTransfer() {
    lastErrorTransient_ = std::ferror(file_) != 0 && zvErrnoIsTransient(errno);
}

uint32_t ZVSTDIOStream::read(void* buffer, uint32_t count) {
    if (file_ == nullptr) {
        return 0;
    }
    // Cleared so that a value left by an earlier call is not taken for the cause of a short read.
    errno = 0;
    auto moved = static_cast<uint32_t>(std::fread(buffer, 1, count, file_));
    if (moved < count) {
        noteShortTransfer();
    }
    return moved;
}

uint32_t ZVSTDIOStream::write(const void* buffer, uint32_t count) {
    if (file_ == nullptr) {
        return 0;
    }
    errno = 0;
    auto moved = static_cast<uint32_t>(std::fwrite(buffer, 1, count, file_));
    if (moved < count) {
        noteShortTransfer();
    }
    return moved;
}

int32_t ZVSTDIOStream::seek(int64_t offset, ZVIOSeekOrigin origin) {
    const int whence = zvSeekWhence(origin);
    if (whence < 0) {
        return zvStreamReportStatus(ZVI_STS_Failure);
    }
    // The limits are checked before the cast because long may have only 32 bits.
    if (file_ == nullptr || offset < std::numeric_limits<int32_t>::min() ||
        offset > std::numeric_limits<int32_t>::max() ||
        std::fseek(file_, static_cast<long>(offset), whence) != 0) {
        return zvStreamReportStatus(ZVI_STS_Failure);
    }
    return 0;
}

int64_t ZVSTDIOStream::tell() {
    if (file_ == nullptr) {
        return -1;
    }
    long position = std::ftell(file_);
    // A failing ftell already gives -1, which passes through unchanged.
    return position > std::numeric_limits<int32_t>::max() ? -1 : position;
}

// The copy shares the file position and error indicator, but its transient flag starts false. Null
// when the allocation fails.
std::unique_ptr<ZVIOStreamInf> ZVSTDIOStream::duplicate() {
    std::unique_ptr<ZVSTDIOStream> copy(new (std::nothrow) ZVSTDIOStream());
    if (copy != nullptr) {
        copy->file_ = file_;
    }
    return copy;
}

int32_t ZVSTDIOStream::getLastError() {
    if (file_ == nullptr) {
        return ZVI_STS_IO_NotInitialized;
    }
    return std::ferror(file_) != 0 ? ZVI_STS_Failure : 0;
}

void ZVSTDIOStream::clearError() {
    if (file_ != nullptr) {
        // This resets the end-of-file indicator too, so isEOF turns false.
        std::clearerr(file_);
    }
    lastErrorTransient_ = false;
}

bool ZVSTDIOStream::hasError() {
    return file_ != nullptr && std::ferror(file_) != 0;
}

int32_t ZVSTDIOStream::flush() {
    if (file_ == nullptr || std::fflush(file_) != 0) {
        return zvStreamReportStatus(ZVI_STS_Failure);
    }
    return 0;
}

} // namespace Zenvarlabs
