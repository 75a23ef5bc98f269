// Runs a block with the "C" numeric locale on the calling thread only, so that
// the C library prints and parses numbers with a "." whatever the user's
// locale is. Other threads keep their locale.
//
//     {
//         ZVCLocaleGuard cNumbers;
//         std::snprintf(...);
//     }
#pragma once

#include <locale.h>

namespace Zenvarlabs {

class ZVCLocaleGuard {
public:
    // Changes nothing when the thread's numeric locale is already "C" (or
    // "POSIX") or the switch cannot be made.
    ZVCLocaleGuard();
    // Puts back the locale the thread had.
    ~ZVCLocaleGuard();
    ZVCLocaleGuard(const ZVCLocaleGuard&) = delete;
    ZVCLocaleGuard& operator=(const ZVCLocaleGuard&) = delete;

    // Whether the constructor switched the locale.
    bool switched() const { return cNumericLocale_ != static_cast<locale_t>(nullptr); }

private:
    locale_t previous_ = static_cast<locale_t>(nullptr);
    locale_t cNumericLocale_ = static_cast<locale_t>(nullptr);
};

} // namespace Zenvarlabs
