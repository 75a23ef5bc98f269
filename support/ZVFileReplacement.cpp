#include "support/ZVFileReplacement.h"

#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Zenvarlabs {

namespace {

constexpr int kNameAttempts = 4096;

// Takes the lock of an existing file before it gets a temporary name, so
// that a cleaner never sees it unlocked under that name.
int lockExisting(const std::string& path) {
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int descriptor = ::open(path.c_str(), O_RDONLY | flags);
    if (descriptor < 0 && errno == EACCES) {
        descriptor = ::open(path.c_str(), O_WRONLY | flags);
    }
    if (descriptor >= 0) {
        // Another writer of the same target may hold it already; its
        // lock protects the file as well.
        (void)::flock(descriptor, LOCK_EX | LOCK_NB);
    }
    return descriptor;
}

void closeLock(int* lock) {
    if (*lock >= 0) {
        ::close(*lock);
        *lock = -1;
    }
}

} // namespace

ZVFileReplacement::~ZVFileReplacement() {
    discard();
}

int32_t ZVFileReplacement::add(std::unique_ptr<ZVStagedFile> file) {
    if (file == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    try {
        files_.reserve(files_.size() + 1);
    } catch (const std::bad_alloc&) {
        file->discard();
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    files_.push_back(std::move(file));
    return ZVI_STS_Success;
}

void ZVFileReplacement::discard() {
    for (const std::unique_ptr<ZVStagedFile>& file : files_) {
        file->discard();
    }
    files_.clear();
}

int32_t ZVFileReplacement::fail(const ZVStagedFile& file, int error) {
    try {
        failedTarget_ = file.getTarget();
        failureReason_ = std::error_code(error, std::generic_category()).message();
    } catch (...) {
        failureReason_.clear();
    }
    return zvReportFileFailure(ZVI_STS_Utils_MoveError, file.getTarget().getPath(),
                               failureReason_.c_str());
}

// A second link to the target under a temporary name; where the file system
// has no hard links the target itself moves aside (it is missing until the
// rename that follows). An absent target needs none: 0 with an empty path.
int ZVFileReplacement::keepBackup(const std::string& target, Backup* backup) {
    backup->target = target;
    backup->path.clear();
    backup->movedAside = false;
    backup->lock = -1;
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    if (S_ISDIR(info.st_mode)) {
        // No file can be renamed over a folder.
        return EISDIR;
    }
    backup->lock = lockExisting(target);
    int error = 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string path = ZVStagedFile::temporaryNameFor(target);
        if (::link(target.c_str(), path.c_str()) == 0) {
            backup->path = std::move(path);
            return 0;
        }
        error = errno;
        if (error != EEXIST) {
            break;
        }
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string path = ZVStagedFile::temporaryNameFor(target);
        if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            backup->path = std::move(path);
            backup->movedAside = true;
            return 0;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    closeLock(&backup->lock);
    return error;
}

void ZVFileReplacement::rollBack(std::size_t renamed) {
    for (std::size_t i = renamed; i-- > 0;) {
        Backup& backup = backups_[i];
        if (files_[i]->writesInPlace()) {
            continue;
        }
        if (!backup.path.empty()) {
            // Best effort: the commit's own failure is what the caller gets.
            (void)::rename(backup.path.c_str(), backup.target.c_str());
        } else {
            // The target is new: best effort, as above.
            (void)::unlink(backup.target.c_str());
        }
        closeLock(&backup.lock);
    }
    backups_.clear();
    discard();
}

void ZVFileReplacement::dropBackups() {
    for (Backup& backup : backups_) {
        if (!backup.path.empty()) {
            // The replacement is complete; a backup left behind is only clutter.
            (void)::unlink(backup.path.c_str());
        }
        closeLock(&backup.lock);
    }
    backups_.clear();
}

int32_t ZVFileReplacement::commit() {
    failureReason_.clear();
    backups_.clear();
    try {
        backups_.reserve(files_.size());
    } catch (const std::bad_alloc&) {
        discard();
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
        ZVStagedFile& file = *files_[i];
        Backup backup;
        if (file.writesInPlace()) {
            // Written where it belongs: nothing to rename or to take back.
            backups_.push_back(std::move(backup));
            continue;
        }
        int error = file.nameForRename();
        // The last rename completes the set: its target needs no backup.
        if (error == 0 && i + 1 < files_.size()) {
            error = keepBackup(file.getResolvedTarget(), &backup);
        }
        if (error == 0 &&
            ::rename(file.getTemporaryPath().c_str(), file.getResolvedTarget().c_str()) != 0) {
            error = errno;
            // The target is untouched: only the backup's name goes (or the
            // target comes back from where it was moved).
            if (backup.movedAside) {
                // Best effort: the rename's own failure is what the caller gets.
                (void)::rename(backup.path.c_str(), backup.target.c_str());
            } else if (!backup.path.empty()) {
                // The target is untouched; a backup name left behind is only clutter.
                (void)::unlink(backup.path.c_str());
            }
            closeLock(&backup.lock);
        }
        if (error != 0) {
            const int32_t status = fail(file, error);
            rollBack(i);
            return status;
        }
        file.markRenamed();
        backups_.push_back(std::move(backup));
    }
    dropBackups();
    discard();
    return ZVI_STS_Success;
}

int32_t zvReplaceFileContent(const ZVFileSpec& target, const void* bytes, std::size_t count,
                             std::string* reason) {
    auto staged = std::unique_ptr<ZVStagedFile>(new (std::nothrow) ZVStagedFile());
    if (staged == nullptr) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    if (const int32_t status = staged->createWithContent(target, bytes, count); status != 0) {
        *reason = staged->getFailureReason();
        return status;
    }
    ZVFileReplacement replacement;
    if (const int32_t status = replacement.add(std::move(staged)); status != 0) {
        return status;
    }
    if (const int32_t status = replacement.commit(); status != 0) {
        *reason = replacement.getFailureReason();
        return status;
    }
    return ZVI_STS_Success;
}

} // namespace Zenvarlabs
