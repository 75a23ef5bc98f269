/*
 * Opens the status record with the code, closes it without parameters and returns the code.
 */
#include "metadata/ZVIMetadataStatus.h"

#include "support/ZVStatusData.h"

namespace Zenvarlabs {

int32_t zvMetadataFail(int32_t code) {
    zvStatusDataReset(code);
    zvStatusDataEnd();
    return code;
}

} // namespace Zenvarlabs
