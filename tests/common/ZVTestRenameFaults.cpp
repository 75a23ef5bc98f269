/*
 * Puts its own rename function into ZVFileReplacement and lets a rule decide, call by call,
 * whether a rename fails or goes on to the system. That function is a plain pointer with no object
 * argument, so it finds its rule through the active pointer. Each object keeps what it displaced
 * and puts it back at its end, so nested objects must end in the reverse order of their
 * construction.
 */
#include "common/ZVTestRenameFaults.h"

#include "support/ZVFileReplacement.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>

namespace Zenvarlabs {

namespace {

ZVTestRenameFaults* active = nullptr;

} // namespace

ZVTestRenameFaults::ZVTestRenameFaults(Rule fails, int error)
    : fails_(std::move(fails)), error_(error), previous_(active),
      previousFunction_(ZVFileReplacement::setRenameFunction(&ZVTestRenameFaults::rename)) {
    active = this;
}

ZVTestRenameFaults::~ZVTestRenameFaults() {
    active = previous_;
    (void)ZVFileReplacement::setRenameFunction(previousFunction_);
}

int ZVTestRenameFaults::rename(const char* from, const char* to, unsigned int flags) {
    if (active != nullptr && active->fails_(from, to)) {
        ++active->failures_;
        errno = active->error_;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

ZVTestRenameFaults::Rule ZVTestRenameFaults::renamesOnto(const std::string& to, int skipped) {
    // The count is shared because copying a std::function copies its closure, and all copies must
    // count together. With skipped = 1, the first rename onto the target tests 0 >= 1 and passes,
    // the second tests 1 >= 1 and fails.
    auto seen = std::make_shared<int>(0);
    return [to, skipped, seen](const std::string&, const std::string& destination) {
        return destination == to && (*seen)++ >= skipped;
    };
}

ZVTestRenameFaults::Rule ZVTestRenameFaults::renamesOf(const std::string& from) {
    return [from](const std::string& source, const std::string&) { return source == from; };
}

ZVTestRenameFaults::Rule ZVTestRenameFaults::either(Rule first, Rule second) {
    return [first, second](const std::string& from, const std::string& to) {
        // Both see every rename, so that each counts its own.
        const bool a = first(from, to);
        const bool b = second(from, to);
        return a || b;
    };
}

} // namespace Zenvarlabs
