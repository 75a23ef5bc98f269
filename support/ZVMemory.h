// Large working buffers: zeroed blocks, and faulting their pages in ahead of
// the threads that write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zenvarlabs {

struct ZVFreeDeleter {
    void operator()(void* memory) const;
};

// A block of int32 values that reads as zero; null when memory runs out or
// the size leaves size_t. Large blocks come straight from the system, whose
// fresh pages are zero already: nothing is written until the block is used.
using ZVZeroedInt32Block = std::unique_ptr<int32_t[], ZVFreeDeleter>;
ZVZeroedInt32Block zvAllocateZeroedInt32(std::size_t count);

// Maps the whole pages inside [address, address + bytes) for writing in one
// system call where the system offers it, so that threads writing them later
// take no page fault per page; elsewhere, and when the system declines, it
// does nothing. The contents do not change, and other threads may read and
// write the range meanwhile.
void zvPrefaultForWriting(void* address, std::size_t bytes);

} // namespace Zenvarlabs
