#include "engine/fatal.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace corv::engine {

void fatalError(const char* module, unsigned line, int code, const char* format, ...) {
  // Threads that work alike fail alike (every remapping thread of a layered
  // output meets the same unusable temporary folder): the first one reports
  // and ends the run, the others wait for that end without a word.
  static std::atomic<bool> ending{false};
  thread_local bool reporting = false;
  if (reporting) std::_Exit(code);  // failing again on the way out
  if (ending.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  reporting = true;
  // Standard output stays ours until the process ends, so the block is the
  // last thing the run prints (the remapper may still be starting threads).
  flockfile(stdout);
  std::printf("FATAL ERROR @ %s:%u\n", module, line);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\nExiting with code: %d\n", code);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  std::exit(code);
}

}  // namespace corv::engine
