// What the geometric and the photometric optimizer share: the settings of
// their MINPACK lmdif runs, its completion texts, and the residual threads
// that compute contiguous ranges of points.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <cminpack.h>

#include "engine/fatal.h"
#include "shared/memory.h"

namespace corv::engine {

inline constexpr double kLmdifTolerance = 2.220446049250313e-16;  // 2^-52: xtol and gtol
inline constexpr double kLmdifEpsfcn = 2.220446049250313e-15;
inline constexpr double kLmdifFactor = 100.0;
inline constexpr int kLmdifModeScaled = 2;
inline constexpr int kLmdifPrintEvery = 10;
// The stop file is looked for at most this often.
inline constexpr std::int64_t kStopTestMillis = 500;

// The completion text of each lmdif info code 0..8.
inline const char* const kLmdifCompletionTexts[9] = {
    "0. Improper input parameters",
    "1. Relative error in the sum of squares is at most ftol...both actual and predicted relative reductions in "
    "the sum of squares are at most ftol",
    "2. Relative error between x and the solution is at most xtol...relative error between two consecutive "
    "iterates is at most xtol",
    "3. Conditions for info = 1 and info = 2 both hold",
    "4. fvec is orthogonal to the columns of the jacobian to machine precision...the cosine of the angle between "
    "fvec and any column of the jacobian is at most gtol in absolute value.",
    "5. Number of calls to fcn has reached or exceeded limit (maxfev)",
    "6. ftol is too small. No further reduction in the sum of squares is possible",
    "7. xtol too small. No further improvement in approximate solution x possible",
    "8. gtol is too small. fvec is orthogonal to the columns of the jacobian to machine precision",
};

// One lmdif run with the shared settings: x holds the start on entry and the
// solution on return, diag the variable scales (mode 2). Returns lmdif's info.
inline int runLmdif(cminpack_func_mn callback, void* context, int m, std::vector<double>& x,
                    const std::vector<double>& diag, double ftol, int maxfev) {
  const int n = static_cast<int>(x.size());
  const auto un = x.size(), um = static_cast<std::size_t>(m);
  auto zeroed = [](std::size_t count) { return static_cast<double*>(allocZeroed(count * sizeof(double))); };
  double* vars = zeroed(un);
  double* scales = zeroed(un);
  double* fvec = zeroed(um);
  double* fjac = zeroed(um * un);
  double* qtf = zeroed(un);
  double* wa1 = zeroed(un);
  double* wa2 = zeroed(un);
  double* wa3 = zeroed(un);
  double* wa4 = zeroed(um);
  int* ipvt = static_cast<int*>(allocZeroed(un * sizeof(int)));
  std::copy(x.begin(), x.end(), vars);
  std::copy(diag.begin(), diag.end(), scales);
  int nfev = 0;
  const int info = lmdif(callback, context, m, n, vars, fvec, ftol, kLmdifTolerance, kLmdifTolerance, maxfev,
                         kLmdifEpsfcn, scales, kLmdifModeScaled, kLmdifFactor, kLmdifPrintEvery, &nfev, fjac, m,
                         ipvt, qtf, wa1, wa2, wa3, wa4);
  std::copy(vars, vars + n, x.begin());
  for (double* block : {vars, scales, fvec, fjac, qtf, wa1, wa2, wa3, wa4}) freeAligned(block);
  freeAligned(ipvt);
  return info;
}

// The residual threads: started once per optimization, each owning one
// contiguous range of points at every evaluation. The calling thread
// computes the last range itself.
class RangeWorkers {
 public:
  using Job = std::function<void(int first, int last)>;

  RangeWorkers() = default;
  RangeWorkers(const RangeWorkers&) = delete;
  RangeWorkers& operator=(const RangeWorkers&) = delete;
  ~RangeWorkers() { stop(); }

  // Starts threads - 1 helpers; a thread that cannot be created is fatal
  // (reported for the given source module).
  void start(int threads, const char* module) {
    threads_ = std::max(1, threads);
    for (int t = 0; t + 1 < threads_; ++t) {
      try {
        helpers_.emplace_back([this, t] { serve(t); });
      } catch (const std::system_error& error) {
        std::printf("Could not create thread...error: %d\n", error.code().value());
        fatalError(module, __LINE__, kExitGeneric, "Optimizer create thread error for thread %d", t);
      }
    }
  }

  // Runs the job over points 0..count-1 split into contiguous ranges, one per
  // thread (count / threads points each, the last range takes the rest), and
  // returns when every range is done.
  void run(int count, const Job& job) {
    const int per = count / threads_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      per_ = per;
      pending_ = static_cast<int>(helpers_.size());
      ++generation_;
    }
    wake_.notify_all();
    const int first = per * (threads_ - 1);
    if (count > first) job(first, count);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    job_ = nullptr;
  }

 private:
  void serve(int index) {
    std::uint64_t seen = 0;
    for (;;) {
      const Job* job = nullptr;
      int first = 0, last = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
        if (quit_) return;
        seen = generation_;
        job = job_;
        first = per_ * index;
        last = first + per_;
      }
      if (last > first) (*job)(first, last);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--pending_ == 0) done_.notify_one();
      }
    }
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
    helpers_.clear();
  }

  int threads_ = 1;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const Job* job_ = nullptr;
  int per_ = 0;
  int pending_ = 0;
  std::uint64_t generation_ = 0;
  bool quit_ = false;
};

}  // namespace corv::engine
