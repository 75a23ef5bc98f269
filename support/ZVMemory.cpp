#include "support/ZVMemory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace Zenvarlabs {

void zvPrefaultForWriting(void* address, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const auto kPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    if (address == nullptr || kPage == 0) {
        return;
    }
    const auto start = reinterpret_cast<uintptr_t>(address);
    const uintptr_t first = (start + kPage - 1) / kPage * kPage;
    const uintptr_t end = (start + bytes) / kPage * kPage;
    if (end > first) {
        // Kernels before 5.14 answer EINVAL: the pages are then faulted in
        // one by one when written, as without this call.
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    }
#else
    (void)address;
    (void)bytes;
#endif
}

} // namespace Zenvarlabs
