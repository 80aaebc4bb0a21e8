#include "sysinfo.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace corv::platform {

int processorCount() {
  if (const char* value = std::getenv("NUMBER_OF_PROCESSORS")) {
    char* end = nullptr;
    const long count = std::strtol(value, &end, 10);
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

bool diskSpace(const std::string& path, DiskSpace& space) {
  struct statvfs fs {};
  struct stat st {};
  if (::statvfs(path.c_str(), &fs) != 0 || ::stat(path.c_str(), &st) != 0) return false;
  space.freeBytes = static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
  space.device = static_cast<std::uint64_t>(st.st_dev);
  return true;
}

std::int64_t monotonicMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace corv::platform
