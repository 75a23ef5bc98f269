// How a file stream opens its file again after a failure: the clock, the
// sleep and the interruption check its waits use, and the open call itself,
// all replaceable so that callers (and tests) control the waiting.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

namespace Zenvarlabs {

class ZVFileSpec;

struct ZVIOReopenPolicy {
    // Milliseconds of a monotonic clock.
    std::function<int64_t()> clockMs;
    // Blocks the calling thread for the given milliseconds.
    std::function<void(int64_t)> sleepMs;
    // Polled between waits; true stops the retries. Empty: never interrupted.
    // By default the run's abort: a signal the catcher took
    // (ZVUtilSignalCatcher::stopsBlockingCalls).
    std::function<bool()> isInterrupted;
    // Opens the file; must leave errno describing a failure.
    std::function<std::FILE*(const ZVFileSpec&, const char* mode)> openFile;

    // Total time the waits may take; the last wait is cut to fit.
    int64_t budgetMs = 180000;
    // The first wait; each further wait doubles.
    int64_t firstDelayMs = 1000;
    // Longest single sleep, so that an interruption is noticed quickly.
    int64_t pollSliceMs = 250;

    // The system clock, zvSleep, the signal catcher's abort and
    // ZVFileSpec::fopen.
    ZVIOReopenPolicy();
};

// What one attempt of a retried operation says.
enum class ZVIORetryVerdict {
    Done,     // succeeded: stop
    TryAgain, // failed in a way that may clear by itself
    GiveUp,   // failed for good
};

// Waits and calls `attempt` until it is Done (true) or gives up, the budget is
// spent or the policy reports an interruption (false). The first wait comes
// before the first call: the caller has already tried once.
bool zvRetryWithBackoff(const ZVIOReopenPolicy& policy,
                        const std::function<ZVIORetryVerdict()>& attempt);

} // namespace Zenvarlabs
