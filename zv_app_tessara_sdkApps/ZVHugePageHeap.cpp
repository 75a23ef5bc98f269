#include "zv_app_tessara_sdkApps/ZVHugePageHeap.h"

#include "support/ZVMemory.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace Zenvarlabs {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// glibc's own default pad of the heap's top.
constexpr int kDefaultTopPad = 128 * 1024;
constexpr int kMmapThreshold = static_cast<int>(kZVHeapLargestKeptBlock);
constexpr int kTrimThreshold = 256 * 1024 * 1024;
// The grown top, with the request that grew it, stays below the trim
// threshold, else the next free would give it back.
static_assert(kHugePageHeapBytes + std::size_t(kMmapThreshold) < std::size_t(kTrimThreshold));

bool kernelGrantsHugePagesOnRequest() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string text((std::istreambuf_iterator<char>(setting)),
                           std::istreambuf_iterator<char>());
    return text.find("[madvise]") != std::string::npos;
}

std::size_t giveHeapHugePages();

} // namespace

std::size_t zvPrepareDecodeHeap() {
    // Buffers of several megabytes made and freed for every window of a
    // read are kept in the heap up to the largest threshold the allocator
    // takes, and not trimmed back after each free, so they are reused instead
    // of being mapped, faulted in and zeroed again (with glibc's defaults a
    // one-tile JPEG 2000 decode took several times the CPU); the peak grows
    // by what the heap keeps of them beside the read's own, a few megabytes.
    (void)mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    (void)mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    // One heap for every thread: decoder threads allocate code-block buffers
    // that the reading thread frees later, and a heap per thread kept each
    // one's freed blocks apart (a large one-tile JPEG 2000 image whole at
    // four and eight threads: 200 - 350 MB more peak memory, and slower).
    (void)mallopt(M_ARENA_MAX, 1);
    return giveHeapHugePages();
}

namespace {

// The heap's top grown by about kHugePageHeapBytes and asked for huge pages;
// the allocator must take requests up to kMmapThreshold from the heap.
std::size_t giveHeapHugePages() {
    if (!kernelGrantsHugePagesOnRequest()) {
        return 0;
    }
    void* const start = ::sbrk(0);
    if (start == reinterpret_cast<void*>(-1)) {
        return 0;
    }
    // A request larger than the whole heap fits no free block, so the
    // allocator grows the heap for it, by the pad on top; freed again, the
    // grown top stays (the pad is kept even if the free trims).
    const std::size_t heap = mallinfo2().arena;
    if (heap >= std::size_t(kMmapThreshold) / 2) {
        return 0;
    }
    // A refused pad grows the heap by the request alone; the check of the
    // heap's end below then finds too little to give huge pages.
    (void)mallopt(M_TOP_PAD, static_cast<int>(kHugePageHeapBytes));
    // Kept in a volatile so that the compiler cannot drop the pair as unused.
    void* volatile grow = std::malloc(heap + 4096);
    std::free(grow);
    // glibc's own default, which it never refuses.
    (void)mallopt(M_TOP_PAD, kDefaultTopPad);
    void* const end = ::sbrk(0);
    if (grow == nullptr || end == reinterpret_cast<void*>(-1) || end <= start) {
        return 0;
    }
    // Huge pages cover whole aligned 2 MB ranges only.
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) &
                                 ~(std::uintptr_t(kHugePage) - 1);
    const std::uintptr_t last =
        reinterpret_cast<std::uintptr_t>(end) & ~(std::uintptr_t(kHugePage) - 1);
    if (last <= first) {
        return 0;
    }
    if (::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) != 0) {
        return 0;
    }
    return last - first;
}

} // namespace

} // namespace Zenvarlabs
