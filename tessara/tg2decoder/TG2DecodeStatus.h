// Failure reporting of the TG2 decoder (its codes are in the TG2 ranges of
// support/ZVStatusCodes.def).
#pragma once

#include "support/ZVStatus.h"

#include <cstdint>

namespace Zenvarlabs {

// Records a TG2 failure (no message parameters) and throws it; the entry
// points of the decoder catch it and return its code.
[[noreturn]] void zvTG2Throw(int32_t code);

} // namespace Zenvarlabs
