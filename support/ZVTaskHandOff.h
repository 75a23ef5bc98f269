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
// The scheduler also gives a finished task's memory to the next task it
// makes, again out of the detector's sight. The value's memory is therefore
// only ever touched atomically: it is not initialised before the store that
// makes the hand-off, so making a task where an earlier one was read last is
// one atomic access after another, never a race, and no order is stated
// beyond the one from the posting thread to the worker.
//
//     struct BandTask {
//         ZVTaskHandOff<const Bands*> bands;
//         ZVTaskHandOff<uint32_t> index;
//         void operator()() const { bands.get()->run(index.get()); }
//     };
//     group.run(BandTask{&bands, k});
#pragma once

#include <atomic>
#include <type_traits>

namespace Zenvarlabs {

template <typename T>
class ZVTaskHandOff {
    static_assert(std::is_trivially_default_constructible_v<T> &&
                      std::is_trivially_destructible_v<T>,
                  "a hand-off's memory is written only by its atomic stores");
    static_assert(std::atomic_ref<T>::is_always_lock_free, "a hand-off carries a plain value");

public:
    // Implicit, so that a task is made as {value, value}.
    ZVTaskHandOff(T value) noexcept { store(value); }
    ZVTaskHandOff(const ZVTaskHandOff& other) noexcept { store(other.get()); }
    ZVTaskHandOff& operator=(const ZVTaskHandOff& other) noexcept {
        store(other.get());
        return *this;
    }

    T get() const noexcept { return std::atomic_ref<T>(value_).load(std::memory_order_acquire); }

private:
    void store(T value) noexcept {
        std::atomic_ref<T>(value_).store(value, std::memory_order_release);
    }

    // Left uninitialised by every constructor: the store above is the first
    // write. Mutable because an atomic reference needs a non-const object,
    // also to load.
    alignas(std::atomic_ref<T>::required_alignment) mutable T value_;
};

} // namespace Zenvarlabs
