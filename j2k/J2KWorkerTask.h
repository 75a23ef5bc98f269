// A job run on a oneTBB worker. oneTBB is not instrumented, so a race
// detector does not see it hand a task over to its worker: the task's own
// work is only the reads of its members, an acquire of the release its poster
// made after preparing the job, the call, and a release for the poster's
// acquire after its wait. A report whose top frame lies here is that
// hand-over (suppressed for the ThreadSanitizer run); one in the job is not.
#pragma once

#include <atomic>
#include <cstdint>

namespace Zenvarlabs {

template <typename Job>
struct J2KWorkerTask {
    Job* job;
    std::atomic<uint32_t>* handOver;
    uint32_t slot;

    void operator()() const {
        (void)handOver->load(std::memory_order_acquire);
        (*job)(slot);
        handOver->fetch_add(1, std::memory_order_release);
    }
};

} // namespace Zenvarlabs
