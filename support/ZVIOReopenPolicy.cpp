/*
 * Repeats a failed operation with growing waits until it succeeds, fails for good, is interrupted
 * or runs out of time. zvRetryWithBackoff sets the length of each wait, and sleepPolling cuts it
 * into slices so that an interruption is seen early.
 */
#include "support/ZVIOReopenPolicy.h"

#include "support/ZVFileSpec.h"
#include "support/ZVSignalCatcher.h"
#include "support/ZVSystem.h"

#include <algorithm>
#include <limits>

namespace Zenvarlabs {

namespace {

bool interrupted(const ZVIOReopenPolicy& policy) {
    return policy.isInterrupted && policy.isInterrupted();
}

// Sleeps `wait` milliseconds in slices; false when interrupted in between.
bool sleepPolling(const ZVIOReopenPolicy& policy, int64_t wait) {
    // A wait of 1000 with slices of 250 sleeps four times and polls after the first three. A slice
    // of 0 or less means one unbroken sleep.
    int64_t slice = policy.pollSliceMs > 0 ? policy.pollSliceMs : wait;
    while (wait > 0) {
        int64_t step = std::min(wait, slice);
        policy.sleepMs(step);
        wait -= step;
        if (wait > 0 && interrupted(policy)) {
            return false;
        }
    }
    return true;
}

} // namespace

ZVIOReopenPolicy::ZVIOReopenPolicy()
    : clockMs([] { return static_cast<int64_t>(zvGetTickCount()); }), sleepMs([](int64_t ms) {
          zvSleep(static_cast<uint32_t>(
              std::clamp<int64_t>(ms, 0, std::numeric_limits<uint32_t>::max())));
      }),
      isInterrupted([] { return ZVUtilSignalCatcher::stopsBlockingCalls(); }),
      openFile([](const ZVFileSpec& spec, const char* mode) { return spec.fopen(mode); }) {}

bool zvRetryWithBackoff(const ZVIOReopenPolicy& policy,
                        const std::function<ZVIORetryVerdict()>& attempt) {
    if (!policy.clockMs || !policy.sleepMs) {
        return false;
    }
    const int64_t start = policy.clockMs();
    // At least 1, since doubling 0 would never lengthen the wait.
    int64_t delay = std::max<int64_t>(policy.firstDelayMs, 1);
    for (;;) {
        if (interrupted(policy)) {
            return false;
        }
        int64_t elapsed = policy.clockMs() - start;
        if (elapsed >= policy.budgetMs) {
            return false;
        }
        // If attempts take no time, the defaults wait 1, 2, 4, up to 64 s, 127 s in all, and the
        // next wait is cut from 128 s to the remaining 53 s.
        if (!sleepPolling(policy, std::min(delay, policy.budgetMs - elapsed))) {
            return false;
        }
        // Comparing with half the budget first keeps the doubling from overflowing.
        delay = delay > policy.budgetMs / 2 ? policy.budgetMs : delay * 2;
        switch (attempt()) {
        case ZVIORetryVerdict::Done:
            return true;
        case ZVIORetryVerdict::GiveUp:
            return false;
        case ZVIORetryVerdict::TryAgain:
            break;
        }
    }
}

} // namespace Zenvarlabs
