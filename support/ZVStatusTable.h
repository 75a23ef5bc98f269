// Rows of the status-message table (see ZVStatus.h for the lookups).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenvarlabs {

struct ZVStatusTableRow {
    int64_t code; // compared as a 32-bit value
    const char* message;
};

extern const ZVStatusTableRow kZVStatusTable[];
extern const std::size_t kZVStatusTableSize;

} // namespace Zenvarlabs
