// Failure reporting shared by the file-spec and file-system sources.
#pragma once

#include "support/ZVStatusGuard.h"

#include <cstdint>
#include <utility>

namespace Zenvarlabs {

// Runs a status-returning body, turning the exceptions that value operations
// (joins, copies) may throw into their status codes.
template <typename Body>
[[nodiscard]] int32_t zvFileSpecGuard(Body&& body) noexcept {
    return zvStatusGuard(std::forward<Body>(body));
}

} // namespace Zenvarlabs
