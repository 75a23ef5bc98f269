#pragma once

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <utility>

// Runs a test body in an arena with worker threads even where the machine
// gives the process a single core: oneTBB's default arena then has no worker,
// and every task runs on the thread that waits for it. Tests of what happens
// on a worker thread need at least one.
template <typename Body>
void zvTestWithWorkerThreads(int threads, Body&& body) {
    tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(threads));
    tbb::task_arena arena(threads);
    arena.execute(std::forward<Body>(body));
}
