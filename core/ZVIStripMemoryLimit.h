// The most memory one strip's buffers may take. Widths, heights and band
// counts come from files, so a buffer sized from them is checked against
// what the machine has before anything is allocated: a width no machine
// could hold is refused at once instead of after gigabytes were touched.
#pragma once

#include "support/ZVStatus.h"

#include <cstdint>

namespace Zenvarlabs {

// Half of the given physical memory: one strip's buffer never needs more,
// because the stages around it hold strips of their own at the same time.
// A machine that does not tell its memory (0) gets 4 GiB.
uint64_t zvStripMemoryLimitFor(uint64_t physicalBytes);

// zvStripMemoryLimitFor this machine's physical memory (sysconf).
uint64_t zvStripMemoryLimit();

// 0 when a buffer of `bytes` fits zvStripMemoryLimit; else 8 "out of memory"
// with the size asked for and the limit as the status source.
[[nodiscard]] ZVStatus zvCheckStripMemory(uint64_t bytes);

} // namespace Zenvarlabs
