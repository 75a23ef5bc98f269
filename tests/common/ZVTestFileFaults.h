// Removals and permission changes that fail on demand, as ZVTestRenameFaults
// does for renames: while the object lives, the roll-back's unlinks of
// ZVFileReplacement, or zvChangeMode, come here; those the rule picks fail
// with the given errno, the others are done.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace Zenvarlabs {

class ZVTestUnlinkFaults {
public:
    // Called for every unlink; true makes that one fail.
    using Rule = std::function<bool(const std::string& path)>;

    ZVTestUnlinkFaults(Rule fails, int error);
    ~ZVTestUnlinkFaults();
    ZVTestUnlinkFaults(const ZVTestUnlinkFaults&) = delete;
    ZVTestUnlinkFaults& operator=(const ZVTestUnlinkFaults&) = delete;

    int getFailures() const { return failures_; }

private:
    static int unlink(const char* path);

    Rule fails_;
    int error_;
    int failures_ = 0;
    int (*previousFunction_)(const char*);
};

// Every zvChangeMode fails with the errno while the object lives.
class ZVTestChangeModeFaults {
public:
    explicit ZVTestChangeModeFaults(int error);
    ~ZVTestChangeModeFaults();
    ZVTestChangeModeFaults(const ZVTestChangeModeFaults&) = delete;
    ZVTestChangeModeFaults& operator=(const ZVTestChangeModeFaults&) = delete;

    int getFailures() const { return failures_; }

private:
    static int changeMode(int descriptor, mode_t mode);

    int error_;
    int failures_ = 0;
    int (*previousFunction_)(int, mode_t);
};

} // namespace Zenvarlabs
