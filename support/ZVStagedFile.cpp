#include "support/ZVStagedFile.h"

#include "support/ZVFileSpecStatus.h"
#include "support/ZVFileSystem.h"
#include "support/ZVIOStream.h"
#include "support/ZVSignalCatcher.h"
#include "support/ZVStatus.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace Zenvarlabs {

namespace {

// Names made beside a file keep at most this much of its name, so that the
// added prefix and suffix stay within the file system's name limit.
constexpr std::size_t kMaxStem = 200;
constexpr int kNameAttempts = 4096;
// As many links as the system itself follows before it reports a loop.
constexpr int kMaxLinkHops = 40;
constexpr const char kTemporarySuffix[] = ".tmp";
constexpr const char kBackupSuffix[] = ".kept";
// How long a FIFO output waits before it looks for a reader again.
constexpr long kReaderPollNanoseconds = 20L * 1000 * 1000;

int systemOpen(const char* path, int flags) {
    return ::open(path, flags);
}

std::atomic<ZVStagedFile::OpenFunction> openFunction{&systemOpen};

std::string errnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The folder part of a path with its closing "/", or "" for a bare name.
std::string folderWithSlash(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string folderOf(const std::string& path) {
    const std::string folder = folderWithSlash(path);
    if (folder.empty()) {
        return ".";
    }
    return folder.size() == 1 ? folder : folder.substr(0, folder.size() - 1);
}

// ".<name>." for the target's temporaries.
std::string temporaryPrefix(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    std::string stem = slash == std::string::npos ? target : target.substr(slash + 1);
    if (stem.size() > kMaxStem) {
        stem.resize(kMaxStem);
    }
    return "." + stem + ".";
}

bool isHexRun(const std::string& text, std::size_t begin, std::size_t end) {
    if (begin >= end) {
        return false;
    }
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// "<prefix><hex>.<hex><suffix>": a name temporaryNameFor (suffix ".tmp") or
// backupNameFor (".kept") makes.
bool isNameMadeBeside(const std::string& name, const std::string& prefix,
                      const std::string& suffix) {
    const std::size_t suffixLength = suffix.size();
    if (name.size() <= prefix.size() + suffixLength ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffixLength, suffixLength, suffix) != 0) {
        return false;
    }
    const std::size_t end = name.size() - suffixLength;
    const std::size_t dot = name.find('.', prefix.size());
    return dot < end && isHexRun(name, prefix.size(), dot) && isHexRun(name, dot + 1, end);
}

std::atomic<uint32_t>& nameCounter() {
    static std::atomic<uint32_t> counter{std::random_device{}()};
    return counter;
}

// True while `path` still names the open file: a cleaner that took the file
// between its creation and its lock has removed it.
bool stillNamed(int descriptor, const std::string& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(descriptor, &open) == 0 && open.st_nlink > 0 &&
           ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// The path a rename must replace for the target's symbolic links to stay:
// where the last link leads. 0, or ELOOP (or readlink's errno).
int resolveLinks(const std::string& path, std::string* resolved) {
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            // A missing file is created under this name.
            *resolved = std::move(current);
            return 0;
        }
        std::vector<char> buffer(PATH_MAX);
        const ssize_t length = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(length) >= buffer.size()) {
            return ENAMETOOLONG;
        }
        std::string destination(buffer.data(), static_cast<std::size_t>(length));
        current = destination[0] == '/' ? destination : folderWithSlash(current) + destination;
    }
    return ELOOP;
}

// True when the path leads to the file whose stat is `info`.
bool namesFile(const std::string& path, const struct stat& info) {
    struct stat named {};
    return ::stat(path.c_str(), &named) == 0 && named.st_dev == info.st_dev &&
           named.st_ino == info.st_ino;
}

// True when seeking on the open file reaches the position asked for: a
// character device such as /dev/null accepts every seek but stays at 0.
bool movesToPositions(int descriptor) {
    const off_t probe = 1;
    const bool moved = ::lseek(descriptor, probe, SEEK_SET) == probe;
    return ::lseek(descriptor, 0, SEEK_SET) == 0 && moved;
}

// Opens a file for taking its lock, whatever of reading or writing its
// permissions allow.
int openForLock(const std::string& path) {
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int descriptor = ::open(path.c_str(), O_RDONLY | flags);
    if (descriptor < 0 && errno == EACCES) {
        descriptor = ::open(path.c_str(), O_WRONLY | flags);
    }
    return descriptor;
}

std::string nameBeside(const std::string& target, const char* ending) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, "%lx.%x%s", static_cast<unsigned long>(::getpid()),
                  nameCounter().fetch_add(1), ending);
    return folderWithSlash(target) + temporaryPrefix(target) + suffix;
}

} // namespace

ZVStagedFile::~ZVStagedFile() {
    discard();
}

std::string ZVStagedFile::temporaryNameFor(const std::string& target) {
    return nameBeside(target, kTemporarySuffix);
}

std::string ZVStagedFile::backupNameFor(const std::string& target) {
    return nameBeside(target, kBackupSuffix);
}

ZVStagedFile::OpenFunction ZVStagedFile::setOpenFunction(OpenFunction function) {
    return openFunction.exchange(function != nullptr ? function : &systemOpen);
}

int ZVStagedFile::removeStaleTemporaries(const std::string& target) {
    const std::string prefix = temporaryPrefix(target);
    const std::string folder = folderWithSlash(target);
    DIR* listing = ::opendir(folderOf(target).c_str());
    if (listing == nullptr) {
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        const bool backup = isNameMadeBeside(name, prefix, kBackupSuffix);
        if (!backup && !isNameMadeBeside(name, prefix, kTemporarySuffix)) {
            continue;
        }
        const std::string path = folder + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        const int descriptor = openForLock(path);
        if (descriptor < 0) {
            continue;
        }
        // A free lock means the writer is gone. Its backup may hold the only
        // copy of what was at the target: it goes only while it is another
        // name of the target itself.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && stillNamed(descriptor, path) &&
            (!backup || stillNamed(descriptor, target)) && ::unlink(path.c_str()) == 0) {
            ++removed;
        }
        ::close(descriptor);
    }
    ::closedir(listing);
    return removed;
}

int32_t ZVStagedFile::fail(const std::string& reason) {
    failureReason_ = reason;
    return zvReportFileFailure(ZVI_STS_Utils_MkTempError, target_.getPath(), reason.c_str());
}

int32_t ZVStagedFile::fail(int error) {
    return fail(errnoText(error));
}

int32_t ZVStagedFile::create(const ZVFileSpec& target, bool needsSeeking, bool unnamedAllowed) {
    discard();
    failureReason_.clear();
    resolvedTarget_.clear();
    inPlace_ = false;
    readable_ = true;
    targetMode_ = -1;
    return zvFileSpecGuard([&]() -> int32_t {
        target_ = target;
        if (target_.isEmpty()) {
            return fail(ENOENT);
        }
        if (const int error = resolveLinks(target_.getPath(), &resolvedTarget_); error != 0) {
            return fail(error);
        }
        // What the name leads to as the system follows it: also through the
        // links of /proc/self/fd, whose text is no path for a pipe
        // ("pipe:[N]") or a socket, nor for a file that has been deleted.
        struct stat info {};
        if (::stat(target_.getPath(), &info) == 0) {
            const int type = static_cast<int>(info.st_mode & S_IFMT);
            switch (type) {
            case S_IFREG:
                if (!namesFile(resolvedTarget_, info)) {
                    return fail("its links lead to no name the file could be replaced under");
                }
                // Replacing by rename would get past what opening the file
                // for writing refuses.
                if (::access(resolvedTarget_.c_str(), W_OK) != 0) {
                    return fail(errno);
                }
                targetMode_ = static_cast<int>(info.st_mode & 07777);
                break;
            case S_IFDIR:
                return fail(EISDIR);
            case S_IFIFO:
            case S_IFCHR:
            case S_IFBLK:
                // Opened through the name as given, which the system follows.
                resolvedTarget_ = target_.getPath();
                return openInPlace(type, needsSeeking);
            case S_IFSOCK:
                return fail("it is a socket");
            default:
                return fail("it is not a regular file");
            }
        } else if (errno != ENOENT) {
            return fail(errno);
        }
        // Tidying after dead writers only; this write does not depend on it.
        (void)removeStaleTemporaries(resolvedTarget_);
        if (!(unnamedAllowed && createUnnamed(folderOf(resolvedTarget_))) && !createNamed()) {
            return fail(errno);
        }
        return takeTargetMode();
    });
}

int32_t ZVStagedFile::createWithContent(const ZVFileSpec& target, const void* bytes,
                                        std::size_t count) {
    if (const int32_t status = create(target, false); status != 0) {
        return status;
    }
    if (const int32_t status = writeAll(bytes, count); status != 0) {
        discard();
        return status;
    }
    return 0;
}

int32_t ZVStagedFile::openInPlace(int fileType, bool needsSeeking) {
    constexpr const char* kCannotSeek = "this format must seek in its output, which ";
    if (fileType == S_IFIFO && needsSeeking) {
        return fail(std::string(kCannotSeek) + "a FIFO cannot do");
    }
    // A FIFO waits here for its reader, as it does for any program, until
    // the run is asked to stop. The open itself never blocks: a signal that
    // came between the check for an abort and a blocking open would be lost.
    // Without a reader (ENXIO) the check comes again after a short sleep,
    // which a signal cuts short. A writer that seeks may read back what it
    // wrote.
    const int access = needsSeeking ? O_RDWR : O_WRONLY;
    int descriptor = -1;
    for (;;) {
        if (ZVUtilSignalCatcher::stopsBlockingCalls()) {
            return fail(EINTR);
        }
        descriptor = openFunction.load()(resolvedTarget_.c_str(),
                                         access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (descriptor >= 0) {
            break;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error != ENXIO || fileType != S_IFIFO) {
            return fail(error);
        }
        const timespec pause{0, kReaderPollNanoseconds};
        // Cut short by a signal (EINTR) or not, the loop checks for an abort next.
        (void)::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    }
    // The writes block again. A signal that arrives while one blocks ends it
    // (EINTR); one that comes earlier makes the watched descriptor
    // non-blocking, so that a write about to block fails instead. An abort
    // asked for before the watch began is seen by the check after it.
    ZVUtilSignalCatcher::watchBlockingOutput(descriptor);
    int error = 0;
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = errno;
    } else if (ZVUtilSignalCatcher::stopsBlockingCalls()) {
        error = EINTR;
    }
    const bool seeks = error == 0 && (!needsSeeking || movesToPositions(descriptor));
    if (!seeks) {
        ZVUtilSignalCatcher::unwatchBlockingOutput(descriptor);
        ::close(descriptor);
        return error != 0 ? fail(error) : fail(std::string(kCannotSeek) + "this device cannot do");
    }
    descriptor_ = descriptor;
    inPlace_ = true;
    readable_ = needsSeeking;
    return 0;
}

// The replaced file's permissions go to the file that replaces it; where
// they cannot be set, the file would replace it with other ones.
int32_t ZVStagedFile::takeTargetMode() {
    if (targetMode_ < 0 || zvChangeMode(descriptor_, static_cast<mode_t>(targetMode_)) == 0) {
        return 0;
    }
    const int error = errno;
    discard();
    return fail("the permissions of the file it replaces cannot be set (" + errnoText(error) + ")");
}

bool ZVStagedFile::createUnnamed(const std::string& folder) {
    // The file gets its name through /proc when it is put in place.
    if (::access("/proc/self/fd", X_OK) != 0) {
        return false;
    }
    const int descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return false;
    }
    // Nobody else can reach the file yet; the lock goes with it when it is
    // linked under a temporary name.
    (void)::flock(descriptor, LOCK_EX);
    descriptor_ = descriptor;
    return true;
}

bool ZVStagedFile::createNamed() {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string path = temporaryNameFor(resolvedTarget_);
        const int descriptor =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (descriptor < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 || !stillNamed(descriptor, path)) {
            // A cleaner took the new file for a dead writer's: it removes it.
            ::close(descriptor);
            continue;
        }
        descriptor_ = descriptor;
        temporaryPath_ = path;
        return true;
    }
    errno = EEXIST;
    return false;
}

std::string ZVStagedFile::getWritePath() const {
    if (inPlace_) {
        return resolvedTarget_;
    }
    if (!temporaryPath_.empty() || descriptor_ < 0) {
        return temporaryPath_;
    }
    return "/proc/self/fd/" + std::to_string(descriptor_);
}

int32_t ZVStagedFile::writeAll(const void* bytes, std::size_t count) {
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(descriptor_, next, count);
        if (written < 0 && errno == EINTR && !ZVUtilSignalCatcher::stopsBlockingCalls()) {
            continue;
        }
        if (written <= 0) {
            failureReason_ = errnoText(written < 0 ? errno : EIO);
            return zvReportFileFailure(ZVI_STS_Failure, target_.getPath(), failureReason_.c_str());
        }
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

int ZVStagedFile::nameForRename() {
    if (inPlace_ || !temporaryPath_.empty()) {
        return 0;
    }
    if (descriptor_ < 0) {
        return EBADF;
    }
    const std::string procPath = "/proc/self/fd/" + std::to_string(descriptor_);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string path = temporaryNameFor(resolvedTarget_);
        if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno != EEXIST &&
             ::linkat(descriptor_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)) {
            temporaryPath_ = path;
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

void ZVStagedFile::markRenamed() {
    temporaryPath_.clear();
    if (descriptor_ >= 0) {
        ZVUtilSignalCatcher::unwatchBlockingOutput(descriptor_);
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

void ZVStagedFile::discard() {
    // Removed while still locked, so that no cleaner sees it half gone.
    if (!temporaryPath_.empty()) {
        // Discarded output: a temporary left behind is removed as stale by a later write.
        (void)::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
    if (descriptor_ >= 0) {
        ZVUtilSignalCatcher::unwatchBlockingOutput(descriptor_);
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

} // namespace Zenvarlabs
