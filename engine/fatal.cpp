#include "engine/fatal.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace corv::engine {

void fatalError(const char* module, unsigned line, int code, const char* format, ...) {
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
