/*
 * Holds the earlier value as an optional string, so that an option without one is unset again
 * rather than set to empty text.
 */
#include "common/ZVTestGdalConfigScope.h"

#include <cpl_conv.h>

namespace Zenvarlabs {

ZVTestGdalConfigScope::ZVTestGdalConfigScope(const char* name, const char* value) : name_(name) {
    if (const char* previous = CPLGetConfigOption(name, nullptr)) {
        previous_ = previous;
    }
    CPLSetConfigOption(name, value);
}

ZVTestGdalConfigScope::~ZVTestGdalConfigScope() {
    CPLSetConfigOption(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

} // namespace Zenvarlabs
