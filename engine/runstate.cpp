/*
 * Holds the float-path flag and the canvas mutex in file-local variables, reached only through
 * these functions.
 */
#include "engine/runstate.h"

#include <atomic>

namespace corv::engine {
namespace {
std::atomic<int> gFloatPath{0};
std::mutex gCanvasMutex;
}  // namespace

// Relaxed order keeps the flag itself free of data races but makes no other thread's writes
// visible.
int floatPath() { return gFloatPath.load(std::memory_order_relaxed); }
void setFloatPath(int value) { gFloatPath.store(value, std::memory_order_relaxed); }

int processorHasSse2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("sse2") ? 1 : 0;
#else
  return 0;
#endif
}

std::mutex& canvasMutex() { return gCanvasMutex; }

}  // namespace corv::engine
