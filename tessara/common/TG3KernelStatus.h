// Failure reporting of the TG3/TG4 container (codes of the "tessara kernel"
// range of support/ZVStatusCodes.def).
#pragma once

#include "support/ZVStatus.h"

#include <cstdint>

namespace Zenvarlabs {

// Records a kernel failure in the thread's status record and returns it. None
// of the kernel messages has placeholders. Zero passes through unrecorded.
[[nodiscard]] int32_t zvTG3Fail(int32_t code);

// Records the exception being handled as a kernel failure and returns its
// code: a ZVUtilException keeps its own, running out of memory is 2012,
// anything else 2013 with the exception's what() text as the status'
// source. Call it only inside a catch block.
[[nodiscard]] int32_t zvTG3FailFromException() noexcept;

} // namespace Zenvarlabs
