#include "support/ZVFileReplacement.h"

#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"
#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Zenvarlabs {

namespace {

constexpr int kNameAttempts = 4096;
// How often a backup starts over when the target is replaced between its
// lock and its link.
constexpr int kLockAttempts = 16;

int systemRename(const char* from, const char* to, unsigned int flags) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

int systemUnlink(const char* path) {
    return ::unlink(path);
}

std::atomic<ZVFileReplacement::RenameFunction> renameFunction{&systemRename};
std::atomic<ZVFileReplacement::UnlinkFunction> unlinkFunction{&systemUnlink};

int renameFile(const std::string& from, const std::string& to, unsigned int flags = 0) {
    return renameFunction.load()(from.c_str(), to.c_str(), flags);
}

int unlinkFile(const std::string& path) {
    return unlinkFunction.load()(path.c_str());
}

std::string errnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Opens an existing file and takes its lock before it gets a backup name, so
// that a cleaner never sees it unlocked under that name. The descriptor, or
// -1 with errno set: EWOULDBLOCK when a live writer of the same file holds
// the lock, which protects only that writer's own backup names.
int lockExisting(const std::string& path) {
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int descriptor = ::open(path.c_str(), O_RDONLY | flags);
    if (descriptor < 0 && errno == EACCES) {
        descriptor = ::open(path.c_str(), O_WRONLY | flags);
    }
    if (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

bool isSameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while `path` names the open file.
bool namesOpenFile(const std::string& path, int descriptor) {
    struct stat named {};
    struct stat open {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(descriptor, &open) == 0 &&
           isSameFile(named, open);
}

void closeLock(int* lock) {
    if (*lock >= 0) {
        ::close(*lock);
        *lock = -1;
    }
}

} // namespace

ZVFileReplacement::RenameFunction ZVFileReplacement::setRenameFunction(RenameFunction function) {
    return renameFunction.exchange(function != nullptr ? function : &systemRename);
}

ZVFileReplacement::UnlinkFunction ZVFileReplacement::setUnlinkFunction(UnlinkFunction function) {
    return unlinkFunction.exchange(function != nullptr ? function : &systemUnlink);
}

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

int32_t ZVFileReplacement::addRemoval(const ZVFileSpec& file) {
    try {
        removals_.push_back(file);
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    // The copy is empty when its path could not be allocated.
    if (removals_.back().isEmpty() && !file.isEmpty()) {
        removals_.pop_back();
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    return ZVI_STS_Success;
}

void ZVFileReplacement::discard() {
    for (const std::unique_ptr<ZVStagedFile>& file : files_) {
        file->discard();
    }
    files_.clear();
    removals_.clear();
}

void ZVFileReplacement::noteFailure(const ZVFileSpec& target, int error) {
    try {
        failedTarget_ = target;
        failureReason_ = errnoText(error);
    } catch (...) {
        failureReason_.clear();
    }
}

// A second link to the target under a backup name, made only while this run
// holds the target's lock, so that the backup is locked from the moment it
// has the name; where the file system has no hard links the target itself
// moves aside (it is missing until the rename that follows). An absent
// target needs none: 0 with an empty path. A target whose lock a live writer
// of it holds gets no backup: the lock's error (EWOULDBLOCK) ends the step
// before the target is touched.
int ZVFileReplacement::keepBackup(const std::string& target, Backup* backup) {
    backup->target = target;
    backup->path.clear();
    backup->movedAside = false;
    backup->lock = -1;
    int error = 0;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) {
            return errno == ENOENT ? 0 : errno;
        }
        if (S_ISDIR(info.st_mode)) {
            // No file can be renamed over a folder.
            return EISDIR;
        }
        backup->lock = lockExisting(target);
        if (backup->lock < 0) {
            return errno == ENOENT ? 0 : errno;
        }
        error = EEXIST;
        for (int name = 0; name < kNameAttempts && error == EEXIST; ++name) {
            std::string path = ZVStagedFile::backupNameFor(target);
            if (::link(target.c_str(), path.c_str()) != 0) {
                error = errno;
            } else if (namesOpenFile(path, backup->lock)) {
                backup->path = std::move(path);
                return 0;
            } else {
                // The target was replaced after it was locked: the name
                // would be an unlocked second name of another file.
                // Left behind, a later sweep removes it, as it is only that.
                (void)::unlink(path.c_str());
                error = EAGAIN;
            }
        }
        if (error != EAGAIN) {
            break;
        }
        closeLock(&backup->lock);
    }
    if (backup->lock < 0) {
        return error;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string path = ZVStagedFile::backupNameFor(target);
        if (renameFile(target, path, RENAME_NOREPLACE) == 0) {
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

// Renames the staged file over its target, after keeping what is there when
// a later step may fail. The step is recorded (also when it fails) for the
// roll-back. 0 or the errno value.
int ZVFileReplacement::putInPlace(ZVStagedFile& file, bool needsBackup) {
    if (file.writesInPlace()) {
        // Written where it belongs: nothing to rename or to take back.
        return 0;
    }
    Backup backup;
    backup.target = file.getResolvedTarget();
    int error = file.nameForRename();
    if (error == 0 && needsBackup) {
        error = keepBackup(file.getResolvedTarget(), &backup);
    }
    if (error == 0 && ::fstat(file.getDescriptor(), &backup.placed) != 0) {
        error = errno;
    }
    if (error == 0) {
        if (renameFile(file.getTemporaryPath(), file.getResolvedTarget()) == 0) {
            backup.replaced = true;
            file.markRenamed();
        } else {
            error = errno;
        }
    }
    backups_.push_back(std::move(backup));
    return error;
}

// True when the path, whose lstat is `info`, names a file of the set now in
// place: by its name, or as another name of the same file (a file system
// that ignores case, a hard link).
bool ZVFileReplacement::isPutInPlace(const std::string& path, const struct stat& info) const {
    for (const std::unique_ptr<ZVStagedFile>& file : files_) {
        const char* named = file->getTarget().getPath();
        if (path == file->getResolvedTarget() || (named != nullptr && path == named)) {
            return true;
        }
        struct stat placed {};
        if (::stat(file->getResolvedTarget().c_str(), &placed) == 0 && isSameFile(placed, info)) {
            return true;
        }
    }
    return false;
}

// Moves a file to remove aside under a locked backup name, from where it
// goes once the set is in place. 0 also when there is nothing to remove.
int ZVFileReplacement::moveAside(const ZVFileSpec& file) {
    const std::string target = file.getPath() != nullptr ? file.getPath() : "";
    struct stat info {};
    if (target.empty() || ::lstat(target.c_str(), &info) != 0 ||
        !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) || isPutInPlace(target, info)) {
        return 0;
    }
    Backup backup;
    backup.target = target;
    if (S_ISREG(info.st_mode)) {
        // A live writer of the file that holds its lock may put its own
        // backup of it back, which would make this one an unlocked second
        // name of the target: the step ends here. A file that cannot be
        // opened goes unlocked: moved aside, it is no other name of the
        // target.
        backup.lock = lockExisting(target);
        if (backup.lock < 0 && errno == EWOULDBLOCK) {
            return EWOULDBLOCK;
        }
    }
    int error = 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string path = ZVStagedFile::backupNameFor(target);
        if (renameFile(target, path, RENAME_NOREPLACE) == 0) {
            backup.path = std::move(path);
            backup.movedAside = true;
            backup.replaced = true;
            backups_.push_back(std::move(backup));
            return 0;
        }
        error = errno;
        if (error != EEXIST) {
            break;
        }
    }
    closeLock(&backup.lock);
    // Gone meanwhile: nothing is left to remove.
    return error == ENOENT ? 0 : error;
}

// Takes one step back. A backup that cannot be put back holds the only copy
// of what was at its target: it stays under its own name, which no sweep of
// stale temporaries takes, and the failure reason names it; so it does a new
// target that cannot be removed.
void ZVFileReplacement::restore(Backup& backup) {
    if (backup.path.empty()) {
        // The target was new. What stands there now may be another run's
        // file, put in place since: only this run's own goes.
        struct stat now {};
        if (backup.replaced && ::lstat(backup.target.c_str(), &now) == 0 &&
            isSameFile(now, backup.placed) && unlinkFile(backup.target) != 0 && errno != ENOENT) {
            noteUnrestored(backup.target, "was new and could not be removed", errno,
                           "the new file stays", "");
        }
    } else if (!backup.replaced && !backup.movedAside) {
        // The target is untouched: only the backup's second name goes. Left
        // behind, a later sweep removes it, as it is only that.
        (void)unlinkFile(backup.path);
    } else if (renameFile(backup.path, backup.target) != 0) {
        noteUnrestored(backup.target, "could not be put back", errno, "what was there is kept as ",
                       backup.path);
    }
    closeLock(&backup.lock);
}

void ZVFileReplacement::noteUnrestored(const std::string& target, const char* failure, int error,
                                       const char* outcome, const std::string& kept) {
    try {
        failureReason_ +=
            "; " + target + " " + failure + " (" + errnoText(error) + "), " + outcome + kept;
    } catch (const std::bad_alloc&) {
        // The failure is reported all the same; a kept file is there all the same.
    }
}

void ZVFileReplacement::rollBack() {
    for (std::size_t i = backups_.size(); i-- > 0;) {
        restore(backups_[i]);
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

int32_t ZVFileReplacement::fail(const ZVFileSpec& target, int error) {
    noteFailure(target, error);
    rollBack();
    return zvReportFileFailure(ZVI_STS_Utils_MoveError, failedTarget_.getPath(),
                               failureReason_.c_str());
}

int32_t ZVFileReplacement::commit() {
    failureReason_.clear();
    backups_.clear();
    try {
        backups_.reserve(files_.size() + removals_.size());
    } catch (const std::bad_alloc&) {
        discard();
        return zvReportStatus(ZVI_STS_OutOfMemory);
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
        // The last step completes the set: its target needs no backup.
        const bool last = i + 1 == files_.size() && removals_.empty();
        if (const int error = putInPlace(*files_[i], !last); error != 0) {
            return fail(files_[i]->getTarget(), error);
        }
    }
    for (const ZVFileSpec& file : removals_) {
        if (const int error = moveAside(file); error != 0) {
            return fail(file, error);
        }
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
