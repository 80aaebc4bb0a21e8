/*
 * Reads facts about the machine and this process from environment variables, sysconf, file system
 * calls, clocks and /proc. The functions share no state and can be called in any order. What
 * cannot be told shows in the result: 0, an empty string or false, or a fallback such as one
 * processor or /tmp.
 */
#include "sysinfo.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace corv::platform {

int processorCount() {
  if (const char* value = std::getenv("NUMBER_OF_PROCESSORS")) {
    char* end = nullptr;
    const long count = std::strtol(value, &end, 10);
    // Text after the number is ignored, so "8 cores" gives 8, while "0", "-2" and "abc" fall
    // through to the system's count. A number too large for long arrives as LONG_MAX and is cut to
    // 4096, so the cast to int cannot overflow.
    if (end != value && count > 0) return static_cast<int>(count > 4096 ? 4096 : count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

std::uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

std::string tempFolder() {
  for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      std::string folder = value;
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      return folder;
    }
  }
  return "/tmp";
}

std::string userBaseFolder(const char* variable, const char* underHome) {
  std::string base;
  if (const char* value = std::getenv(variable); value && value[0] == '/') {
    base = value;
  } else {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') base = home;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') base = pw->pw_dir;
    else return {};
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // A home of "/" already ends in the separator: "/" and ".config" give "/.config", not
    // "//.config".
    base += (base == "/" ? "" : "/") + std::string(underHome);
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

bool diskSpace(const std::string& path, DiskSpace& space) {
  struct statvfs fs {};
  struct stat st {};
  // Both calls must succeed before space is written, so on false the caller's values are
  // unchanged.
  if (::statvfs(path.c_str(), &fs) != 0 || ::stat(path.c_str(), &st) != 0) return false;
  // f_bavail leaves out the blocks reserved for root, and it counts in units of f_frsize, not
  // f_bsize.
  space.freeBytes = static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
  space.device = static_cast<std::uint64_t>(st.st_dev);
  return true;
}

std::int64_t monotonicMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool processStartTime(std::chrono::system_clock::time_point& start) {
  // /proc/self/stat: the program name stands in parentheses and may hold
  // spaces; the start time (clock ticks since boot) is the 20th field after it.
  std::ifstream in("/proc/self/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The last ')' is the one that ends the name, since the name may hold a ')' itself.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int k = 0; k < 20; ++k)
    if (!(fields >> field)) return false;
  char* end = nullptr;
  const unsigned long long ticks = std::strtoull(field.c_str(), &end, 10);
  const long perSecond = sysconf(_SC_CLK_TCK);
  timespec boot{};
  if (end == field.c_str() || *end != '\0' || perSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return false;
  using namespace std::chrono;
  const auto sinceBoot = seconds(boot.tv_sec) + nanoseconds(boot.tv_nsec);
  // 250 ticks at 100 a second are 2.5 s after boot; 1000 s after boot the process is then 997.5 s
  // old, and the start is that far before the present wall-clock time.
  const auto startedAfterBoot = duration<double>(static_cast<double>(ticks) / static_cast<double>(perSecond));
  const auto age = duration_cast<system_clock::duration>(sinceBoot - duration_cast<nanoseconds>(startedAfterBoot));
  if (age.count() < 0) return false;
  start = system_clock::now() - age;
  return true;
}

}  // namespace corv::platform
