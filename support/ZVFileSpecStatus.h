// Failure reporting shared by the file-spec and file-system sources.
#pragma once

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cstdint>
#include <new>

namespace Zenvarlabs {

// Runs a status-returning body, turning the exceptions that value operations
// (joins, copies) may throw into their status codes.
template <typename Body>
int32_t zvFileSpecGuard(Body&& body) noexcept {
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
