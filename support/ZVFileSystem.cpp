/*
 * Does the file-system work of ZVFileSpec and of the free zv functions through POSIX calls. Folder
 * operations recurse: listDirectory feeds removeDirectory and listFilesRecursive, while
 * copyDirectory and copyEntries call each other for each subfolder. Moves try a rename first and
 * fall back on these copies. Operations that build specs or strings and return a status mostly run
 * inside zvFileSpecGuard, which turns exceptions into status codes. Two process-wide atomics are
 * shared between threads: the counter behind temporary names and the replaceable function that
 * changes permissions.
 */
#include "support/ZVFileSystem.h"

#include "support/ZVFileSpecStatus.h"
#include "support/ZVStatus.h"
#include "support/ZVUnicode.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace Zenvarlabs {

namespace {

constexpr std::size_t kMaxModeLength = 9;
constexpr std::size_t kReopenModeLength = 3;
constexpr std::size_t kTempPrefixCharacters = 3;
// Another number is tried only when a name is taken, so this bounds the search in a folder crowded
// with such names.
constexpr int kTempNameAttempts = 65536;
// Names made beside a file keep at most this much of its name, so that the
// added prefix and suffix stay within the file system's name limit.
constexpr std::size_t kMaxTempBesideStem = 200;
constexpr std::size_t kCopyBlockSize = 64 * 1024;
// As many links as the system itself follows before it reports a loop.
constexpr int kMaxLinkHops = 40;

// Closes a POSIX file descriptor when it goes out of scope.
class FileDescriptor {
public:
    // Takes the result of open as it comes, -1 included, so valid() has to be asked before get()
    // is used.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor number a second time, by when it may belong to
    // another file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now so that a failing close is seen; true on success.
    bool close() {
        // The member is cleared before closing, so the destructor does not close the number again,
        // even when this close fails.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Closes a folder listing when it goes out of scope.
class DirectoryHandle {
public:
    explicit DirectoryHandle(const char* path)
        : dir_(path != nullptr ? ::opendir(path) : nullptr) {}
    ~DirectoryHandle() {
        if (dir_ != nullptr) {
            ::closedir(dir_);
        }
    }
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;

    bool valid() const { return dir_ != nullptr; }
    // The next entry other than "." and ".."; null at the end or on an error
    // (then *failed is set).
    const dirent* next(bool* failed) {
        *failed = false;
        for (;;) {
            // readdir returns null both at the end and on an error, and changes errno only for the
            // error, so errno must be zero before each call.
            errno = 0;
            const dirent* entry = ::readdir(dir_);
            if (entry == nullptr) {
                *failed = errno != 0;
                return nullptr;
            }
            // These two name the folder itself and its parent; returning them would make the
            // recursive callers loop or climb out of the tree.
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                return entry;
            }
        }
    }

private:
    DIR* dir_;
};

// File stands for whatever is neither a folder nor a link, so FIFOs, sockets and devices count as
// File too.
enum class EntryKind { File, Folder, Link };

// Symbolic links are never followed when walking a tree.
EntryKind kindOf(const dirent* entry, const ZVFileSpec& path) {
    // The type in the entry saves an lstat for each name. File systems that do not supply it give
    // DT_UNKNOWN, and only then is the path itself examined.
    switch (entry->d_type) {
    case DT_DIR:
        return EntryKind::Folder;
    case DT_LNK:
        return EntryKind::Link;
    case DT_UNKNOWN:
        break;
    default:
        return EntryKind::File;
    }
    struct stat info {};
    if (::lstat(path.getPath(), &info) != 0) {
        // An entry that cannot be examined counts as a file, so it is never descended into; the
        // later copy or unlink meets the failure itself.
        return EntryKind::File;
    }
    if (S_ISDIR(info.st_mode)) {
        return EntryKind::Folder;
    }
    return S_ISLNK(info.st_mode) ? EntryKind::Link : EntryKind::File;
}

bool isSymbolicLink(const char* path) {
    // lstat looks at the link itself, where stat would describe its target. A null path or a
    // failed call gives false.
    struct stat info {};
    return path != nullptr && ::lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

bool writeAll(int fd, const char* data, std::size_t count) {
    while (count > 0) {
        // write may take fewer bytes than asked. If 40000 of 65536 are taken, data moves on by
        // 40000 and the next round writes the remaining 25536. A call interrupted by a signal
        // wrote nothing and is repeated.
        const ssize_t written = ::write(fd, data, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool copyContents(int from, int to) {
    // The non-throwing form makes a lack of memory an ordinary false, which matters because
    // zvCopyFile does not run inside zvFileSpecGuard.
    std::unique_ptr<char[]> block(new (std::nothrow) char[kCopyBlockSize]);
    if (block == nullptr) {
        return false;
    }
    for (;;) {
        // Zero bytes mean the end of the file, the one successful way out of the loop; a short
        // read is simply written and the loop goes on.
        const ssize_t got = ::read(from, block.get(), kCopyBlockSize);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (!writeAll(to, block.get(), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

// Recreates the link `source` as `destination`, replacing a non-folder there.
bool copySymbolicLink(const ZVFileSpec& source, const ZVFileSpec& destination) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(source.getPath(), target.data(), target.size());
    // readlink cuts a long target without saying so. A result that fills the whole buffer may have
    // been cut and is refused, so the longest accepted target has PATH_MAX - 1 bytes.
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
        return false;
    }
    target.resize(static_cast<std::size_t>(length));
    struct stat info {};
    // symlink fails on a name that exists, so the old entry has to go first. With lstat an old
    // link is itself replaced, not the file it points to.
    if (::lstat(destination.getPath(), &info) == 0) {
        if (S_ISDIR(info.st_mode) || ::unlink(destination.getPath()) != 0) {
            return false;
        }
    }
    // The target text is carried over unchanged, so a relative one such as "../x" is resolved from
    // the destination's folder from now on.
    return ::symlink(target.c_str(), destination.getPath()) == 0;
}

std::string realPathOf(const char* path) {
    // With a null buffer realpath allocates its result with malloc, hence the deleter calling
    // free. An empty string stands for a path that cannot be resolved.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path, nullptr), &std::free);
    return resolved != nullptr ? std::string(resolved.get()) : std::string();
}

// True when `inner` is `outer` or lies inside it (both existing folders).
bool isSameOrInside(const ZVFileSpec& inner, const ZVFileSpec& outer) {
    const std::string innerPath = realPathOf(inner.getPath());
    const std::string outerPath = realPathOf(outer.getPath());
    if (innerPath.empty() || outerPath.empty()) {
        return false;
    }
    if (innerPath.compare(0, outerPath.size(), outerPath) != 0) {
        return false;
    }
    // A common prefix is not enough: "/a/bc" begins with "/a/b" but lies beside it, and the
    // character at index 4 is "c", not "/". The root is tested apart because its own text already
    // ends in the separator, so no second one follows it.
    return innerPath.size() == outerPath.size() || outerPath == "/" ||
           innerPath[outerPath.size()] == '/';
}

// Copies the entries of `source` into the existing folder `destination`.
[[nodiscard]] int32_t copyEntries(const ZVFileSpec& source, const ZVFileSpec& destination) {
    DirectoryHandle listing(source.getPath());
    if (!listing.valid()) {
        return zvReportStatus(ZVI_STS_Utils_InvalidFileSpec);
    }
    bool failed = false;
    while (const dirent* entry = listing.next(&failed)) {
        const ZVFileSpec from(source, entry->d_name, ZVFileSpec::kUTF8);
        const ZVFileSpec to(destination, entry->d_name, ZVFileSpec::kUTF8);
        switch (kindOf(entry, from)) {
        case EntryKind::Folder:
            // copyDirectory creates the subfolder and comes back here for its entries. Its status
            // is passed on as it is, and the first failure ends the whole copy.
            if (const int32_t status = from.copyDirectory(to); status != 0) {
                return status;
            }
            break;
        case EntryKind::Link:
            if (!copySymbolicLink(from, to)) {
                return zvReportStatus(ZVI_STS_Failure);
            }
            break;
        case EntryKind::File:
            // FIFOs, sockets and devices arrive here as well. zvCopyFile refuses whatever is not a
            // regular file, so a single such entry fails the copy of the tree.
            if (!from.exists() || zvCopyFile(from, to) != 0) {
                return zvReportStatus(ZVI_STS_Failure);
            }
            break;
        }
    }
    // A listing that broke off with an error must not pass for a complete copy.
    return failed ? zvReportStatus(ZVI_STS_Failure) : 0;
}

// The first `count` characters of a UTF-8 text; a byte that starts no legal
// sequence counts as one character.
std::string firstCharacters(const std::string& text, std::size_t count) {
    const auto* begin = reinterpret_cast<const ZVUTF8*>(text.data());
    const ZVUTF8* end = begin + text.size();
    const ZVUTF8* cursor = begin;
    for (std::size_t taken = 0; taken < count && cursor < end; ++taken) {
        const ZVUTF8 lead = *cursor;
        // Legality is tested first, so the ranges below need to tell only legal lead bytes apart.
        // With count 3, "é1ab" moves the cursor to 2, 3 and 4, and the result is the four bytes of
        // "é1a".
        const int length = !zvIsLegalUTF8Sequence(cursor, end) ? 1
                           : lead < 0x80                       ? 1
                           : lead < 0xE0                       ? 2
                           : lead < 0xF0                       ? 3
                                                               : 4;
        cursor += length;
    }
    return std::string(text, 0, static_cast<std::size_t>(cursor - begin));
}

// Start of the numbers in temporary names, different in every process.
std::atomic<uint32_t>& tempNameCounter() {
    // The random start is drawn once, at the first use. Both functions that make temporary files
    // take numbers from this one counter, so threads of a process get different numbers until it
    // wraps.
    static std::atomic<uint32_t> counter{std::random_device{}()};
    return counter;
}

// Creates a new file under the first free name that `nameFor` gives for a
// fresh number; returns its open descriptor and name, or -1 with errno set.
template <class NameFor>
int createExclusively(NameFor nameFor, mode_t mode, std::string* created) {
    std::atomic<uint32_t>& counter = tempNameCounter();
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        std::string candidate = nameFor(counter.fetch_add(1));
        // O_EXCL makes the test for a free name and the creation one step: of two processes trying
        // the same name, one gets EEXIST. It also refuses a symbolic link standing at that name.
        // The process's umask still applies to mode.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            *created = std::move(candidate);
            return fd;
        }
        // Errors such as a missing folder or denied access would recur with the next number, so
        // they end the search at once.
        if (errno != EEXIST) {
            return -1;
        }
    }
    // Callers may take the reason from errno, so it is set explicitly when the attempts run out.
    errno = EEXIST;
    return -1;
}

bool isExistingFolder(const char* path) {
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder. Null and empty paths give
    // false, which lets callers pass the result of getenv directly.
    return path != nullptr && path[0] != '\0' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int systemChangeMode(int descriptor, mode_t mode) {
    return ::fchmod(descriptor, mode);
}

// Never null: zvSetChangeModeFunction stores systemChangeMode in place of a null, so zvChangeMode
// can call it without a test.
std::atomic<ZVChangeModeFunction> changeModeFunction{&systemChangeMode};

int64_t secondsOf(const struct timespec& time) {
    return static_cast<int64_t>(time.tv_sec);
}

// True when the folder part of `path` (its first `length` bytes, "." when
// empty) is a process's descriptor folder: "fd" on the proc file system
// (/proc/<pid>/fd, also reached as /proc/self/fd or /dev/fd, and a task's).
bool isDescriptorFolder(const char* path, std::size_t length) {
    char folder[PATH_MAX];
    // The folder part is not terminated within path, so it is copied; a length equal to the buffer
    // size is refused because the terminating zero needs a byte.
    if (length >= sizeof folder) {
        return false;
    }
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    if (length == 0) {
        std::strcpy(folder, ".");
    }
    struct statfs system {};
    char resolved[PATH_MAX];
    // Both the file system and the name are needed. A folder "fd" on a disk fails the first test
    // and /proc/123 the last, while /dev/fd passes, since realpath turns it into a path such as
    // /proc/123/fd.
    if (::statfs(folder, &system) != 0 || system.f_type != PROC_SUPER_MAGIC ||
        ::realpath(folder, resolved) == nullptr) {
        return false;
    }
    const char* last = std::strrchr(resolved, '/');
    return last != nullptr && std::strcmp(last + 1, "fd") == 0;
}

} // namespace

// --- Information ---

ZVFileKind zvFileKindOf(const ZVFileSpec& file) {
    struct stat info {};
    if (file.isEmpty() || ::stat(file.getPath(), &info) != 0) {
        // The empty case is asked again first because stat was not called for it and errno means
        // nothing then. ENOTDIR counts as missing too: a file stands where the path needs a
        // folder, so nothing can exist below it.
        if (file.isEmpty() || errno == ENOENT || errno == ENOTDIR) {
            return ZVFileKind::Missing;
        }
        return errno == ELOOP ? ZVFileKind::LinkLoop : ZVFileKind::Unknown;
    }
    switch (info.st_mode & S_IFMT) {
    case S_IFREG:
        return ZVFileKind::Regular;
    case S_IFDIR:
        return ZVFileKind::Folder;
    case S_IFIFO:
        return ZVFileKind::Fifo;
    case S_IFSOCK:
        return ZVFileKind::Socket;
    case S_IFCHR:
        return ZVFileKind::CharacterDevice;
    case S_IFBLK:
        return ZVFileKind::BlockDevice;
    default:
        return ZVFileKind::Unknown;
    }
}

const char* zvFileKindText(ZVFileKind kind) {
    switch (kind) {
    case ZVFileKind::Folder:
        return "a folder";
    case ZVFileKind::Fifo:
        return "a FIFO";
    case ZVFileKind::Socket:
        return "a socket";
    case ZVFileKind::CharacterDevice:
        return "a character device";
    case ZVFileKind::BlockDevice:
        return "a block device";
    case ZVFileKind::LinkLoop:
        return "a symbolic-link loop";
    // Regular and Missing have no phrase, among others, so callers must expect null.
    default:
        return nullptr;
    }
}

const char* zvNoSideFilesReason(const ZVFileSpec& file) {
    // Null means that no reason was found, which is also the answer for an empty spec and for a
    // path too long to be walked.
    if (file.isEmpty()) {
        return nullptr;
    }
    // The links of the name itself, each judged by the folder it lies in;
    // the folders on the way are the system's to follow.
    char current[PATH_MAX];
    if (std::strlen(file.getPath()) >= sizeof current) {
        return nullptr;
    }
    std::strcpy(current, file.getPath());
    // /dev/stdout shows why the links are followed one at a time: it usually points to
    // /proc/self/fd/1, whose folder is recognised on the second hop. Following all links at once
    // would reach the open file and lose that name.
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current, &info) != 0 || !S_ISLNK(info.st_mode)) {
            break;
        }
        const char* slash = std::strrchr(current, '/');
        // A path without "/" gives 0, which isDescriptorFolder takes as "."; for "/name" the
        // maximum keeps one character, so that the folder is "/" and not empty.
        const std::size_t folderLength =
            slash == nullptr ? 0 : std::max<std::size_t>(slash - current, 1);
        // Judged before the link is read, because the text of a descriptor link need not be a
        // path: a pipe reads as something like "pipe:[123]".
        if (isDescriptorFolder(current, folderLength)) {
            return "a descriptor's name";
        }
        char target[PATH_MAX];
        // One byte is held back because readlink writes no terminating zero.
        const ssize_t length = ::readlink(current, target, sizeof target - 1);
        if (length <= 0) {
            break;
        }
        target[length] = '\0';
        // A relative target is taken from the link's folder.
        const std::size_t keep = target[0] == '/' || slash == nullptr ? 0 : slash - current + 1;
        // For the link "/a/b/l" with target "../x" the last slash is at 4, so keep is 5 and
        // current becomes "/a/b/../x". An absolute target has keep 0 and replaces the whole text.
        // The comparison includes equality to leave a byte for the terminating zero.
        if (keep + static_cast<std::size_t>(length) >= sizeof current) {
            break;
        }
        std::memcpy(current + keep, target, static_cast<std::size_t>(length) + 1);
    }
    return zvFileKindOf(file) == ZVFileKind::CharacterDevice
               ? zvFileKindText(ZVFileKind::CharacterDevice)
               : nullptr;
}

bool ZVFileSpec::exists() const {
    struct stat info {};
    // Links are followed, so a link whose target is gone does not exist by this test, although
    // listDirectory still lists it.
    return !isEmpty() && ::stat(path_, &info) == 0;
}

int32_t ZVFileSpec::stat(ZVFileStat& result) const {
    if (isEmpty()) {
        return zvReportStatus(ZVI_STS_Utils_FileNotFound);
    }
    struct statx extended {};
    // statx is asked first because it can give the time of creation, which plain stat lacks.
    if (::statx(AT_FDCWD, path_, 0, STATX_BASIC_STATS | STATX_BTIME, &extended) == 0) {
        result.size = static_cast<int64_t>(extended.stx_size);
        result.lastAccess = extended.stx_atime.tv_sec;
        result.lastWrite = extended.stx_mtime.tv_sec;
        // The mask tells whether the file system really supplied a creation time; without it the
        // time of the last status change stands in, as it does in the fallback below.
        result.creation = (extended.stx_mask & STATX_BTIME) != 0 ? extended.stx_btime.tv_sec
                                                                 : extended.stx_ctime.tv_sec;
        result.isDirectory = S_ISDIR(extended.stx_mode);
        return 0;
    }
    // These two errors can mean that the call itself is not available; others concern the path,
    // and a second attempt with stat would not help.
    if (errno != ENOSYS && errno != EPERM) {
        return zvReportStatus(ZVI_STS_Utils_FileNotFound);
    }
    // Kernels or sandboxes without statx.
    struct stat info {};
    if (::stat(path_, &info) != 0) {
        return zvReportStatus(ZVI_STS_Utils_FileNotFound);
    }
    result.size = static_cast<int64_t>(info.st_size);
    result.lastAccess = secondsOf(info.st_atim);
    result.lastWrite = secondsOf(info.st_mtim);
    result.creation = secondsOf(info.st_ctim);
    result.isDirectory = S_ISDIR(info.st_mode);
    return 0;
}

int64_t ZVFileSpec::getFileSize() const {
    ZVFileStat info;
    return stat(info) == 0 ? info.size : -1;
}

int64_t ZVFileSpec::getAccessTime() const {
    ZVFileStat info;
    return stat(info) == 0 ? info.lastAccess : 0;
}

bool ZVFileSpec::isDirectory() const {
    return isExistingFolder(path_);
}

bool ZVFileSpec::isValidPath() const {
    if (isEmpty()) {
        return false;
    }
    for (const char* c = path_; *c != '\0'; ++c) {
        // The cast matters where char is signed: bytes from 128 up would be negative, hence below
        // 32, and names with non-ASCII letters would be refused.
        if (static_cast<unsigned char>(*c) < 32 || std::strchr("*?\"<>|", *c) != nullptr) {
            return false;
        }
    }
    return true;
}

// --- Opening ---

std::FILE* ZVFileSpec::fopen(const char* mode) const {
    if (mode == nullptr || std::strlen(mode) > kMaxModeLength || isEmpty()) {
        return nullptr;
    }
    std::FILE* file = std::fopen(path_, mode);
    if (file == nullptr) {
        return nullptr;
    }
    struct stat info {};
    // A folder can be opened for reading with fopen, so the stream has to be examined. fstat asks
    // about the file actually opened, even if the path names something else by now.
    if (::fstat(::fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

std::FILE* ZVFileSpec::freopen(const char* mode, std::FILE* file) const {
    if (mode == nullptr || file == nullptr || isEmpty()) {
        return nullptr;
    }
    // One byte more than is copied, all zero, because strncpy adds no terminator to a text it
    // cuts: "r+bx" becomes "r+b".
    char shortMode[kReopenModeLength + 1] = {};
    std::strncpy(shortMode, mode, kReopenModeLength);
    // The stream's old file is closed even when the new one cannot be opened, so after a null from
    // here on the caller must not use `file` again. The null returned above leaves it open.
    std::FILE* reopened = std::freopen(path_, shortMode, file);
    if (reopened == nullptr) {
        return nullptr;
    }
    struct stat info {};
    if (::fstat(::fileno(reopened), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(reopened);
        return nullptr;
    }
    return reopened;
}

int32_t ZVFileSpec::touch() const {
    // Append mode creates a missing file and never truncates an existing one, and nothing is
    // written.
    std::FILE* file = fopen("a+b");
    if (file == nullptr) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    return std::fclose(file) == 0 ? 0 : zvReportStatus(ZVI_STS_Failure);
}

// --- Folders ---

int32_t ZVFileSpec::createDirectory(bool withParents) const {
    return zvFileSpecGuard([&]() -> int32_t {
        if (!isValidPath()) {
            return zvReportStatus(ZVI_STS_Utils_CreateDirError);
        }
        if (isDirectory()) {
            return 0;
        }
        if (withParents) {
            // Ends at "/" or "." (they exist) or where the parent is the path.
            const ZVFileSpec parent = getParent();
            if (parent != *this) {
                // For a new "a/b/c" the calls go down through "a/b" and "a" to ".", which exists;
                // the folders are then made on the way back as "a", "a/b" and "a/b/c".
                if (const int32_t status = parent.createDirectory(true); status != 0) {
                    return status;
                }
            }
        }
        if (::mkdir(path_, 0777) == 0 || isDirectory()) {
            return 0; // made here, or by somebody else meanwhile
        }
        return zvReportStatus(ZVI_STS_Utils_CreateDirError);
    });
}

int32_t ZVFileSpec::removeDirectory(bool recursive) const {
    return zvFileSpecGuard([&]() -> int32_t {
        if (isEmpty()) {
            return zvReportStatus(ZVI_STS_Utils_DeleteError);
        }
        // isDirectory follows links, so listDirectory would accept a link to a folder; the link
        // test therefore has to come before the listing.
        if (recursive) {
            // A link to a folder is not the folder: never empty its target.
            if (isSymbolicLink(path_)) {
                return zvReportStatus(ZVI_STS_Utils_DeleteError);
            }
            std::vector<ZVFileSpec> files;
            std::vector<ZVFileSpec> folders;
            if (const int32_t status = listDirectory(files, folders); status != 0) {
                return status;
            }
            // rmdir takes only an empty folder, so the contents go first. The first failure stops
            // the work, and what was removed until then stays removed.
            for (const ZVFileSpec& folder : folders) {
                if (const int32_t status = folder.removeDirectory(true); status != 0) {
                    return status;
                }
            }
            for (const ZVFileSpec& file : files) {
                // listDirectory puts symbolic links among the files, and unlink removes the link
                // without touching its target.
                if (::unlink(file.getPath()) != 0) {
                    return zvReportStatus(ZVI_STS_Utils_DeleteError);
                }
            }
        }
        return ::rmdir(path_) == 0 ? 0 : zvReportStatus(ZVI_STS_Utils_DeleteError);
    });
}

int32_t ZVFileSpec::listDirectory(std::vector<ZVFileSpec>& files,
                                  std::vector<ZVFileSpec>& folders) const {
    return zvFileSpecGuard([&]() -> int32_t {
        if (!isDirectory()) {
            return zvReportStatus(ZVI_STS_Utils_InvalidFileSpec);
        }
        DirectoryHandle listing(path_);
        if (!listing.valid()) {
            return zvReportStatus(ZVI_STS_Utils_InvalidFileSpec);
        }
        bool failed = false;
        // Entries are added behind whatever the vectors already hold, and those added before an
        // error stay there. listFilesRecursive relies on this to gather a whole tree in one
        // vector.
        while (const dirent* entry = listing.next(&failed)) {
            ZVFileSpec child(*this, entry->d_name, kUTF8);
            if (kindOf(entry, child) == EntryKind::Folder) {
                folders.push_back(std::move(child));
            } else {
                files.push_back(std::move(child));
            }
        }
        return failed ? zvReportStatus(ZVI_STS_Utils_InvalidFileSpec) : 0;
    });
}

int32_t ZVFileSpec::listFilesRecursive(std::vector<ZVFileSpec>& files) const {
    return zvFileSpecGuard([&]() -> int32_t {
        // Local to each level: the recursion gets only `files`, so the vector walked below does
        // not grow while it is being walked.
        std::vector<ZVFileSpec> folders;
        if (const int32_t status = listDirectory(files, folders); status != 0) {
            return status;
        }
        for (const ZVFileSpec& folder : folders) {
            if (const int32_t status = folder.listFilesRecursive(files); status != 0) {
                return status;
            }
        }
        return 0;
    });
}

int32_t ZVFileSpec::copyDirectory(const ZVFileSpec& destination) const {
    return zvFileSpecGuard([&]() -> int32_t {
        if (!isDirectory() || destination.isEmpty()) {
            return zvReportStatus(ZVI_STS_Utils_InvalidFileSpec);
        }
        // Only a destination made here is removed again on failure: a folder
        // that was there before may hold the caller's own files.
        const bool createdHere = !destination.exists();
        // createdHere has to be settled before this call, after which the destination exists in
        // either case. Parents made here are not removed on failure.
        if (const int32_t status = destination.createDirectory(true); status != 0) {
            return status;
        }
        int32_t status = 0;
        // Tested after the creation because realpath needs a folder that exists. Copying "a" to a
        // new "a/b" creates "a/b", finds it inside "a", refuses, and removes "a/b" again below.
        if (isSameOrInside(destination, *this)) {
            status = zvReportStatus(ZVI_STS_Utils_InvalidFileSpec); // would copy itself forever
        } else {
            status = copyEntries(*this, destination);
        }
        if (status != 0 && createdHere) {
            // Cleanup after a failure: the copy's failure is what the caller sees.
            (void)destination.removeDirectory(true);
        }
        return status;
    });
}

int32_t ZVFileSpec::deleteFile() const {
    // A symbolic link is removed itself and its target stays; a folder is refused by unlink.
    if (isEmpty() || ::unlink(path_) != 0) {
        return zvReportStatus(ZVI_STS_Utils_DeleteError);
    }
    return 0;
}

void ZVFileSpec::makeUsableFolder() {
    if (isEmpty()) {
        zvGetTempDirectory(*this);
    } else if (!isDirectory()) {
        *this = ZVFileSpec(".", kUTF8);
    }
}

// --- Free functions ---

bool zvFileExistsByPath(const char* path) {
    if (path == nullptr) {
        return false;
    }
    try {
        // Building the spec may throw when memory runs out, and the caller, who gets only a bool,
        // then sees false.
        return ZVFileSpec(path, ZVFileSpec::kNative).exists();
    } catch (const ZVUtilException&) {
        return false;
    }
}

int32_t zvDeleteFileByPath(const char* path) {
    if (path == nullptr) {
        return zvReportStatus(ZVI_STS_Utils_DeleteError);
    }
    return zvFileSpecGuard(
        [&]() -> int32_t { return ZVFileSpec(path, ZVFileSpec::kNative).deleteFile(); });
}

int32_t zvCopyFile(const ZVFileSpec& source, const ZVFileSpec& destination) {
    if (source.isEmpty() || destination.isEmpty()) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    // Non-blocking, so that a FIFO is refused rather than waited on.
    FileDescriptor in(::open(source.getPath(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat sourceInfo {};
    // The type is read from the open descriptor, so the file examined is the very one that is
    // copied.
    if (!in.valid() || ::fstat(in.get(), &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    struct stat destinationInfo {};
    const bool existed = ::stat(destination.getPath(), &destinationInfo) == 0;
    // Device and inode together identify a file, so the same file is recognised under another name
    // or through a link. This must come before the open below, whose O_TRUNC empties the file.
    if (existed && destinationInfo.st_dev == sourceInfo.st_dev &&
        destinationInfo.st_ino == sourceInfo.st_ino) {
        return zvReportStatus(ZVI_STS_Failure); // truncating would destroy the source
    }
    // The source's permission bits, less the umask, apply only when the file is created here; an
    // existing destination keeps its own.
    FileDescriptor out(::open(destination.getPath(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                              sourceInfo.st_mode & 0777));
    if (!out.valid()) {
        return zvReportStatus(ZVI_STS_Failure);
    }
    const bool copied = copyContents(in.get(), out.get());
    // close stands first so that it runs whether or not the copy succeeded; some write errors show
    // up only there.
    if (!out.close() || !copied) {
        // Only a file made here is removed. One that was there before stays, its old contents
        // already gone.
        if (!existed) {
            ::unlink(destination.getPath());
        }
        return zvReportStatus(ZVI_STS_Failure);
    }
    return 0;
}

int32_t zvMoveFile(const ZVFileSpec& source, const ZVFileSpec& destination) {
    if (source.isEmpty() || destination.isEmpty()) {
        return zvReportStatus(ZVI_STS_Utils_MoveError);
    }
    // rename cannot cross file systems and then fails with EXDEV. errno is read right after it,
    // before the copy can change it.
    if (::rename(source.getPath(), destination.getPath()) == 0) {
        return 0;
    }
    // Across file systems: copy, then delete the source.
    if (errno == EXDEV && zvCopyFile(source, destination) == 0 && ::unlink(source.getPath()) == 0) {
        return 0;
    }
    // Also reached when the copy succeeded but the source could not be deleted, in which case both
    // files exist.
    return zvReportStatus(ZVI_STS_Utils_MoveError);
}

int32_t zvMoveDirectory(const ZVFileSpec& source, const ZVFileSpec& destination) {
    if (!source.isDirectory() || destination.isEmpty()) {
        return zvReportStatus(ZVI_STS_Utils_InvalidFileSpec);
    }
    if (::rename(source.getPath(), destination.getPath()) == 0) {
        return 0;
    }
    // Any failed rename leads here, not just one across file systems. A destination folder that
    // already has contents is therefore merged into, with files of the same name overwritten.
    if (source.copyDirectory(destination) != 0) {
        return zvReportStatus(ZVI_STS_Utils_MoveError);
    }
    // The destination is complete; a source left behind loses nothing.
    (void)source.removeDirectory(true);
    return 0;
}

void zvGetCurrentDirectory(ZVFileSpec& folder) {
    folder = ZVFileSpec::currentFolder();
}

void zvGetTempDirectory(ZVFileSpec& folder) {
    const char* fromEnvironment = std::getenv("TMPDIR");
    // TMPDIR counts only when it names an existing folder; a missing or wrong value falls through
    // to /tmp and then to the current folder.
    const char* chosen = isExistingFolder(fromEnvironment) ? fromEnvironment
                         : isExistingFolder("/tmp")        ? "/tmp"
                                                           : ".";
    try {
        folder = ZVFileSpec(chosen, ZVFileSpec::kUTF8);
    } catch (const ZVUtilException&) {
        folder = ZVFileSpec();
    }
}

int32_t zvCreateTempFile(const ZVFileSpec& folder, const char* prefix, ZVFileSpec& file) {
    return zvFileSpecGuard([&]() -> int32_t {
        // A copy, since makeUsableFolder may replace the path and the caller's folder must stay as
        // it was.
        ZVFileSpec usableFolder = folder;
        usableFolder.makeUsableFolder();
        std::string namePrefix = "zvi";
        if (prefix != nullptr) {
            std::unique_ptr<char[]> converted(zvNativeToUTF8(prefix));
            if (converted == nullptr) {
                return zvReportStatus(ZVI_STS_OutOfMemory);
            }
            namePrefix = firstCharacters(converted.get(), kTempPrefixCharacters);
        }
        // A separator in the prefix would place the file in some other folder than the one asked
        // for.
        if (namePrefix.find('/') != std::string::npos) {
            return zvReportStatus(ZVI_STS_Utils_MkTempError);
        }
        std::string created;
        const int fd = createExclusively(
            [&](uint32_t number) {
                char digits[16];
                std::snprintf(digits, sizeof digits, "%X", number);
                // Prefix "report" and number 0x1A2B give "rep1A2B.tmp". An empty prefix is allowed
                // and leaves the digits alone.
                const std::string name = namePrefix + digits + ".tmp";
                return std::string(
                    ZVFileSpec(usableFolder, name.c_str(), ZVFileSpec::kUTF8).getPath());
            },
            0600, &created);
        if (fd >= 0) {
            ::close(fd);
            // The empty file stays on disk, closed and open to its owner alone (mode 0600);
            // removing it is up to the caller.
            file = ZVFileSpec(created.c_str(), ZVFileSpec::kUTF8);
            return 0;
        }
        return zvReportStatus(ZVI_STS_Utils_MkTempError);
    });
}

int32_t zvCreateTempFileBeside(const ZVFileSpec& target, ZVFileSpec& file, int* error) {
    return zvFileSpecGuard([&]() -> int32_t {
        const std::string path = target.getPath();
        const std::size_t slash = path.rfind('/');
        // The slash is kept, so the name can be appended directly. In the target's own folder, a
        // later rename onto the target normally stays within one file system.
        const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
        // At its longest the name has a dot, 200 bytes of stem and a suffix of 30 (16 digits for
        // the process, 8 for the number, 6 fixed), 231 in all and below the usual limit of 255.
        if (stem.size() > kMaxTempBesideStem) {
            stem.resize(kMaxTempBesideStem);
        }
        struct stat existing {};
        const bool replaces = ::stat(path.c_str(), &existing) == 0;
        std::string created;
        const int fd = createExclusively(
            [&](uint32_t number) {
                char suffix[40];
                // For "dir/data.bin", process 1234 and number 31 the result is
                // "dir/.data.bin.4d2.1f.tmp".
                std::snprintf(suffix, sizeof suffix, ".%lx.%x.tmp",
                              static_cast<unsigned long>(::getpid()), number);
                return folder + "." + stem + suffix;
            },
            0666, &created);
        const auto failWith = [&](int failure) {
            // *error is written only for failures that come through here; an exception turned into
            // a status by the guard leaves it as it was.
            if (error != nullptr) {
                *error = failure;
            }
            return zvReportStatus(ZVI_STS_Utils_MkTempError);
        };
        if (fd < 0) {
            return failWith(errno);
        }
        // open applies the umask, so the existing target's bits, set-user-ID and the like
        // included, have to be set afterwards. Without a target to replace, the file keeps what
        // 0666 and the umask give.
        if (replaces && zvChangeMode(fd, existing.st_mode & 07777) != 0) {
            // It would replace the target with other permissions.
            const int failure = errno;
            ::close(fd);
            ::unlink(created.c_str());
            // The error was saved before close and unlink, either of which may change errno.
            return failWith(failure);
        }
        ::close(fd);
        file = ZVFileSpec(created.c_str(), ZVFileSpec::kUTF8);
        return 0;
    });
}

int zvChangeMode(int descriptor, mode_t mode) {
    // Some file systems refuse every chmod (some FUSE, SMB and vfat mounts);
    // a file that has the permissions already needs none.
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && (info.st_mode & 07777) == (mode & 07777)) {
        return 0;
    }
    return changeModeFunction.load()(descriptor, mode);
}

ZVChangeModeFunction zvSetChangeModeFunction(ZVChangeModeFunction function) {
    // Hands back the function in force until now, so a caller can put it back later; null restores
    // the system's own.
    return changeModeFunction.exchange(function != nullptr ? function : &systemChangeMode);
}

int32_t zvGetProgramPath(ZVFileSpec& program, const char* argument) {
    return zvFileSpecGuard([&]() -> int32_t {
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
        // readlink adds no terminating zero, so the text is built from its length. A result
        // filling the buffer may be cut and is treated as a failure, which leads to the search by
        // argument.
        if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) {
            program = ZVFileSpec(std::string(buffer, static_cast<std::size_t>(length)).c_str(),
                                 ZVFileSpec::kUTF8);
            return 0;
        }
        // Emptied before the search, so program is empty on the failures reported below.
        program = ZVFileSpec();
        if (argument == nullptr) {
            return zvReportStatus(ZVI_STS_BadParameter);
        }
        ZVFileSpec found;
        // As in a shell, a name containing "/" is a path and PATH is not searched. A relative one
        // is joined to the folder that is current now, which need not be the one the program was
        // started in.
        if (std::strchr(argument, '/') != nullptr) {
            if (argument[0] == '/') {
                found = ZVFileSpec(argument, ZVFileSpec::kNative);
            } else {
                ZVFileSpec current;
                zvGetCurrentDirectory(current);
                found = ZVFileSpec(current, argument, ZVFileSpec::kNative);
            }
        } else if (const char* searchPath = std::getenv("PATH")) {
            const std::string entries = searchPath;
            std::size_t start = 0;
            while (start < entries.size()) {
                // find gives npos for the last entry, and min turns that into the end of the text.
                // "/bin::/usr/bin" yields 0 to 4, then 5 to 5, which is empty and skipped, then 6
                // to 14; start becomes 15 and the loop ends.
                const std::size_t end = std::min(entries.find(':', start), entries.size());
                if (end > start) {
                    ZVFileSpec candidate(
                        ZVFileSpec(entries.substr(start, end - start).c_str(), ZVFileSpec::kNative),
                        argument, ZVFileSpec::kNative);
                    if (candidate.exists()) {
                        found = std::move(candidate);
                        break;
                    }
                }
                start = end + 1;
            }
        }
        // A search without a match leaves found empty, and an empty spec does not exist, so that
        // case ends here as well.
        if (!found.exists()) {
            return zvReportStatus(ZVI_STS_Failure);
        }
        program = std::move(found);
        return 0;
    });
}

} // namespace Zenvarlabs
