// A value a thread puts into a task for the worker that runs it.
//
// A task scheduler hands a task from the thread that posts it to the worker
// that runs it inside its own library, where race detectors cannot see the
// ordering. A task that carries its values in hand-offs states that order in
// code they see: the value is stored with release order when the task is
// made or copied, and loaded with acquire order by the worker, so everything
// the posting thread wrote before posting is visible to the work, to the
// detector as well.
//
//     struct BandTask {
//         ZVTaskHandOff<const Bands*> bands;
//         ZVTaskHandOff<uint32_t> index;
//         void operator()() const { bands.get()->run(index.get()); }
//     };
//     group.run(BandTask{&bands, k});
#pragma once

#include <atomic>

namespace Zenvarlabs {

template <typename T>
class ZVTaskHandOff {
    static_assert(std::atomic<T>::is_always_lock_free, "a hand-off carries a plain value");

public:
    // Implicit, so that a task is made as {value, value}.
    ZVTaskHandOff(T value) noexcept { value_.store(value, std::memory_order_release); }
    ZVTaskHandOff(const ZVTaskHandOff& other) noexcept
        : ZVTaskHandOff(other.value_.load(std::memory_order_acquire)) {}
    ZVTaskHandOff& operator=(const ZVTaskHandOff& other) noexcept {
        value_.store(other.value_.load(std::memory_order_acquire), std::memory_order_release);
        return *this;
    }

    T get() const noexcept { return value_.load(std::memory_order_acquire); }

private:
    std::atomic<T> value_;
};

} // namespace Zenvarlabs
