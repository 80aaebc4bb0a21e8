/*
 * Formats a fatal error's message, cut to 2047 characters, and throws it with its code as a
 * FatalExit.
 */
#include "fuzz/fatal_throw.h"

#include <cstdarg>
#include <cstdio>

#include "engine/fatal.h"

namespace corv::engine {

void fatalError(const char*, unsigned, int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[2048];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  throw FatalExit{code, buffer};
}

}  // namespace corv::engine
