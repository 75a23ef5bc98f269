// Puts a set of staged files (an image and its side files) in place together:
// either every target is replaced, or, when a rename fails, every target is
// as it was and no staged file is left.
//
// Renames are atomic one by one but not together, so each target about to be
// replaced is first kept as a hidden backup (a second link to it, under a
// locked temporary name); once the last rename succeeded the backups go, and
// after a failure they are put back.
#pragma once

#include "support/ZVStagedFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs {

class ZVFileReplacement {
public:
    ZVFileReplacement() = default;
    // Discards whatever was not put in place.
    ~ZVFileReplacement();
    ZVFileReplacement(const ZVFileReplacement&) = delete;
    ZVFileReplacement& operator=(const ZVFileReplacement&) = delete;

    // Takes a created staged file into the set, to be put in place after
    // those added before it. 8 when out of memory (the file is discarded).
    [[nodiscard]] int32_t add(std::unique_ptr<ZVStagedFile> file);
    bool isEmpty() const { return files_.empty(); }

    // Puts every file in place, in the order added. 0; or 3031 with the
    // target that failed and the cause (getFailedTarget, getFailureReason),
    // every target as it was and every staged file removed.
    [[nodiscard]] int32_t commit();
    // Removes every staged file; the targets stay as they are.
    void discard();

    // After a failed commit: the target that could not be put in place (as
    // its caller named it), and why.
    const ZVFileSpec& getFailedTarget() const { return failedTarget_; }
    const std::string& getFailureReason() const { return failureReason_; }

private:
    // A target kept under a temporary name while the set is put in place.
    struct Backup {
        std::string target;
        std::string path;
        // The target was moved to the path rather than linked there.
        bool movedAside = false;
        // Holds the lock on the kept file, so that no cleaner takes it.
        int lock = -1;
    };

    int keepBackup(const std::string& target, Backup* backup);
    void rollBack(std::size_t renamed);
    void dropBackups();
    [[nodiscard]] int32_t fail(const ZVStagedFile& file, int error);

    std::vector<std::unique_ptr<ZVStagedFile>> files_;
    // One per renamed file, in order; path empty when the target was new.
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
