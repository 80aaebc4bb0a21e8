/*
 * Claims a numbered temporary file by creating it. Threads draw different numbers from the shared
 * counter, and the exclusive open settles races with other processes. The empty file stays behind
 * for the caller to fill and remove.
 */
#include "tempname.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/sysinfo.h"

namespace corv {
namespace {
std::atomic<unsigned> gCounter{0};
// Enough tries to get past any number of stale files without looping forever.
constexpr unsigned kMaxTries = 100000;
}  // namespace

std::string tempBaseName(const std::string& name) {
  std::size_t slash = name.rfind('\\');
  if (slash == std::string::npos) slash = name.rfind('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // Only the last extension goes: pano.v2.tif becomes pano.v2.
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.erase(dot);
  return base;
}

std::string tempFileName(const std::string& name, const std::string& extension) {
  std::string folder = platform::tempFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string base = folder + tempBaseName(name);
  for (unsigned tries = 0; tries < kMaxTries; ++tries) {
    char number[16];
    std::snprintf(number, sizeof number, "%04u", gCounter.fetch_add(1));
    std::string path = base + number + "." + extension;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a name already taken is worth another number; other errors, such as a missing folder,
    // end the search.
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace corv
