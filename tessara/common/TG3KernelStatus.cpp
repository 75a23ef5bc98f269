#include "tessara/common/TG3KernelStatus.h"

#include "support/ZVStatusData.h"

namespace Zenvarlabs {

int32_t zvTG3Fail(int32_t code) {
    if (code != 0) {
        zvStatusDataReset(code);
        zvStatusDataEnd();
    }
    return code;
}

} // namespace Zenvarlabs
