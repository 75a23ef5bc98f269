// Turns the exceptions a status-returning body may meet (allocation failure,
// a value operation's ZVUtilException, anything a library throws) into
// status codes, so none leaves the library and none is reported as something
// it is not.
#pragma once

#include "support/ZVStatus.h"
#include "support/ZVStatusData.h"

#include <cstdint>

namespace Zenvarlabs {

// Records the exception being handled in the thread's status record and
// returns its code. Call it only inside a catch block:
// - a ZVUtilException keeps its own code (and what the thread's record holds
//   for that code);
// - std::bad_alloc is `outOfMemory` (a layer may have its own "out of
//   memory");
// - any other exception is `other`, with the what() text of a standard
//   exception as the status' source, shown as " (...)" after the message.
//
//     } catch (...) {
//         return zvStatusFromCurrentException();
//     }
[[nodiscard]] int32_t
zvStatusFromCurrentException(int32_t other = ZVI_STS_Failure,
                             int32_t outOfMemory = ZVI_STS_OutOfMemory) noexcept;

template <typename Body>
[[nodiscard]] int32_t zvStatusGuard(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return zvStatusFromCurrentException();
    }
}

} // namespace Zenvarlabs
