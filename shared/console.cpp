/*
 * Both routines format through vprintLine, which cuts a message at 1023 characters and hands the
 * result to printf as data, so percent signs inside it are not interpreted again.
 */
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace corv {
namespace {
void vprintLine(const char* format, va_list args) {
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  std::printf("%s\n", buffer);
}
}  // namespace

void printLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintLine(format, args);
  va_end(args);
}

void printAndExit(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintLine(format, args);
  va_end(args);
  std::fflush(stdout);
  std::exit(-1);
}

}  // namespace corv
