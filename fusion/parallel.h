// Work shared out over Meldara's worker threads: independent tasks (row bands,
// strips, entries) whose results never depend on which thread ran them.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace corv::fusion {

// Meldara's worker threads: the processor count the engine works with (one
// reading of NUMBER_OF_PROCESSORS for every program of the suite), at most 8.
int workerThreadCount();

// The first exception raised on a worker thread (running out of memory), kept
// for the thread that waits for the workers: one that escaped a worker would
// end the process at once, with no message and no clean-up.
class WorkerFailure {
 public:
  template <typename F>
  void run(F&& f) noexcept {
    try {
      f();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!first_) first_ = std::current_exception();
      failed_ = true;
    }
  }
  bool failed() const { return failed_; }
  // Raises the kept exception again; call after the workers were joined.
  void rethrow() {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr first_;
  std::atomic<bool> failed_{false};
};

// Runs task(k, worker) for every k in [0, count) on up to `threads` threads; the
// caller is worker 0 and the others are numbered 1 .. threads - 1. Tasks are
// taken in increasing order. A thread that cannot be started leaves its share
// to the others. Tasks must not end the run: they record failures for the
// caller to report. An exception a task raises stops the handing out of tasks
// and is raised again in the caller once every thread has finished.
void parallelFor(int count, int threads, const std::function<void(int task, int worker)>& task);

// Runs body(first, end) over [0, count) split into ranges of about `grain`
// items, on up to `threads` threads.
void parallelRanges(long long count, long long grain, int threads,
                    const std::function<void(long long first, long long end)>& body);

// Runs one job on a thread of its own while the caller goes on (a file written
// while the next step computes); run inline when no thread can be started.
// finish() waits for it and raises again what it raised; the destructor only
// waits, so a failure of the caller never leaves the job running.
class BackgroundJob {
 public:
  explicit BackgroundJob(std::function<void()> job);
  ~BackgroundJob();
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;
  void finish();

 private:
  std::function<void()> job_;
  WorkerFailure failure_;
  std::thread thread_;
};

}  // namespace corv::fusion
