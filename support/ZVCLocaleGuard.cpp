#include "support/ZVCLocaleGuard.h"

#include <cstring>
#include <langinfo.h>

namespace Zenvarlabs {

namespace {

// The numeric category's name in the locale the thread is using.
const char* numericLocaleName(locale_t current) {
    if (current == LC_GLOBAL_LOCALE) {
        return setlocale(LC_NUMERIC, nullptr);
    }
    return nl_langinfo_l(NL_LOCALE_NAME(LC_NUMERIC), current);
}

bool isCName(const char* name) {
    return std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

} // namespace

ZVCLocaleGuard::ZVCLocaleGuard() {
    const locale_t current = uselocale(static_cast<locale_t>(nullptr));
    const char* name = numericLocaleName(current);
    if (name == nullptr || *name == '\0' || isCName(name)) {
        return;
    }
    // A copy of the thread's locale with only the numeric category replaced,
    // so character classes and messages stay as they were.
    const locale_t base = duplocale(current);
    if (base == static_cast<locale_t>(nullptr)) {
        return;
    }
    const locale_t cNumeric = newlocale(LC_NUMERIC_MASK, "C", base);
    if (cNumeric == static_cast<locale_t>(nullptr)) {
        freelocale(base);
        return;
    }
    previous_ = uselocale(cNumeric);
    cNumericLocale_ = cNumeric;
}

ZVCLocaleGuard::~ZVCLocaleGuard() {
    if (switched()) {
        uselocale(previous_);
        freelocale(cNumericLocale_);
    }
}

} // namespace Zenvarlabs
