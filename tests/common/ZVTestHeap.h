// The bytes the process has allocated and not freed, everywhere (the
// libraries it calls included): what AddressSanitizer's allocator holds in a
// sanitized build, else what the C library's allocator has handed out.
// Differences between two readings show how much memory a step keeps.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

uint64_t zvTestLiveHeapBytes();

} // namespace Zenvarlabs
