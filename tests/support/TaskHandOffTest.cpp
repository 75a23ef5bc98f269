#include "support/ZVTaskHandOff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <iterator>
#include <new>
#include <thread>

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

} // namespace
} // namespace Zenvarlabs
