// A job run for one slot on a oneTBB worker. oneTBB is not instrumented, so a
// race detector does not see it hand a task to its worker or the wait return
// after it: the task carries its values in hand-offs (support/ZVTaskHandOff.h)
// and counts itself finished with release order, which the waiting thread
// loads with acquire order after its wait, so both directions are stated in
// code the detector sees.
#pragma once

#include "support/ZVTaskHandOff.h"

#include <atomic>
#include <cstdint>

namespace Zenvarlabs {

template <typename Job>
struct J2KWorkerTask {
    ZVTaskHandOff<Job*> job;
    ZVTaskHandOff<std::atomic<uint32_t>*> finished;
    ZVTaskHandOff<uint32_t> slot;

    void operator()() const {
        (*job.get())(slot.get());
        finished.get()->fetch_add(1, std::memory_order_release);
    }
};

} // namespace Zenvarlabs
