// Sleep, the monotonic millisecond clock and the assertion hook.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

// Suspends the calling thread for at least the given time.
void zvSleep(uint32_t milliseconds);

// Milliseconds of a monotonic clock (not the wall clock): only differences
// between two readings mean anything.
uint64_t zvGetTickCount();

// Marks a bounds check in release code; deliberately does nothing.
inline void zvAssert(bool /*condition*/) {}

} // namespace Zenvarlabs
