#include "tessara/tg2decoder/TG2DecodeStatus.h"

#include "support/ZVStatusData.h"

namespace Zenvarlabs {

void zvTG2Throw(int32_t code) {
    zvReportStatus(code);
    throw ZVUtilException(code);
}

} // namespace Zenvarlabs
