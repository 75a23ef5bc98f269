// Switches the whole process to a locale whose decimal separator is a comma
// (de_DE.UTF-8) for the life of the object and restores the previous locale,
// so tests can prove that number text ignores the process locale.
#pragma once

#include <string>

namespace Zenvarlabs {

class ZVTestCommaLocale {
public:
    ZVTestCommaLocale();
    ~ZVTestCommaLocale();
    ZVTestCommaLocale(const ZVTestCommaLocale&) = delete;
    ZVTestCommaLocale& operator=(const ZVTestCommaLocale&) = delete;

    // False when the system has no such locale; the caller skips then.
    bool active() const { return active_; }

    static constexpr const char* kName = "de_DE.UTF-8";

private:
    std::string previous_;
    bool active_ = false;
};

} // namespace Zenvarlabs
