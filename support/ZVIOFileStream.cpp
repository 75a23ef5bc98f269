/*
 * Drives a C FILE behind the stream interface. The initialize calls store spec, mode and
 * identifier; open then gets the FILE from openOnce, which works from the kept descriptor when
 * there is one and from the policy's openFile otherwise. Failed C calls leave their errno in
 * lastErrno_, which the error queries and status records are built from, so it has to be set
 * before a failure is reported. A read that fails with EINVAL is repaired in place by
 * recoverAfterError, while a short write is only noted. openedBefore_ outlives close and entitles
 * a later open to retries.
 */
#include "support/ZVIOFileStream.h"

#include "support/ZVIOCRuntime.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>

namespace Zenvarlabs {

namespace {

constexpr const char* kFileScheme = "file://";

// The mode that opens the file again after a failed read without losing its
// contents: a "w" mode would truncate it, so it becomes the matching "r+".
std::string modeForRecovery(const std::string& mode) {
    // "wb" turns into "rb" and then "rb+"; "wb+" turns into "rb+" directly. Modes that start with
    // "r" or "a" pass through unchanged.
    if (mode.empty() || mode[0] != 'w') {
        return mode;
    }
    std::string recovered(1, 'r');
    recovered.append(mode, 1, std::string::npos);
    if (recovered.find('+') == std::string::npos) {
        recovered += '+';
    }
    return recovered;
}

} // namespace

ZVIOFileStream::~ZVIOFileStream() {
    // A destructor cannot report; a writer that needs the flush's verdict
    // closes the stream first.
    (void)close();
    // The FILE runs on its own duplicate, so closing it leaves descriptor_ open until this call.
    closeDescriptor();
}

void ZVIOFileStream::closeDescriptor() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

int32_t ZVIOFileStream::initialize(const ZVFileSpec& spec, const char* mode) {
    // Checked before anything is closed, so a call with bad arguments leaves the current file and
    // setup untouched.
    if (spec.isEmpty() || mode == nullptr || mode[0] == '\0') {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    // Bytes still buffered for the old file are lost when its close fails:
    // the caller hears of it, and the stream stays set up for the old file.
    if (const int32_t status = close(); status != 0) {
        return status;
    }
    closeDescriptor();
    try {
        spec_ = spec;
        // The given spec was not empty, so an empty copy is taken to mean that copying it ran out
        // of memory.
        if (spec_.isEmpty()) {
            throw ZVUtilException(ZVI_STS_OutOfMemory);
        }
        mode_ = mode;
        id_ = spec_.isAbsolute() ? std::string(kFileScheme) + spec_.getPath() : spec_.getPath();
    } catch (...) {
        // All three are cleared together, so a later open reports ZVI_STS_IO_NotInitialized
        // instead of pairing a new spec with an old mode.
        spec_ = ZVFileSpec();
        mode_.clear();
        id_.clear();
        return zvStatusFromCurrentException();
    }
    return 0;
}

int32_t ZVIOFileStream::initializeFromPath(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    try {
        return initialize(ZVFileSpec(path, ZVFileSpec::kUTF8), mode);
    } catch (...) {
        return zvStatusFromCurrentException();
    }
}

int32_t ZVIOFileStream::initializeFromDescriptor(int descriptor, const char* mode,
                                                 const ZVFileSpec& name) {
    if (descriptor < 0) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    // Has to come before the fcntl: initialize closes whatever descriptor_ holds, so run
    // afterwards it would close the new duplicate.
    const int32_t status = initialize(name, mode);
    if (status != 0) {
        return status;
    }
    descriptor_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (descriptor_ < 0) {
        lastErrno_ = errno;
        return reportFailure();
    }
    return 0;
}

int32_t ZVIOFileStream::setReopenPolicy(const ZVIOReopenPolicy& policy) {
    try {
        policy_ = policy;
    } catch (...) {
        return zvStatusFromCurrentException();
    }
    return 0;
}

std::FILE* ZVIOFileStream::openOnce(const char* mode) {
    errno = 0;
    std::FILE* file = nullptr;
    if (descriptor_ >= 0) {
        const int copy = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
        // On success the FILE owns the copy and fclose closes it, while descriptor_ stays open for
        // the next open or recovery.
        file = copy >= 0 ? ::fdopen(copy, mode) : nullptr;
        if (file == nullptr && copy >= 0) {
            // A failed fdopen leaves the copy open, so it is closed here. errno is saved around
            // that call because ::close may overwrite the reason that lastErrno_ takes below.
            const int error = errno;
            ::close(copy);
            errno = error;
        }
    } else if (policy_.openFile) {
        file = policy_.openFile(spec_, mode);
    }
    lastErrno_ = file == nullptr ? errno : 0;
    return file;
}

int32_t ZVIOFileStream::reportFailure() {
    return zvReportFileFailure(ZVI_STS_Failure, getFileName(), getLastErrorCause());
}

int32_t ZVIOFileStream::open() {
    if (file_ != nullptr) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidState);
    }
    if (spec_.isEmpty() || mode_.empty()) {
        return zvStreamReportStatus(ZVI_STS_IO_NotInitialized);
    }
    std::FILE* file = openOnce(mode_.c_str());
    // Only a file that opened before (a reopen after close) earns retries, and
    // only while its failure may clear by itself.
    if (file == nullptr && openedBefore_ && zvErrnoIsTransientForReopen(lastErrno_)) {
        // openOnce refreshes lastErrno_ on every attempt, so a failure that stops being transient
        // ends the waiting before the budget is spent.
        zvRetryWithBackoff(policy_, [&] {
            file = openOnce(mode_.c_str());
            if (file != nullptr) {
                return ZVIORetryVerdict::Done;
            }
            return zvErrnoIsTransientForReopen(lastErrno_) ? ZVIORetryVerdict::TryAgain
                                                           : ZVIORetryVerdict::GiveUp;
        });
    }
    if (file == nullptr) {
        return reportFailure();
    }
    file_ = file;
    openedBefore_ = true;
    lastOperation_ = LastOperation::None;
    lastErrno_ = 0;
    return 0;
}

int32_t ZVIOFileStream::close() {
    if (file_ == nullptr) {
        return 0;
    }
    const int result = std::fclose(file_);
    // fclose invalidates the handle even when it fails. It is cleared before reportFailure runs,
    // because getLastErrorCause would otherwise call std::ferror on a closed FILE.
    file_ = nullptr;
    lastErrno_ = result != 0 ? errno : 0;
    return result != 0 ? reportFailure() : 0;
}

bool ZVIOFileStream::isEOF() {
    return file_ == nullptr || std::feof(file_) != 0;
}

void ZVIOFileStream::noteFailure() {
    lastErrno_ = errno;
}

// Reads and writes must not follow each other on one C file without a seek
// in between.
void ZVIOFileStream::switchTo(LastOperation operation) {
    // A seek by zero keeps the position and meets the C rule. After an open or a seek the last
    // operation is None, so the first transfer needs no extra call.
    if (lastOperation_ != LastOperation::None && lastOperation_ != operation) {
        fseeko(file_, 0, SEEK_CUR);
    }
    lastOperation_ = operation;
}

bool ZVIOFileStream::readFailureIsRecoverable() {
    return openedBefore_ && file_ != nullptr && std::feof(file_) == 0 && std::ferror(file_) != 0 &&
           lastErrno_ == EINVAL;
}

uint32_t ZVIOFileStream::read(void* buffer, uint32_t count) {
    if (file_ == nullptr) {
        return 0;
    }
    switchTo(LastOperation::Reading);
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    // Each pass asks only for what is still missing. With count 100, if fread delivers 40 bytes
    // and then fails with EINVAL, a successful recovery leads to a second fread of 60 bytes at
    // bytes + 40. An ordinary end of file is not recoverable and ends the loop with the short
    // total.
    while (total < count) {
        // Without the reset, an EINVAL left by an earlier call could pass for the cause of this
        // failure.
        errno = 0;
        total += static_cast<uint32_t>(std::fread(bytes + total, 1, count - total, file_));
        if (total == count) {
            break;
        }
        noteFailure();
        if (!recoverAfterError()) {
            break;
        }
    }
    return total;
}

// Makes one attempt at once and uses zvRetryWithBackoff, which waits before each call, only if
// that attempt may be repeated. The position is taken from the failing handle first, since each
// new handle must be moved there.
bool ZVIOFileStream::recoverAfterError() {
    if (!readFailureIsRecoverable()) {
        return false;
    }
    const off_t position = ftello(file_);
    if (position < 0) {
        return false;
    }
    // The failing handle stays until a new one is ready, so a read that
    // gives up still shows an error rather than a closed, ended file.
    const std::string mode = modeForRecovery(mode_);
    std::FILE* replacement = nullptr;
    auto attempt = [&] {
        std::FILE* file = openOnce(mode.c_str());
        if (file == nullptr) {
            return zvErrnoIsTransientForReopen(lastErrno_) ? ZVIORetryVerdict::TryAgain
                                                           : ZVIORetryVerdict::GiveUp;
        }
        // A handle that cannot reach the old position would deliver the wrong bytes, so it is
        // closed and the attempt counts as failed.
        if (fseeko(file, position, SEEK_SET) != 0) {
            lastErrno_ = errno;
            std::fclose(file);
            return ZVIORetryVerdict::TryAgain;
        }
        replacement = file;
        return ZVIORetryVerdict::Done;
    };
    if (attempt() == ZVIORetryVerdict::TryAgain) {
        zvRetryWithBackoff(policy_, attempt);
    }
    if (replacement == nullptr) {
        // The attempts overwrote lastErrno_ with their own errors; this restores the read's
        // failure for the error queries.
        lastErrno_ = EINVAL;
        return false;
    }
    std::fclose(file_);
    file_ = replacement;
    // read goes on with its loop without calling switchTo again, so the new handle is marked as
    // reading here.
    lastOperation_ = LastOperation::Reading;
    lastErrno_ = 0;
    return true;
}

uint32_t ZVIOFileStream::write(const void* buffer, uint32_t count) {
    if (file_ == nullptr) {
        return 0;
    }
    switchTo(LastOperation::Writing);
    errno = 0;
    // Unlike read, nothing is retried: the caller learns of a failure from a count below the one
    // asked for. fwrite may only have buffered the bytes, so an error can still surface in close.
    auto moved = static_cast<uint32_t>(std::fwrite(buffer, 1, count, file_));
    if (moved < count) {
        noteFailure();
    }
    return moved;
}

int32_t ZVIOFileStream::seek(int64_t offset, ZVIOSeekOrigin origin) {
    const int whence = zvSeekWhence(origin);
    if (whence < 0) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidArgs);
    }
    // The fseeko below does what switchTo's seek is for, so the next transfer may go in either
    // direction.
    lastOperation_ = LastOperation::None;
    if (file_ == nullptr) {
        return zvStreamReportStatus(ZVI_STS_IO_InvalidState);
    }
    if (fseeko(file_, static_cast<off_t>(offset), whence) != 0) {
        noteFailure();
        return reportFailure();
    }
    return 0;
}

int64_t ZVIOFileStream::tell() {
    return file_ != nullptr ? ftello(file_) : -1;
}

std::unique_ptr<ZVIOStreamInf> ZVIOFileStream::duplicate() {
    std::unique_ptr<ZVIOFileStream> copy(new (std::nothrow) ZVIOFileStream());
    if (copy == nullptr) {
        return nullptr;
    }
    // A stream made from a descriptor has to be copied through it, as its name may not lead to the
    // file. The copy gets its own duplicate, so either stream can be destroyed first, but both
    // share one file position.
    const int32_t status = descriptor_ >= 0
                               ? copy->initializeFromDescriptor(descriptor_, mode_.c_str(), spec_)
                               : copy->initialize(spec_, mode_.c_str());
    if (status != 0 || copy->setReopenPolicy(policy_) != 0) {
        return nullptr;
    }
    return copy;
}

int32_t ZVIOFileStream::getLastError() {
    if (file_ == nullptr) {
        return ZVI_STS_IO_InvalidState;
    }
    if (std::ferror(file_) == 0) {
        return 0;
    }
    return zvStreamStatusFromErrno(lastErrno_);
}

bool ZVIOFileStream::isLastErrorTransient() {
    return file_ != nullptr && std::ferror(file_) != 0 && zvErrnoIsTransient(lastErrno_);
}

const char* ZVIOFileStream::getLastErrorCause() {
    // An open file with a clear error indicator has no failure to describe, so lastErrno_ is
    // consulted only after an error or when no file is open, as after a failed open or close.
    if (file_ != nullptr && std::ferror(file_) == 0) {
        return std::feof(file_) != 0 ? "unexpected end of file" : nullptr;
    }
    if (lastErrno_ == 0) {
        return nullptr;
    }
    try {
        // The returned pointer refers to cause_, so it holds only until the next call that builds
        // a text or until the stream is destroyed.
        cause_ = std::error_code(lastErrno_, std::generic_category()).message();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return cause_.c_str();
}

const char* ZVIOFileStream::getFileName() {
    return spec_.isEmpty() ? nullptr : spec_.getPath();
}

const char* ZVIOFileStream::getID() {
    if (!id_.empty()) {
        return id_.c_str();
    }
    return spec_.isEmpty() ? "" : spec_.getPath();
}

int32_t ZVIOFileStream::setVBuf(char* buffer, int mode, std::size_t size) {
    // C allows setvbuf only before the first other operation on the file, so call this right after
    // open. A buffer passed in must last until the file is closed.
    return file_ != nullptr ? std::setvbuf(file_, buffer, mode, size) : 0;
}

void ZVIOFileStream::clearError() {
    if (file_ != nullptr) {
        // clearerr resets the end-of-file indicator too, so isEOF turns false as well.
        std::clearerr(file_);
    }
    lastErrno_ = 0;
}

bool ZVIOFileStream::hasError() {
    return file_ == nullptr || std::ferror(file_) != 0;
}

} // namespace Zenvarlabs
