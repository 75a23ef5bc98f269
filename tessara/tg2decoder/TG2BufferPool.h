// Recycles the large sample buffers of a TG2 decode. Every strip builds and
// frees trees of planes of nearly the same sizes; taking them from the
// buffers the previous strip gave back keeps the memory mapped and in cache
// instead of returning it to the system and faulting it in again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>

namespace Zenvarlabs {

template <typename T>
class TG2BufferPool;

// Gives a buffer back to its pool, or frees it when it has none.
template <typename T>
struct TG2BufferDelete {
    TG2BufferPool<T>* pool = nullptr;
    std::size_t capacity = 0;
    void operator()(T* buffer) const;
};

template <typename T>
using TG2Buffer = std::unique_ptr<T[], TG2BufferDelete<T>>;

// Not thread-safe: one pool per decoder, and the pool must outlive the
// buffers it hands out.
template <typename T>
class TG2BufferPool {
public:
    // Buffers smaller than this come from the heap directly: the allocator
    // keeps those mapped by itself.
    static constexpr std::size_t kMinPooled = 4096;
    // Free buffers kept at most, in samples (beyond it they are freed).
    static constexpr std::size_t kMaxFree = std::size_t{16} << 20;

    TG2BufferPool() = default;
    TG2BufferPool(const TG2BufferPool&) = delete;
    TG2BufferPool& operator=(const TG2BufferPool&) = delete;

    // A buffer of `count` samples, zeroed when `zero` is set, else with
    // unspecified contents. Null when memory runs out. A null pool allocates
    // from the heap and frees there.
    static TG2Buffer<T> take(TG2BufferPool* pool, std::size_t count, bool zero) {
        if (pool == nullptr || count < kMinPooled) {
            T* fresh = zero ? new (std::nothrow) T[count]() : new (std::nothrow) T[count];
            return TG2Buffer<T>(fresh, TG2BufferDelete<T>{nullptr, count});
        }
        return pool->takePooled(count, zero);
    }

    // Frees every buffer held for reuse.
    void clear() {
        free_.clear();
        freeSamples_ = 0;
    }

    std::size_t freeSamples() const { return freeSamples_; }

private:
    friend struct TG2BufferDelete<T>;

    TG2Buffer<T> takePooled(std::size_t count, bool zero) {
        // The smallest free buffer that holds `count`, unless it would waste
        // more than half of itself.
        auto found = free_.lower_bound(count);
        if (found != free_.end() && found->first / 2 <= count) {
            const std::size_t capacity = found->first;
            T* buffer = found->second.release();
            free_.erase(found);
            freeSamples_ -= capacity;
            if (zero) {
                std::fill(buffer, buffer + count, T{});
            }
            return TG2Buffer<T>(buffer, TG2BufferDelete<T>{this, capacity});
        }
        T* fresh = zero ? new (std::nothrow) T[count]() : new (std::nothrow) T[count];
        return TG2Buffer<T>(fresh, TG2BufferDelete<T>{fresh != nullptr ? this : nullptr, count});
    }

    void give(T* buffer, std::size_t capacity) {
        std::unique_ptr<T[]> owned(buffer);
        if (freeSamples_ + capacity > kMaxFree) {
            return; // freed here
        }
        free_.emplace(capacity, std::move(owned)); // may throw: the buffer is then freed
        freeSamples_ += capacity;
    }

    std::multimap<std::size_t, std::unique_ptr<T[]>> free_;
    std::size_t freeSamples_ = 0;
};

template <typename T>
void TG2BufferDelete<T>::operator()(T* buffer) const {
    if (buffer == nullptr) {
        return;
    }
    if (pool == nullptr) {
        delete[] buffer;
        return;
    }
    try {
        pool->give(buffer, capacity);
    } catch (...) {
        // The map could not grow; the buffer went with the unique_ptr.
    }
}

} // namespace Zenvarlabs
