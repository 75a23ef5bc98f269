// Sequentially consistent read-modify-write operations on 32-bit counters and
// pointer slots (reference counts, lazily published caches).
#pragma once

#include <atomic>
#include <cstdint>

namespace Zenvarlabs {

// Adds 1 and returns the new value (wrapping past INT32_MAX).
inline int32_t zvAtomicIncrement(std::atomic<int32_t>& counter) {
    const int32_t previous = counter.fetch_add(1);
    return static_cast<int32_t>(static_cast<uint32_t>(previous) + 1u);
}

// Subtracts 1 and returns the new value (wrapping past INT32_MIN).
inline int32_t zvAtomicDecrement(std::atomic<int32_t>& counter) {
    const int32_t previous = counter.fetch_sub(1);
    return static_cast<int32_t>(static_cast<uint32_t>(previous) - 1u);
}

// Stores `desired` when the slot holds `expected`; true when it stored.
template <typename T>
bool zvAtomicCompareExchangePointer(std::atomic<T*>& slot, T* expected, T* desired) {
    return slot.compare_exchange_strong(expected, desired);
}

} // namespace Zenvarlabs
