#include "common/ZVTestHeap.h"

#include "common/ZVTestSanitizers.h"

#if defined(ZV_TEST_ASAN)
#include <sanitizer/allocator_interface.h>

#include <atomic>
#else
#include <malloc.h>
#endif

namespace Zenvarlabs {

uint64_t zvTestLiveHeapBytes() {
#if defined(ZV_TEST_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

#if defined(ZV_TEST_ASAN)

namespace {

// Bytes held since the hooks were installed (blocks allocated before and
// freed after make it drift below zero, which the base absorbs), and the
// most held at once since the last start.
std::atomic<int64_t> gHeld{0};
std::atomic<int64_t> gMost{0};

void onAllocate(const volatile void*, std::size_t bytes) {
    const int64_t held =
        gHeld.fetch_add(int64_t(bytes), std::memory_order_relaxed) + int64_t(bytes);
    int64_t most = gMost.load(std::memory_order_relaxed);
    while (held > most && !gMost.compare_exchange_weak(most, held, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void* block) {
    // Called before the block is freed, so its size is still known.
    gHeld.fetch_sub(int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(block))),
                    std::memory_order_relaxed);
}

// Installs the hooks once; false when the sanitizer has no room for them,
// so that the tests that count peaks skip instead of reading zero.
bool hooksInstalled() {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree) != 0;
    return installed;
}

} // namespace

ZVTestHeapPeak::ZVTestHeapPeak() {
    (void)hooksInstalled(); // isCounted says whether they count
    start();
}

bool ZVTestHeapPeak::isCounted() {
    return hooksInstalled();
}

void ZVTestHeapPeak::start() {
    base_ = gHeld.load();
    gMost.store(base_);
}

uint64_t ZVTestHeapPeak::bytesAboveStart() const {
    const int64_t most = gMost.load();
    return most > base_ ? uint64_t(most - base_) : 0;
}

#else

ZVTestHeapPeak::ZVTestHeapPeak() = default;

bool ZVTestHeapPeak::isCounted() {
    return false;
}

void ZVTestHeapPeak::start() {}

uint64_t ZVTestHeapPeak::bytesAboveStart() const {
    return 0;
}

#endif

} // namespace Zenvarlabs
