/*
 * Copies each error's text over the last; null or a failed allocation leaves it empty.
 */
#include "j2k/J2KErrorHandler.h"

#include <new>

namespace Zenvarlabs {

void J2KErrorHandler::error(const char* text) {
    try {
        lastError_ = text != nullptr ? text : "";
    } catch (const std::bad_alloc&) {
        lastError_.clear();
    }
}

} // namespace Zenvarlabs
