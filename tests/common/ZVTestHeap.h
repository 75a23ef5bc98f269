// The bytes the process has allocated and not freed, everywhere (the
// libraries it calls included): what AddressSanitizer's allocator holds in a
// sanitized build, else what the C library's allocator has handed out.
// Differences between two readings show how much memory a step keeps.
#pragma once

#include <cstdint>

namespace Zenvarlabs {

uint64_t zvTestLiveHeapBytes();

// The most bytes held at once since the peak was last started, above what
// was held then, counted by AddressSanitizer's allocator on every thread
// (the libraries' allocations included). Elsewhere nothing is counted:
// isCounted() says whether it is.
class ZVTestHeapPeak {
public:
    ZVTestHeapPeak();
    static bool isCounted();
    void start();
    uint64_t bytesAboveStart() const;

private:
    int64_t base_ = 0;
};

} // namespace Zenvarlabs
