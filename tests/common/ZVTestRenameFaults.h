// Renames that fail on demand, for the steps of ZVFileReplacement and their
// roll-back: while the object lives, every rename of a commit comes here, and
// those the rule picks fail with the given errno; the others are done.
#pragma once

#include <functional>
#include <string>

namespace Zenvarlabs {

class ZVTestRenameFaults {
public:
    // Called for every rename in order; true makes that one fail.
    using Rule = std::function<bool(const std::string& from, const std::string& to)>;

    ZVTestRenameFaults(Rule fails, int error);
    ~ZVTestRenameFaults();
    ZVTestRenameFaults(const ZVTestRenameFaults&) = delete;
    ZVTestRenameFaults& operator=(const ZVTestRenameFaults&) = delete;

    // The renames made to fail so far.
    int getFailures() const { return failures_; }

    // A rule that fails the renames onto `to` after the first `skipped` of them.
    static Rule renamesOnto(const std::string& to, int skipped = 0);
    // A rule that fails the renames of `from` (its moves aside).
    static Rule renamesOf(const std::string& from);
    // A rule that fails where either rule does.
    static Rule either(Rule first, Rule second);

private:
    static int rename(const char* from, const char* to, unsigned int flags);

    Rule fails_;
    int error_;
    int failures_ = 0;
    ZVTestRenameFaults* previous_;
    int (*previousFunction_)(const char*, const char*, unsigned int);
};

} // namespace Zenvarlabs
