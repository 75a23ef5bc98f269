// Sets GDAL_DATA, both as GDAL configuration option and as environment
// variable, for the life of the object and puts back what was there.
#pragma once

#include <string>

namespace Zenvarlabs {

class ZVTestGdalDataScope {
public:
    // A null value unsets GDAL_DATA.
    explicit ZVTestGdalDataScope(const char* value);
    ~ZVTestGdalDataScope();
    ZVTestGdalDataScope(const ZVTestGdalDataScope&) = delete;
    ZVTestGdalDataScope& operator=(const ZVTestGdalDataScope&) = delete;

    // GDAL's installed data folder (found with GDAL_DATA unset); empty when
    // there is none.
    static std::string installedFolder();

private:
    static void apply(const char* value);

    bool hadEnv_ = false;
    bool hadOption_ = false;
    std::string env_;
    std::string option_;
};

} // namespace Zenvarlabs
