// A task whose work races on purpose. The worker-thread programs run it on
// its own under ThreadSanitizer (ctest's tsan_*_sees_race entries), which
// pass only when the race is reported: a detector made blind, by a
// suppression too broad or a build without the instrumentation, fails them.
// Disabled, so that the programs' other runs never meet it.
#include "support/ZVTaskHandOff.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <thread>

namespace Zenvarlabs {
namespace {

// Carries its values in hand-offs as the project's tasks do: the order they
// state, from the poster to the work, must not hide a race in the work.
struct RacingTask {
    ZVTaskHandOff<int*> shared;
    ZVTaskHandOff<std::atomic<bool>*> wrote;

    void operator()() const {
        *shared.get() = 1; // the race
        wrote.get()->store(true, std::memory_order_relaxed);
    }
};

TEST(ThreadSanitizerCanary, DISABLED_RaceInATasksWorkIsReported) {
    int shared = 0;
    std::atomic<bool> wrote{false};
    // Another thread writes the same value once the task has, ordered after
    // it only with relaxed order, which states none. Whichever thread runs
    // the task (a worker, or this one while it waits), the two writes are on
    // different threads and unordered.
    std::thread other([&] {
        while (!wrote.load(std::memory_order_relaxed)) {
            std::this_thread::yield();
        }
        shared = 2; // the race
    });
    tbb::task_group group;
    group.run(RacingTask{&shared, &wrote});
    group.wait();
    other.join();
    EXPECT_EQ(shared, 2);
}

} // namespace
} // namespace Zenvarlabs
