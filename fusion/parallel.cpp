/*
 * Spreads indexed tasks over the calling thread and short-lived helpers, which draw indices from
 * one shared counter. Range work is cut into such tasks, while a background job gets its own
 * thread. Exceptions wait in a WorkerFailure until the threads are joined.
 */
#include "fusion/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "shared/sysutil.h"

namespace corv::fusion {

int workerThreadCount() { return std::clamp(processorsToUse(), 1, 8); }

void parallelFor(int count, int threads, const std::function<void(int, int)>& task) {
  if (count <= 0) return;
  // With 3 tasks and 8 threads this gives 3 workers; zero or negative threads still give 1.
  const int workers = std::max(1, std::min({threads, count, 8}));
  if (workers == 1) {
    for (int k = 0; k < count; ++k) task(k, 0);
    return;
  }
  std::atomic<int> next{0};
  WorkerFailure failure;
  auto loop = [&](int worker) {
    failure.run([&] {
      for (int k = next++; k < count && !failure.failed(); k = next++) task(k, worker);
    });
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers - 1));
  for (int w = 1; w < workers; ++w) {
    try {
      pool.emplace_back(loop, w);
    } catch (const std::system_error&) {
      break;  // the threads that started, and this one, share the tasks
    }
  }
  loop(0);
  // The threads use this call's locals by reference, so they must end before anything is raised.
  for (auto& t : pool) t.join();
  failure.rethrow();
}

void parallelRanges(long long count, long long grain, int threads,
                    const std::function<void(long long, long long)>& body) {
  if (count <= 0) return;
  grain = std::max(1LL, grain);
  // Rounds up: count 10 and grain 4 give 3 tasks, the last being [8, 10).
  const long long tasks = (count + grain - 1) / grain;
  parallelFor(static_cast<int>(tasks), threads, [&](int k, int) {
    const long long first = k * grain;
    body(first, std::min(count, first + grain));
  });
}

BackgroundJob::BackgroundJob(std::function<void()> job) : job_(std::move(job)) {
  try {
    thread_ = std::thread([this] { failure_.run(job_); });
  } catch (const std::system_error&) {
    failure_.run(job_);
  }
}

BackgroundJob::~BackgroundJob() {
  if (thread_.joinable()) thread_.join();
}

void BackgroundJob::finish() {
  // Not joinable after an inline run or an earlier finish().
  if (thread_.joinable()) thread_.join();
  failure_.rethrow();
}

}  // namespace corv::fusion
