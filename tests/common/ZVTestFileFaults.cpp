/*
 * Swaps static functions in for the unlink and change-mode hooks, and keeps the earlier ones to
 * put back on destruction. The static functions find the living object, with its errno and its
 * failure count, through a file-level pointer.
 */
#include "common/ZVTestFileFaults.h"

#include "support/ZVFileReplacement.h"
#include "support/ZVFileSystem.h"

#include <cerrno>
#include <unistd.h>

namespace Zenvarlabs {

namespace {

// One of each at a time: the hooks are plain functions.
ZVTestUnlinkFaults* activeUnlink = nullptr;
ZVTestChangeModeFaults* activeChangeMode = nullptr;

} // namespace

ZVTestUnlinkFaults::ZVTestUnlinkFaults(Rule fails, int error)
    : fails_(std::move(fails)), error_(error),
      previousFunction_(ZVFileReplacement::setUnlinkFunction(&ZVTestUnlinkFaults::unlink)) {
    activeUnlink = this;
}

ZVTestUnlinkFaults::~ZVTestUnlinkFaults() {
    activeUnlink = nullptr;
    ZVFileReplacement::setUnlinkFunction(previousFunction_);
}

int ZVTestUnlinkFaults::unlink(const char* path) {
    // Unlinks the rule does not pick go to the real call and are not counted.
    if (activeUnlink != nullptr && activeUnlink->fails_(path)) {
        ++activeUnlink->failures_;
        // Set after the rule has run, so that nothing the rule calls can overwrite it.
        errno = activeUnlink->error_;
        return -1;
    }
    return ::unlink(path);
}

ZVTestChangeModeFaults::ZVTestChangeModeFaults(int error)
    : error_(error),
      previousFunction_(zvSetChangeModeFunction(&ZVTestChangeModeFaults::changeMode)) {
    activeChangeMode = this;
}

ZVTestChangeModeFaults::~ZVTestChangeModeFaults() {
    activeChangeMode = nullptr;
    zvSetChangeModeFunction(previousFunction_);
}

int ZVTestChangeModeFaults::changeMode(int, mode_t) {
    ++activeChangeMode->failures_;
    errno = activeChangeMode->error_;
    return -1;
}

} // namespace Zenvarlabs
