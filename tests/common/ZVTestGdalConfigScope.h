// Sets a GDAL configuration option for the life of the object and puts back
// the value it had.
#pragma once

#include <optional>
#include <string>

namespace Zenvarlabs {

class ZVTestGdalConfigScope {
public:
    // A null value unsets the option.
    ZVTestGdalConfigScope(const char* name, const char* value);
    ~ZVTestGdalConfigScope();
    ZVTestGdalConfigScope(const ZVTestGdalConfigScope&) = delete;
    ZVTestGdalConfigScope& operator=(const ZVTestGdalConfigScope&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

} // namespace Zenvarlabs
