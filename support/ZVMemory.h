// Large working buffers: the largest the heap keeps for reuse, faulting the
// pages of one in ahead of the threads that write them, and growing the heap
// ahead of a read on several threads.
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

// Grows the program's heap by about `bytes` ahead of a read on `threads`
// threads that will allocate as much, its pages faulted in on that many
// threads at once. As the read's threads first allocate, the allocator takes
// each new page's fault under its lock, one after another, while the other
// threads wait for it; under some hypervisors a fault costs several
// microseconds. Only a program whose heap keeps freed memory for reuse
// (zvPrepareDecodeHeap) can do this, and installs how with zvSetHeapWarmer;
// elsewhere zvWarmHeap does nothing. The memory is the heap's again when it
// returns, the program's peak unchanged by it as long as the read does
// allocate that much.
using ZVHeapWarmer = void (*)(std::size_t bytes, unsigned threads);
void zvSetHeapWarmer(ZVHeapWarmer warmer);
void zvWarmHeap(std::size_t bytes, unsigned threads);

} // namespace Zenvarlabs
