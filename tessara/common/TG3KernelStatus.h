// Failure reporting of the TG3/TG4 container (codes of the "tessara kernel"
// range of support/ZVStatusCodes.def).
#pragma once

#include "support/ZVStatus.h"

#include <cstdint>

namespace Zenvarlabs {

// Records a kernel failure in the thread's status record and returns it. None
// of the kernel messages has placeholders. Zero passes through unrecorded.
int32_t zvTG3Fail(int32_t code);

} // namespace Zenvarlabs
