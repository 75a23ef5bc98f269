/*
 * Copies the old value before changing the process environment, with a flag that keeps a variable
 * set to empty text apart from one that was not set.
 */
#include "common/ZVTestEnvironmentScope.h"

#include <cstdlib>

namespace Zenvarlabs {

ZVTestEnvironmentScope::ZVTestEnvironmentScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        old_ = old;
        hadOld_ = true;
    }
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ZVTestEnvironmentScope::~ZVTestEnvironmentScope() {
    if (hadOld_) {
        ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

} // namespace Zenvarlabs
