// Image-filter range codes (50200-50299) that more than one filter reports.
// Codes of a single filter are in that filter's header.
#pragma once

#include "support/ZVStatus.h"

namespace Zenvarlabs {

// "unsupported datatype": a filter meets samples it has no loop for.
constexpr ZVStatus ZVI_STS_ImageFilters_UnsupportedDataType = 50201;
constexpr ZVStatus ZVI_STS_ImageFilters_InvalidArgument = 50203;

} // namespace Zenvarlabs
