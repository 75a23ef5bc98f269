// Puts a set of staged files (an image and its side files) in place together:
// either every target is replaced, or, when a rename fails, every target is
// as it was and no staged file is left.
//
// Renames are atomic one by one but not together, so each target about to be
// replaced is first kept as a hidden backup (a second link to it, made under
// a name beside it only once the file is locked, so that no cleaner takes
// it while this run lives); once the last rename succeeded the backups go,
// and after a failure they are put back. A target that was new is removed
// again only while it is still the file this run put there. Files that are to go with the set (the
// side files of an image that is replaced and that no staged file replaces)
// are moved aside to such a backup in the same way and removed only once the
// whole set is in place.
//
// A backup has a name of its own from the start (ZVStagedFile::backupNameFor),
// which no later clean-up of temporaries removes while it holds anything its
// target does not; one that cannot be put back stays there and is named in
// the failure reason, as is a new target that cannot be removed again.
#pragma once

#include "support/ZVStagedFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace Zenvarlabs {

class ZVFileReplacement {
public:
    // How commit renames a file: renameat2's flags (0 or RENAME_NOREPLACE);
    // 0 or -1 with errno set.
    using RenameFunction = int (*)(const char* from, const char* to, unsigned int flags);

    ZVFileReplacement() = default;
    // Discards whatever was not put in place.
    ~ZVFileReplacement();
    ZVFileReplacement(const ZVFileReplacement&) = delete;
    ZVFileReplacement& operator=(const ZVFileReplacement&) = delete;

    // Takes a created staged file into the set, to be put in place after
    // those added before it. 8 when out of memory (the file is discarded).
    [[nodiscard]] int32_t add(std::unique_ptr<ZVStagedFile> file);
    // Takes into the set a file that is to be removed with it, after every
    // staged file is in place. Left alone at commit: a name that is not
    // there, one that is neither a regular file nor a symbolic link, and one
    // that a staged file of the set has just become. 8 when out of memory.
    [[nodiscard]] int32_t addRemoval(const ZVFileSpec& file);
    bool isEmpty() const { return files_.empty() && removals_.empty(); }

    // Puts every file in place, in the order added, then removes the files
    // to remove. 0; or 3031 with the target that failed and the cause
    // (getFailedTarget, getFailureReason), every target as it was and every
    // staged file removed, except those the reason names as not put back.
    // A target that another live writer is replacing at the same moment
    // (it holds the target's lock) gets no backup from this one: the commit
    // fails there ("Resource temporarily unavailable").
    [[nodiscard]] int32_t commit();
    // Removes every staged file; the targets stay as they are.
    void discard();

    // After a failed commit: the target that could not be put in place (as
    // its caller named it), and why; the reason also names every backup that
    // could not be put back and where its content is kept.
    const ZVFileSpec& getFailedTarget() const { return failedTarget_; }
    const std::string& getFailureReason() const { return failureReason_; }

    // For tests that make renames fail: every rename of a commit and of its
    // roll-back goes through the function (renameat2 by default; null puts
    // that back). Returns the function it replaces.
    static RenameFunction setRenameFunction(RenameFunction function);
    // How the roll-back removes a file: 0 or -1 with errno set.
    using UnlinkFunction = int (*)(const char* path);
    // For tests that make removals fail: every unlink of a roll-back goes
    // through the function (unlink by default; null puts that back).
    // Returns the function it replaces.
    static UnlinkFunction setUnlinkFunction(UnlinkFunction function);

private:
    // A target kept under a backup name while the set is put in place.
    struct Backup {
        std::string target;
        std::string path;
        // The target was moved to the path rather than linked there.
        bool movedAside = false;
        // Something now stands at the target in place of what was there
        // (a staged file renamed over it), or the target was removed.
        bool replaced = false;
        // Holds the lock on the kept file, so that no cleaner takes it.
        int lock = -1;
        // The staged file as it was renamed over the target, so that a
        // roll-back removes it and nothing put there since.
        struct stat placed {};
    };

    [[nodiscard]] int putInPlace(ZVStagedFile& file, bool needsBackup);
    [[nodiscard]] int moveAside(const ZVFileSpec& file);
    bool isPutInPlace(const std::string& path, const struct stat& info) const;
    int keepBackup(const std::string& target, Backup* backup);
    void rollBack();
    void restore(Backup& backup);
    // Adds to the failure reason that the target is not as it was, why, and
    // what is where (the kept backup, if any).
    void noteUnrestored(const std::string& target, const char* failure, int error,
                        const char* outcome, const std::string& kept);
    void dropBackups();
    void noteFailure(const ZVFileSpec& target, int error);
    // Notes the failure, takes every step back and reports 3031.
    [[nodiscard]] int32_t fail(const ZVFileSpec& target, int error);

    std::vector<std::unique_ptr<ZVStagedFile>> files_;
    std::vector<ZVFileSpec> removals_;
    // One per step taken, in order; path empty when there is nothing to
    // take back but the new file (or nothing at all, for a file written in
    // place).
    std::vector<Backup> backups_;
    ZVFileSpec failedTarget_;
    std::string failureReason_;
};

// Replaces `target` with the bytes, staged first (a file that is there stays
// as it was when this fails). 0, or the failing step's status with the cause
// in *reason.
[[nodiscard]] int32_t zvReplaceFileContent(const ZVFileSpec& target, const void* bytes,
                                           std::size_t count, std::string* reason);

} // namespace Zenvarlabs
