#include "support/ZVStatusGuard.h"

#include "support/ZVStatusData.h"

#include <exception>
#include <new>

namespace Zenvarlabs {

int32_t zvStatusFromCurrentException(int32_t other, int32_t outOfMemory) noexcept {
    try {
        throw;
    } catch (const ZVUtilException& e) {
        // The thrower may have recorded the values of its message already.
        int32_t recorded = 0;
        if (zvStatusDataGetCode(&recorded) != 0 || recorded != e.getCode()) {
            // Records the message; the code is returned below.
            (void)zvReportStatus(e.getCode());
        }
        return e.getCode();
    } catch (const std::bad_alloc&) {
        return zvReportStatus(outOfMemory);
    } catch (const std::exception& e) {
        zvStatusDataReset(other);
        zvStatusDataSetSource(other, e.what());
        zvStatusDataEnd();
        return other;
    } catch (...) {
        return zvReportStatus(other);
    }
}

} // namespace Zenvarlabs
