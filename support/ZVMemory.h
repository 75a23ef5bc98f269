// Large working buffers: the largest the heap keeps for reuse, and faulting
// the pages of one in ahead of the threads that write them.
#pragma once

#include <cstddef>

namespace Zenvarlabs {

// The largest buffer the programs' heap keeps for reuse once freed (the
// allocator's mapping threshold, which zvPrepareDecodeHeap sets to the most
// glibc takes): a buffer of this size or more is mapped by itself, its pages
// faulted in and zeroed by the kernel, and unmapped again when freed, every
// time. Buffers allocated anew for every window of a read are kept below it.
constexpr std::size_t kZVHeapLargestKeptBlock = std::size_t(32) << 20;

// Maps the whole pages inside [address, address + bytes) for writing in one
// system call where the system offers it, so that threads writing them later
// take no page fault per page; elsewhere, and when the system declines, it
// does nothing. The contents do not change, and other threads may read and
// write the range meanwhile.
void zvPrefaultForWriting(void* address, std::size_t bytes);

} // namespace Zenvarlabs
