#include "fusion/tempfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/atomicfile.h"
#include "platform/sysinfo.h"

namespace corv::fusion {

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

int pathChecksum(const std::string& path) {
  int sum = static_cast<int>(path.size());
  for (char c : path) sum += static_cast<signed char>(c);
  return sum;
}

TempFiles& tempFiles() {
  static TempFiles files;
  return files;
}

bool TempFiles::open(bool keepWhenInterrupted) {
  std::string base = platform::tempFolder();
  if (base.empty() || base.back() != '/') base += '/';
  for (const std::string& parent : {base, std::string("./")}) {
    std::string made;
    if (keepWhenInterrupted) {
      std::string pattern = parent + "meldara_XXXXXX";
      std::vector<char> buffer(pattern.begin(), pattern.end());
      buffer.push_back('\0');
      if (mkdtemp(buffer.data())) made = buffer.data();
    } else {
      made = platform::createTrackedFolder(parent, "meldara_");
    }
    if (!made.empty()) {
      runFolder_ = made;
      folder_ = runFolder_ + "/";
      return true;
    }
  }
  folder_.clear();
  return false;
}

std::string TempFiles::name(const std::string& path, int level, const char* tag) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2d_%s_%d.tif", level, tag, pathChecksum(path));
  std::string result = folder_ + baseName(path) + text;
  if (std::find(names_.begin(), names_.end(), result) == names_.end()) names_.push_back(result);
  return result;
}

std::string TempFiles::cacheName(const std::string& path, double scale, double stops) {
  std::string folder = platform::tempFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';
  const auto slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name[dot] = '_';
  char text[96];
  std::snprintf(text, sizeof text, "_%d_%d_%d_cache.tif", pathChecksum(path), static_cast<int>(scale * 10000.0),
                static_cast<int>(stops * 10000.0));
  return folder + name + text;
}

void TempFiles::keep(const std::string& path) { kept_.push_back(path); }

void TempFiles::remove(const std::string& path) { ::unlink(path.c_str()); }

void TempFiles::cleanUp(bool keepAll) {
  if (runFolder_.empty()) {
    if (!keepAll)
      for (const std::string& n : names_)
        if (std::find(kept_.begin(), kept_.end(), n) == kept_.end()) ::unlink(n.c_str());
    return;
  }
  if (!keepAll) {
    // Everything in the run folder is ours; keep only what was asked for.
    if (DIR* dir = ::opendir(runFolder_.c_str())) {
      std::vector<std::string> doomed;
      while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        const std::string full = folder_ + e->d_name;
        if (std::find(kept_.begin(), kept_.end(), full) == kept_.end()) doomed.push_back(full);
      }
      ::closedir(dir);
      for (const std::string& f : doomed) ::unlink(f.c_str());
    }
  }
  // Untracked only once it is gone or holds what was asked to be kept, so an
  // interrupt before that still removes it whole. A folder that is not empty
  // although nothing is kept got a file from another thread while the run
  // ended (exit() from a worker): it stays tracked and goes whole at exit.
  if (::rmdir(runFolder_.c_str()) == 0 || errno != ENOTEMPTY) {
    platform::untrackUnfinished(runFolder_);
  } else if (keepAll || !kept_.empty()) {
    std::printf("Temporary files kept in %s\n", runFolder_.c_str());
    platform::untrackUnfinished(runFolder_);
  }
  runFolder_.clear();
  folder_.clear();
  names_.clear();
}

bool moveFile(const std::string& from, const std::string& to) { return platform::installFile(from, to) == 0; }

}  // namespace corv::fusion
