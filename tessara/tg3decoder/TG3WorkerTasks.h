// The tasks a decode context hands to worker threads: one background fill,
// the decoding of one read subblock, and faulting in a piece of memory. Each
// carries its two values in hand-offs (support/ZVTaskHandOff.h): the task
// scheduler passes a task from the posting thread to the worker inside a
// library race detectors cannot see into, and the hand-offs state that order
// in code they see; the work itself orders its other accesses likewise.
#pragma once

#include "support/ZVTaskHandOff.h"

#include <cstddef>

namespace Zenvarlabs {

template <typename Context, typename Run>
struct TG3DecodeAheadTask {
    ZVTaskHandOff<Context*> context;
    ZVTaskHandOff<Run*> run;

    void operator()() const { context.get()->runBackground(run.get()); }
};

template <typename Fill, typename Item>
struct TG3DecodeItemTask {
    ZVTaskHandOff<Fill*> fill;
    ZVTaskHandOff<Item*> item;

    void operator()() const { fill.get()->decodeHandedOut(item.get()); }
};

template <typename Fill>
struct TG3PrefaultTask {
    ZVTaskHandOff<Fill*> fill;
    ZVTaskHandOff<std::size_t> piece;

    void operator()() const { fill.get()->prefault(piece.get()); }
};

} // namespace Zenvarlabs
