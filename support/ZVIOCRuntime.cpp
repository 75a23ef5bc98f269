/*
 * Stateless mapping by comparison and switch: each function decides from its argument alone and
 * does not read errno itself, so the caller must save the number before another call changes it.
 */
#include "support/ZVIOCRuntime.h"

#include "support/ZVStatus.h"

#include <cerrno>
#include <cstdio>

namespace Zenvarlabs {

int32_t zvStreamStatusFromErrno(int errorNumber) {
    return errorNumber == ENOMEM ? ZVI_STS_IO_OutOfMemory : ZVI_STS_Failure;
}

bool zvErrnoIsTransient(int errorNumber) {
    // The last two names may share one value, as on Linux; comparisons allow that, while equal
    // case labels would not compile.
    return errorNumber == EINTR || errorNumber == EAGAIN || errorNumber == EWOULDBLOCK;
}

bool zvErrnoIsTransientForReopen(int errorNumber) {
    switch (errorNumber) {
    case EINTR:
    case EAGAIN:
    case EIO:
    case EBUSY:
    case ETIMEDOUT:
    case ESTALE:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
        return true;
    default:
        return false;
    }
}

int zvSeekWhence(ZVIOSeekOrigin origin) {
    switch (origin) {
    case ZVIO_SEEK_START:
        return SEEK_SET;
    case ZVIO_SEEK_CURRENT:
        return SEEK_CUR;
    case ZVIO_SEEK_END:
        return SEEK_END;
    }
    // Reached only by a value outside the three origins, such as a cast integer.
    return -1;
}

} // namespace Zenvarlabs
