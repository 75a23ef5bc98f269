/*
 * The current locale's name is copied before switching, because a later setlocale call may
 * overwrite the returned string, and destruction restores it.
 */
#include "common/ZVTestCommaLocale.h"

#include <clocale>

namespace Zenvarlabs {

ZVTestCommaLocale::ZVTestCommaLocale() {
    const char* current = std::setlocale(LC_ALL, nullptr);
    previous_ = current != nullptr ? current : "C";
    active_ = std::setlocale(LC_ALL, kName) != nullptr;
}

ZVTestCommaLocale::~ZVTestCommaLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
}

} // namespace Zenvarlabs
