#include "zv_app_tessara_sdkApps/ZVHugePageHeap.h"

#include "support/ZVMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <new>
#include <string>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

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
// The most a warm-up grows the heap by: freed, its pieces join the top, which
// stays below the trim threshold with the largest request on it.
constexpr std::size_t kWarmUpMostBytes = std::size_t(kTrimThreshold) - std::size_t(kMmapThreshold);
// A warm-up's pieces: below the mapping threshold, so they come from the heap.
constexpr std::size_t kWarmUpPieceBytes = std::size_t(kMmapThreshold) / 2;

bool kernelGrantsHugePagesOnRequest() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string text((std::istreambuf_iterator<char>(setting)),
                           std::istreambuf_iterator<char>());
    return text.find("[madvise]") != std::string::npos;
}

std::size_t giveHeapHugePages();
void warmUpHeap(std::size_t bytes, unsigned threads);

} // namespace

std::size_t zvPrepareDecodeHeap() {
    // Buffers of several megabytes made and freed for every window of a
    // read are kept in the heap up to the largest threshold the allocator
    // takes, and not trimmed back after each free, so they are reused instead
    // of being mapped, faulted in and zeroed again; peak memory stays the same.
    const bool keepsFreedMemory = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1 &&
                                  mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    // One heap for every thread: decoder threads allocate code-block buffers
    // that the reading thread frees later, and a heap per thread kept each
    // one's freed blocks apart (about 35 MB more peak memory for a large
    // JPEG 2000 image at eight threads, for no gain in speed).
    (void)mallopt(M_ARENA_MAX, 1);
    if (keepsFreedMemory) {
        zvSetHeapWarmer(&warmUpHeap);
    }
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

// Allocates the pieces of the warm-up, faults their pages in on the threads
// by huge pages, and frees them back to the heap's top.
void warmUpHeap(std::size_t bytes, unsigned threads) {
    bytes = std::min(bytes, kWarmUpMostBytes);
    std::vector<char*> pieces;
    try {
        pieces.reserve((bytes + kWarmUpPieceBytes - 1) / kWarmUpPieceBytes);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (std::size_t held = 0; held < bytes;) {
        const std::size_t piece = std::min(kWarmUpPieceBytes, bytes - held);
        auto* memory = static_cast<char*>(std::malloc(piece));
        if (memory == nullptr) {
            break; // what was had is warmed; the read then finds memory short as before
        }
        pieces.push_back(memory);
        held += piece;
    }
    // Parts of a huge page, taken in turn by the threads.
    const std::size_t partsEach = kWarmUpPieceBytes / kHugePage;
    const std::size_t parts = pieces.size() * partsEach;
    std::atomic<std::size_t> next{0};
    auto faultIn = [&] {
        for (std::size_t part = next++; part < parts; part = next++) {
            const std::size_t piece = part / partsEach;
            const std::size_t at = (part % partsEach) * kHugePage;
            const std::size_t pieceBytes =
                std::min(kWarmUpPieceBytes, bytes - piece * kWarmUpPieceBytes);
            if (at < pieceBytes) {
                zvPrefaultForWriting(pieces[piece] + at, std::min(kHugePage, pieceBytes - at));
            }
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned k = 1; k < threads && k < parts; ++k) {
        try {
            helpers.emplace_back(faultIn);
        } catch (const std::system_error&) {
            break; // fewer threads fault the rest
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    faultIn();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    // Freed last first, each joins the top as the one above it has.
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        std::free(*piece);
    }
}

} // namespace

} // namespace Zenvarlabs
