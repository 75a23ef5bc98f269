// The task that runs one background fill of a decode context on a worker
// thread. It only carries two pointers: the task scheduler hands it from the
// posting thread to the worker inside a library race detectors cannot see
// into, so the first read of these members is the one access they must be
// told to trust (see the ThreadSanitizer suppressions of the tests); the fill
// itself orders its accesses in code they see.
#pragma once

namespace Zenvarlabs {

template <typename Context, typename Run>
struct TG3DecodeAheadTask {
    Context* context;
    Run* run;

    void operator()() const { context->runBackground(run); }
};

} // namespace Zenvarlabs
