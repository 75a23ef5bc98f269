// The tasks a decode context hands to worker threads: one background fill,
// the decoding of one read subblock, and faulting in a piece of memory. Each
// only carries two values: the task scheduler hands it from the posting
// thread to the worker inside a library race detectors cannot see into, so
// the first read of these members is the one access they must be told to
// trust (see the ThreadSanitizer suppressions of the tests); the work itself
// orders its accesses in code they see.
#pragma once

#include <cstddef>

namespace Zenvarlabs {

template <typename Context, typename Run>
struct TG3DecodeAheadTask {
    Context* context;
    Run* run;

    void operator()() const { context->runBackground(run); }
};

template <typename Fill, typename Item>
struct TG3DecodeItemTask {
    Fill* fill;
    Item* item;

    void operator()() const { fill->decodeHandedOut(item); }
};

template <typename Fill>
struct TG3PrefaultTask {
    Fill* fill;
    std::size_t piece;

    void operator()() const { fill->prefault(piece); }
};

} // namespace Zenvarlabs
