// Turns the exceptions a status-returning body may meet (allocation failure,
// a value operation's ZVUtilException) into status codes, so none leaves the
// library.
#pragma once

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cstdint>
#include <new>

namespace Zenvarlabs {

template <typename Body>
int32_t zvStatusGuard(Body&& body) noexcept {
    try {
        return body();
    } catch (const ZVUtilException& e) {
        return zvReportStatus(e.getCode());
    } catch (const std::bad_alloc&) {
        return zvReportStatus(ZVI_STS_OutOfMemory);
    } catch (...) {
        return zvReportStatus(ZVI_STS_Failure);
    }
}

} // namespace Zenvarlabs
