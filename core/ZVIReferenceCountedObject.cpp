/*
 * Counts references atomically; release keeps its result in a local because the object may be gone
 * before it returns.
 */
#include "core/ZVIReferenceCountedObject.h"

namespace Zenvarlabs {

int32_t ZVIReferenceCountedObject::retain() {
    return refCount_.fetch_add(1, std::memory_order_seq_cst) + 1;
}

int32_t ZVIReferenceCountedObject::release() {
    const int32_t remaining = refCount_.fetch_sub(1, std::memory_order_seq_cst) - 1;
    if (remaining <= 0) {
        delete this;
    }
    return remaining;
}

} // namespace Zenvarlabs
