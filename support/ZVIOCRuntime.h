// How the C run time's error numbers and seek origins map onto the streams':
// status codes, which failures are worth trying again, and whence values.
#pragma once

#include "support/ZVIOStream.h"

#include <cstdint>

namespace Zenvarlabs {

// The status a stream reports for a C error number: 145013 for ENOMEM, 1 for
// every other failure (raw error numbers never leave a stream as statuses).
[[nodiscard]] int32_t zvStreamStatusFromErrno(int errorNumber);

// An interrupted call or one that would have blocked: repeating the same
// transfer may succeed.
bool zvErrnoIsTransient(int errorNumber);

// A failure to open a file that was open a moment ago which may clear by
// itself (interrupted, busy, an I/O or network hiccup). Missing files and
// refused access are not.
bool zvErrnoIsTransientForReopen(int errorNumber);

// SEEK_SET, SEEK_CUR or SEEK_END for an origin; -1 for any other value.
int zvSeekWhence(ZVIOSeekOrigin origin);

} // namespace Zenvarlabs
