/*
 * Appends one time-stamped line per call to a log file, opening and closing that file each time.
 * The path is taken from the environment once and then kept in gPath. gPathLock guards gPath and
 * the flag for the failure message; formatting and writing run outside it.
 */
#include "debuglog.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace corv {
namespace {
std::mutex gPathLock;
char gPath[256] = "";
bool gOpenFailureShown = false;  // the message about an unwritable file is printed once
}  // namespace

void debugLog(const char* format, ...) {
  char path[256];
  {
    std::lock_guard<std::mutex> lock(gPathLock);
    if (gPath[0] == '\0') {
      const char* value = std::getenv("TIFFCUT");
      if (!value || !*value) return;
      std::snprintf(gPath, sizeof gPath, "%s", value);
    }
    // The local copy lets the lock go before the slower formatting and file work.
    std::memcpy(path, gPath, sizeof path);
  }

  char message[8192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  std::FILE* file = std::fopen(path, "a");
  if (!file) {
    bool show = false;
    {
      std::lock_guard<std::mutex> lock(gPathLock);
      show = !gOpenFailureShown;
      gOpenFailureShown = true;
    }
    if (show) std::printf("Cannot open debug output file: %s\n", path);
    return;
  }
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  std::fprintf(file, "-- %02d:%02d:%02d.%03d --> %s\n", local.tm_hour, local.tm_min, local.tm_sec,
               static_cast<int>(now.tv_usec / 1000), message);
  std::fclose(file);
}

}  // namespace corv
