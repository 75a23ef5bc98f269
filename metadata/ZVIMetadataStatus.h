// Failure reporting of the metadata model (records, database, typed access,
// image properties, structured and descriptive tags, the classical block
// reader). The codes are in support/ZVStatusCodes.def.
#pragma once

#include "support/ZVStatus.h"

#include <cstdint>

namespace Zenvarlabs {

// Reports a code that needs no message parameter in the thread's status
// record and returns it, so failures read `return zvMetadataFail(code);`.
[[nodiscard]] int32_t zvMetadataFail(int32_t code);

} // namespace Zenvarlabs
