// A file written in full before it takes the place of its target, so that a
// failed or interrupted write leaves the target as it was.
//
//     ZVStagedFile staged;
//     if (staged.create(target, false) != 0) { ... staged.getFailureReason() ... }
//     (write through staged.getDescriptor())
//     ZVFileReplacement replacement;          // puts it in place
//
// The data goes to an unnamed file in the target's folder (O_TMPFILE) where
// the file system has one, else to a hidden temporary ".<name>.<pid>.<n>.tmp"
// beside the target. Either is locked (flock) for as long as it is written, so
// a process that is killed leaves nothing behind, or a temporary whose lock is
// free: creating a staged file for a target removes such leftovers of it.
//
// A target that is a symbolic link is followed: the file it leads to is
// replaced and the link stays. A FIFO or a device is written in place, since
// there is nothing to rename over it, unless the writer must seek in its
// output and the file cannot seek; that is refused, like a folder, a socket
// and a loop of links. What a name leads to is what the system opens under
// it, so a pipe named through /proc/self/fd (/dev/stdout, a shell's
// ">(...)") is written in place too, and a file deleted since
// it was opened there is refused: it has no name to be replaced under.
#pragma once

#include "support/ZVFileSpec.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zenvarlabs {

class ZVStagedFile {
public:
    ZVStagedFile() = default;
    // Discards a file that was not put in place.
    ~ZVStagedFile();
    ZVStagedFile(const ZVStagedFile&) = delete;
    ZVStagedFile& operator=(const ZVStagedFile&) = delete;

    // Prepares the file that is to become `target`. needsSeeking: the writer
    // moves back in its output. unnamedAllowed false always takes the named
    // temporary. 0, or 3037 with the reason in getFailureReason() (nothing is
    // left then).
    [[nodiscard]] int32_t create(const ZVFileSpec& target, bool needsSeeking,
                                 bool unnamedAllowed = true);

    // create (no seeking) and writeAll in one step, for a small side file.
    [[nodiscard]] int32_t createWithContent(const ZVFileSpec& target, const void* bytes,
                                            std::size_t count);

    // Why create or writeAll failed, for messages ("Is a directory", ...).
    const std::string& getFailureReason() const { return failureReason_; }
    // The target as the caller named it.
    const ZVFileSpec& getTarget() const { return target_; }
    // The file that gets replaced: the target with symbolic links followed;
    // the target as named for a file written in place.
    const std::string& getResolvedTarget() const { return resolvedTarget_; }
    // True for a FIFO or device target written directly.
    bool writesInPlace() const { return inPlace_; }
    // The open file to write; -1 before create or after discard.
    int getDescriptor() const { return descriptor_; }
    // The C open mode that suits the descriptor: "wb+" (read-write) for a
    // file made here or a device a seeking writer writes in place, "wb"
    // (write-only) for a file written in place otherwise.
    const char* getStreamMode() const { return readable_ ? "wb+" : "wb"; }
    // A path that opens the file being written.
    std::string getWritePath() const;

    // Writes all the bytes at the descriptor's position. 0, or 1 with the
    // cause in getFailureReason().
    [[nodiscard]] int32_t writeAll(const void* bytes, std::size_t count);

    // Gives the data a name of its own beside the target (an unnamed file
    // is linked under a locked temporary name), ready to be renamed over the
    // target. 0 or the errno value. Nothing to do for a file written in place.
    [[nodiscard]] int nameForRename();
    // The name nameForRename gave; empty for an unnamed or in-place file.
    const std::string& getTemporaryPath() const { return temporaryPath_; }
    // The temporary now is the target: nothing is left to remove.
    void markRenamed();
    // Removes what was written (the temporary), closes the file.
    void discard();

    // Removes the temporaries of `target` (the resolved path) that no live
    // writer holds: those of the name pattern above whose lock can be taken,
    // and the backups (backupNameFor) whose lock can be taken and that are
    // only another name of `target` itself. The number removed.
    static int removeStaleTemporaries(const std::string& target);
    // A new, unused temporary name beside `target`.
    static std::string temporaryNameFor(const std::string& target);
    // A new, unused name beside `target` for a backup of it
    // (".<name>.<pid>.<n>.kept"): removeStaleTemporaries never takes one
    // that holds anything `target` does not.
    static std::string backupNameFor(const std::string& target);

    // How a FIFO or device output is opened: open(2)'s path and flags; a
    // descriptor, or -1 with errno set.
    using OpenFunction = int (*)(const char* path, int flags);
    // For tests that signal at a chosen instant: every open of a FIFO or
    // device output goes through the function (open(2) by default; null
    // puts that back). Returns the function it replaces.
    static OpenFunction setOpenFunction(OpenFunction function);

private:
    [[nodiscard]] int32_t fail(const std::string& reason);
    [[nodiscard]] int32_t fail(int error);
    [[nodiscard]] int32_t openInPlace(int fileType, bool needsSeeking);
    [[nodiscard]] int32_t takeTargetMode();
    bool createUnnamed(const std::string& folder);
    bool createNamed();

    ZVFileSpec target_;
    std::string resolvedTarget_;
    std::string temporaryPath_;
    std::string failureReason_;
    int descriptor_ = -1;
    bool inPlace_ = false;
    // The descriptor is open for reading too.
    bool readable_ = true;
    // Permissions an existing target lends the file that replaces it; -1
    // for a new file.
    int targetMode_ = -1;
};

} // namespace Zenvarlabs
