// The status-message table: the rows of ZVStatusCodes.def ordered by code
// (see ZVStatus.h for the lookups).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace Zenvarlabs {

struct ZVStatusTableRow {
    int64_t code; // compared as a 32-bit value
    const char* message;
};

// The table: one row per code, in ascending code order.
std::span<const ZVStatusTableRow> zvStatusTableRows();

// The rows in ascending code order.
template <std::size_t N>
constexpr std::array<ZVStatusTableRow, N> zvSortStatusRows(const ZVStatusTableRow (&rows)[N]) {
    std::array<ZVStatusTableRow, N> sorted{};
    std::copy(rows, rows + N, sorted.begin());
    std::sort(sorted.begin(), sorted.end(),
              [](const ZVStatusTableRow& a, const ZVStatusTableRow& b) { return a.code < b.code; });
    return sorted;
}

// True when every code fits 32 bits and is greater than the one before it:
// no code has two rows, and a lookup may search by halves.
constexpr bool zvStatusRowsStrictlyAscending(std::span<const ZVStatusTableRow> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].code < std::numeric_limits<int32_t>::min() ||
            rows[i].code > std::numeric_limits<int32_t>::max()) {
            return false;
        }
        if (i > 0 && rows[i].code <= rows[i - 1].code) {
            return false;
        }
    }
    return true;
}

} // namespace Zenvarlabs
