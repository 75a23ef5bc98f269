/*
 * Enters kernel failures in the status record, so that a caller can record and return a code in
 * one expression, also from a catch block.
 */
#include "tessara/common/TG3KernelStatus.h"

#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"

namespace Zenvarlabs {

int32_t zvTG3Fail(int32_t code) {
    if (code != 0) {
        zvStatusDataReset(code);
        zvStatusDataEnd();
    }
    return code;
}

int32_t zvTG3FailFromException() noexcept {
    return zvStatusFromCurrentException(ZVI_STS_TessaraKernel_UnhandledException,
                                        ZVI_STS_TessaraKernel_OutOfMemory);
}

} // namespace Zenvarlabs
