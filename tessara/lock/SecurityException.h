// The exception of the locking code: carries a lock status code (4009 for a
// key the cipher refuses, 4012 for a provider's wrong-key report). Every
// public entry point on a decode path catches it and returns a status.
#pragma once

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

namespace Zenvarlabs {

class KeyProvider;

class SecurityException : public ZVUtilException {
public:
    explicit SecurityException(int32_t code) : ZVUtilException(code) {}
    // A provider's report that its key did not open a lock.
    explicit SecurityException(const KeyProvider& /*provider*/)
        : ZVUtilException(ZVI_STS_ImageLock_ProviderWrongKey) {}
};

} // namespace Zenvarlabs
