/*
 * Gives each new object its own clone of the type key, throwing when that fails.
 */
#include "tessara/container/DBObject.h"

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

namespace Zenvarlabs {

DBObject::DBObject(const DBObjectType& type) : type_(type.clone()) {
    if (!type_) {
        throw ZVUtilException(ZVI_STS_OutOfMemory);
    }
}

} // namespace Zenvarlabs
