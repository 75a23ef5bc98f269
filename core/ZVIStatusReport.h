// Reporting a failure whose message has no placeholders: record the code in
// the thread's status record and hand it back for the return statement.
#pragma once

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cstdint>

namespace Zenvarlabs {

// zvReportStatus now lives in support/ZVStatusData.h.

} // namespace Zenvarlabs
