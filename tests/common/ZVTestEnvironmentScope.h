// Sets or unsets an environment variable for one scope and puts back what
// was there.
#pragma once

#include <string>

namespace Zenvarlabs {

class ZVTestEnvironmentScope {
public:
    // A null value unsets the variable.
    ZVTestEnvironmentScope(const char* name, const char* value);
    ~ZVTestEnvironmentScope();
    ZVTestEnvironmentScope(const ZVTestEnvironmentScope&) = delete;
    ZVTestEnvironmentScope& operator=(const ZVTestEnvironmentScope&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

} // namespace Zenvarlabs
