// Facts about the machine and the process environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace corv::platform {

// NUMBER_OF_PROCESSORS when it is set and a positive number, else the number of
// online processors (at least 1).
int processorCount();

// Total physical memory in bytes (0 when unknown).
std::uint64_t physicalMemoryBytes();

// The temporary folder: TMP, TEMP, TMPDIR, then /tmp; the first that is set and
// not empty. Returned without a trailing '/' (except for "/").
std::string tempFolder();

// A per-user folder of the XDG base directory rules: the variable's value when
// it is an absolute path, else the home folder (HOME, else the password
// entry's) joined with underHome (".config", ".local/state"); empty when there
// is no home folder. Returned without a trailing '/'.
std::string userBaseFolder(const char* variable, const char* underHome);

// Bytes that an unprivileged user may still write on the file system that
// holds path, and that file system's identity; false when it cannot be told.
struct DiskSpace {
  std::uint64_t freeBytes = 0;
  std::uint64_t device = 0;
};
bool diskSpace(const std::string& path, DiskSpace& space);

// Milliseconds from a monotonic clock, for elapsed times.
std::int64_t monotonicMillis();

// The wall-clock time at which this process was created (before its program
// was loaded), to the kernel's clock tick; false when it cannot be told.
bool processStartTime(std::chrono::system_clock::time_point& start);

}  // namespace corv::platform
