/*
 * Reads and copies the environment variable and the option before apply overwrites both. A flag
 * beside each copy tells an empty value from none.
 */
#include "common/ZVTestGdalDataScope.h"

#include <cpl_conv.h>

#include <cstdlib>

namespace Zenvarlabs {

ZVTestGdalDataScope::ZVTestGdalDataScope(const char* value) {
    const char* env = std::getenv("GDAL_DATA");
    hadEnv_ = env != nullptr;
    env_ = hadEnv_ ? env : "";
    const char* option = CPLGetConfigOption("GDAL_DATA", nullptr);
    hadOption_ = option != nullptr;
    option_ = hadOption_ ? option : "";
    apply(value);
}

ZVTestGdalDataScope::~ZVTestGdalDataScope() {
    CPLSetConfigOption("GDAL_DATA", hadOption_ ? option_.c_str() : nullptr);
    if (hadEnv_) {
        setenv("GDAL_DATA", env_.c_str(), 1);
    } else {
        unsetenv("GDAL_DATA");
    }
}

void ZVTestGdalDataScope::apply(const char* value) {
    CPLSetConfigOption("GDAL_DATA", value);
    if (value != nullptr) {
        setenv("GDAL_DATA", value, 1);
    } else {
        unsetenv("GDAL_DATA");
    }
}

std::string ZVTestGdalDataScope::installedFolder() {
    // Lives for this call only, so that a folder set by the caller does not steer the search. The
    // result is already a string of its own when the destructor puts the caller's values back.
    ZVTestGdalDataScope unset(nullptr);
    const char* marker = CPLFindFile("gdal", "header.dxf");
    return marker != nullptr ? CPLGetPath(marker) : "";
}

} // namespace Zenvarlabs
