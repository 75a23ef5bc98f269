#include "common/ZVTestHeap.h"

#include "common/ZVTestSanitizers.h"

#if defined(ZV_TEST_ASAN)
#include <sanitizer/allocator_interface.h>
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

} // namespace Zenvarlabs
