// The status-message table, made from the list of codes at compile time.
#include "support/ZVStatusTable.h"

namespace Zenvarlabs {

namespace {

constexpr ZVStatusTableRow kListedRows[] = {
#define ZV_STATUS(code, name, text) {code, text},
#define ZV_STATUS_UNNAMED(code, text) {code, text},
#include "support/ZVStatusCodes.def"
#undef ZV_STATUS
#undef ZV_STATUS_UNNAMED
};

constexpr std::array kRows = zvSortStatusRows(kListedRows);

static_assert(zvStatusRowsStrictlyAscending(kRows),
              "two rows of support/ZVStatusCodes.def have the same code, or a code needs "
              "more than 32 bits");

} // namespace

std::span<const ZVStatusTableRow> zvStatusTableRows() {
    return kRows;
}

} // namespace Zenvarlabs
