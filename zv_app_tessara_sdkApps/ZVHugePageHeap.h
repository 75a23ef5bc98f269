// The decoder's heap: kept, shared by its threads, and in huge pages.
//
// A decode allocates and frees a few hundred megabytes of working buffers
// (OpenJPEG's for every decoded area, the strips, the kept blocks). In 4 KB
// pages each page costs a fault when first touched, and under some
// hypervisors a fault costs several microseconds: a tenth of a JPEG 2000
// decode's time. The kernel backs a region with 2 MB pages when asked to
// (its "madvise" setting), which cuts the faults about twentyfold, but
// glibc's allocator asks only when told so by a tunable read at start-up.
// So the program grows its heap once, before it allocates much, and asks for
// huge pages there itself: the memory is used only as the decode writes it.
#pragma once

#include <cstddef>

namespace Zenvarlabs {

// The part of the heap that zvPrepareDecodeHeap gives huge pages, at most.
constexpr std::size_t kHugePageHeapBytes = std::size_t(192) << 20;

// Sets the allocator up for large, short-lived buffers (kept in the heap
// rather than mapped for each, one heap for all threads), grows the heap's
// free top by about kHugePageHeapBytes (untouched, so no memory is used yet)
// and asks the kernel to back it with huge pages. Call it first thing in
// main. Returns the bytes asked for: 0 when the kernel grants huge pages
// only on its own ("always") or never, or when the allocator in use does not
// take memory from the heap (a sanitizer's, valgrind's).
std::size_t zvPrepareDecodeHeap();

} // namespace Zenvarlabs
