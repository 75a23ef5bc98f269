// File information and the file-system operations that are not members of
// ZVFileSpec: moving, copying and deleting by spec or path, the current,
// temporary and program folders and temporary files.
//
// Every operation reports through its result only; the system's own error
// numbers are not passed on.
#pragma once

#include "support/ZVFileSpec.h"

#include <cstdint>
#include <sys/types.h>

namespace Zenvarlabs {

// The result of ZVFileSpec::stat. Times are seconds since 1970-01-01 UTC.
struct ZVFileStat {
    int64_t size = 0;
    int64_t lastAccess = 0;
    int64_t lastWrite = 0;
    // The birth time where the file system records one, else the time of the
    // last status change.
    int64_t creation = 0;
    bool isDirectory = false;
};

// What a path names, symbolic links followed.
enum class ZVFileKind : int32_t {
    Missing,
    Regular,
    Folder,
    Fifo,
    Socket,
    CharacterDevice,
    BlockDevice,
    // The links lead round in a circle (or too deep to follow).
    LinkLoop,
    // The path cannot be looked at (no permission on a folder, ...).
    Unknown,
};

ZVFileKind zvFileKindOf(const ZVFileSpec& file);
// "a folder", "a FIFO", "a socket", "a character device", "a block device",
// "a symbolic-link loop"; null for the other kinds.
const char* zvFileKindText(ZVFileKind kind);

// Why no file can stand beside the file the name leads to: "a character
// device" (a terminal, /dev/null), or "a descriptor's name" (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N: a name whose links lead through a process's
// descriptor folder, whatever is open there). A side file named after either
// would be made in /dev or /proc, beside no file. Null for every other name
// (a FIFO in a folder, a missing file).
const char* zvNoSideFilesReason(const ZVFileSpec& file);

// Path texts in the system code page. False / 3030 for a null text.
bool zvFileExistsByPath(const char* path);
[[nodiscard]] int32_t zvDeleteFileByPath(const char* path);

// 1 when the source does not exist or the copy fails; an existing destination
// is overwritten. Copying a file onto itself fails.
[[nodiscard]] int32_t zvCopyFile(const ZVFileSpec& source, const ZVFileSpec& destination);
// Renames, replacing an existing destination; across file systems the file is
// copied and the source deleted. 0 or 3031.
[[nodiscard]] int32_t zvMoveFile(const ZVFileSpec& source, const ZVFileSpec& destination);
// 3033 when the source is not an existing folder. Renames, or else copies the
// tree (3031 when that fails) and removes the source tree.
[[nodiscard]] int32_t zvMoveDirectory(const ZVFileSpec& source, const ZVFileSpec& destination);

// The current working folder; an empty spec when it cannot be read.
void zvGetCurrentDirectory(ZVFileSpec& folder);
// $TMPDIR when it names an existing folder, else /tmp, else ".".
void zvGetTempDirectory(ZVFileSpec& folder);

// Creates a new empty file "<first three characters of prefix><hex>.tmp" in
// `folder` (the temporary folder when empty, "." when it is not a folder) and
// stores its name in `file`; the file belongs to the caller. The prefix
// defaults to "zvi" and may not hold "/". 0 or 3037.
[[nodiscard]] int32_t zvCreateTempFile(const ZVFileSpec& folder, const char* prefix,
                                       ZVFileSpec& file);

// Creates a new empty file with a hidden name beside `target`
// (".<name>.<pid>.<n>.tmp" in its folder), for output that replaces `target`
// by a rename once complete: it gets the permissions of an existing target,
// else those of any new file. The file belongs to the caller. 0 or 3037, with
// the errno value of the failure in `error` when given (nothing is left then,
// also when the permissions of the target cannot be set).
[[nodiscard]] int32_t zvCreateTempFileBeside(const ZVFileSpec& target, ZVFileSpec& file,
                                             int* error = nullptr);

// Sets the permissions of an open file for a file made to replace another
// (fchmod), where it does not have them already. 0, or -1 with errno set.
int zvChangeMode(int descriptor, mode_t mode);
// How zvChangeMode does it.
using ZVChangeModeFunction = int (*)(int descriptor, mode_t mode);
// For tests that make it fail: zvChangeMode calls the function (fchmod by
// default; null puts that back) for a change it has to make. Returns the
// function it replaces.
ZVChangeModeFunction zvSetChangeModeFunction(ZVChangeModeFunction function);

// The running program's file. Without /proc, taken from `argument` (argv[0]):
// a path holding "/" (made absolute from the current folder), or a name looked
// up in $PATH. 0; 3 for a null argument; 1 when nothing existing is found;
// 8 when out of memory.
[[nodiscard]] int32_t zvGetProgramPath(ZVFileSpec& program, const char* argument);

} // namespace Zenvarlabs
