#include "tessara/tg2decoder/TG2DecodeStatus.h"

#include "support/ZVStatusData.h"

namespace Zenvarlabs {

void zvTG2Throw(int32_t code) {
    // The record holds the failure's message; the exception carries the code.
    (void)zvReportStatus(code);
    throw ZVUtilException(code);
}

} // namespace Zenvarlabs
