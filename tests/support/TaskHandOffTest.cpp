#include "support/ZVTaskHandOff.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <cstddef>
#include <iterator>
#include <new>
#include <thread>
#include <vector>

// These tests say most under ThreadSanitizer (the worker-thread programs run
// them too): there a hand-off that writes its memory plainly, or that does
// not order the poster's writes before the work, is reported as a race.

namespace Zenvarlabs {
namespace {

using HandOff = ZVTaskHandOff<int*>;

// Memory a task is made in, as a scheduler's pool keeps it.
struct TaskMemory {
    alignas(HandOff) std::byte bytes[sizeof(HandOff)];
};

// The ways a task's hand-off comes to hold a value.
struct Making {
    const char* name;
    HandOff* (*make)(TaskMemory& memory, int* value);
};

const Making kMakings[] = {
    {"constructed",
     [](TaskMemory& memory, int* value) { return new (memory.bytes) HandOff(value); }},
    {"copied",
     [](TaskMemory& memory, int* value) {
         const HandOff source(value);
         return new (memory.bytes) HandOff(source);
     }},
    {"assigned",
     [](TaskMemory& memory, int* value) {
         HandOff* made = new (memory.bytes) HandOff(nullptr);
         *made = HandOff(value);
         return made;
     }},
};

// Waits for a flag set with relaxed order: an order the race detector does
// not see, as it does not see a scheduler's own.
void awaitUnseen(const std::atomic<bool>& flag) {
    while (!flag.load(std::memory_order_relaxed)) {
        std::this_thread::yield();
    }
}

// The detector reports one race on an address at most: every case takes
// memory of its own.
struct CaseMemory {
    TaskMemory memory[std::size(kMakings)];
};

TEST(TaskHandOff, ANewTaskInMemoryAnotherThreadReadLastIsNoRace) {
    CaseMemory cases;
    for (std::size_t k = 0; k < std::size(kMakings); ++k) {
        const Making& making = kMakings[k];
        SCOPED_TRACE(making.name);
        int first = 1;
        int second = 2;
        TaskMemory& memory = cases.memory[k];
        const HandOff* earlier = making.make(memory, &first);
        std::atomic<bool> read{false};
        int* seen = nullptr;
        std::thread worker([&] {
            seen = earlier->get();
            read.store(true, std::memory_order_relaxed);
        });
        // The pool gives the finished task's memory to the next one.
        awaitUnseen(read);
        const HandOff* later = making.make(memory, &second);
        worker.join();
        EXPECT_EQ(seen, &first);
        EXPECT_EQ(later->get(), &second);
    }
}

TEST(TaskHandOff, TheWorkSeesWhatThePosterWroteBeforeMakingTheTask) {
    CaseMemory cases;
    int payloads[std::size(kMakings)] = {};
    for (std::size_t k = 0; k < std::size(kMakings); ++k) {
        const Making& making = kMakings[k];
        SCOPED_TRACE(making.name);
        TaskMemory& memory = cases.memory[k];
        // Passed on with relaxed order, an order the detector does not see.
        std::atomic<const HandOff*> posted{nullptr};
        int seen = 0;
        std::thread worker([&] {
            const HandOff* task = nullptr;
            while ((task = posted.load(std::memory_order_relaxed)) == nullptr) {
                std::this_thread::yield();
            }
            seen = *task->get();
        });
        // Written after the worker started, so only the hand-off orders it
        // before the worker's read.
        int& payload = payloads[k];
        payload = 42;
        posted.store(making.make(memory, &payload), std::memory_order_relaxed);
        worker.join();
        EXPECT_EQ(seen, 42);
    }
}

// A task that counts itself done.
struct CountingTask {
    ZVTaskHandOff<std::atomic<int>*> done;
    void operator()() const { done.get()->fetch_add(1, std::memory_order_relaxed); }
};

// oneTBB makes a thread's tasks in memory of that thread's pool and gives
// the pool's memory back to its own allocator when the thread ends, both
// out of the detector's sight: tasks posted from threads that come and go
// are made in memory other threads' tasks had, hand-offs and oneTBB's own
// task fields alike. Under ThreadSanitizer, without the suppressions of
// oneTBB's task code, a few rounds show that as a race.
TEST(TaskHandOff, TasksPostedFromThreadsThatComeAndGoAreNoRace) {
    constexpr int kRounds = 20;
    constexpr int kThreads = 4;
    std::atomic<int> done{0};
    int posted = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Threads that post different numbers of tasks end at different
            // times, while the others still post.
            const int tasks = 8 * (t + 1);
            posted += tasks;
            threads.emplace_back([&done, tasks] {
                tbb::task_group group;
                for (int k = 0; k < tasks; ++k) {
                    group.run(CountingTask{&done});
                }
                group.wait();
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    EXPECT_EQ(done.load(), posted);
}

} // namespace
} // namespace Zenvarlabs
