// Work shared out over Meldara's worker threads: independent tasks (row bands,
// strips, entries) whose results never depend on which thread ran them.
#pragma once

#include <functional>

namespace corv::fusion {

// Runs task(k, worker) for every k in [0, count) on up to `threads` threads; the
// caller is worker 0 and the others are numbered 1 .. threads - 1. Tasks are
// taken in increasing order. A thread that cannot be started leaves its share
// to the others. Tasks must not end the run: they record failures for the
// caller to report.
void parallelFor(int count, int threads, const std::function<void(int task, int worker)>& task);

// Runs body(first, end) over [0, count) split into ranges of about `grain`
// items, on up to `threads` threads.
void parallelRanges(long long count, long long grain, int threads,
                    const std::function<void(long long first, long long end)>& body);

}  // namespace corv::fusion
