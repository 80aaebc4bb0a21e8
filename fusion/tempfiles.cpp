#include "fusion/tempfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fusion/tiffio.h"
#include "platform/atomicfile.h"
#include "platform/stalefolders.h"
#include "platform/sysinfo.h"

namespace corv::fusion {
namespace {
// A run folder's name: this, the process id, "_" and six characters.
constexpr const char* kRunFolderStem = "meldara_";
}  // namespace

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
  // The run folders that runs which were killed left (their process is gone
  // and nothing works in them) go first; a folder kept on request has no
  // process id in its name and stays.
  for (const platform::EndedFolder& left : platform::foldersOfEndedProcesses(base, kRunFolderStem))
    platform::removeFolderTree(left.path);
  for (const std::string& parent : {base, std::string("./")}) {
    std::string made;
    if (keepWhenInterrupted) {
      std::string pattern = parent + "meldara_XXXXXX";
      std::vector<char> buffer(pattern.begin(), pattern.end());
      buffer.push_back('\0');
      if (mkdtemp(buffer.data())) made = buffer.data();
    } else {
      made = platform::createTrackedFolder(parent, platform::processFolderStem(kRunFolderStem, ::getpid()));
      // Marked as Meldara's at once: a later run clears a folder of a killed
      // run by this mark, never one of the same name that someone else made.
      if (!made.empty()) platform::markFolder(made, kRunFolderStem);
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

namespace {

// Whether two stems of one key could name one file: the level follows the base
// name, so "img" at level 100 and "img1" at level 0 both give "img100", as
// "img" at -10 and "img-" at 10 give "img-10".
bool basesOverlap(const std::string& a, const std::string& b) {
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  if (longer.compare(0, shorter.size(), shorter) != 0) return false;
  return longer.find_first_not_of("-0123456789", shorter.size()) == std::string::npos;
}

}  // namespace

TempStem TempFiles::stem(const std::string& path) {
  TempStem result{baseName(path), std::to_string(pathChecksum(path))};
  const std::string checksum = result.key;
  auto taken = [&] {
    for (const auto& [base, key] : stems_)
      if (key == result.key && basesOverlap(base, result.base)) return true;
    return false;
  };
  for (int n = 2; taken(); ++n) result.key = checksum + "_" + std::to_string(n);
  stems_.emplace(result.base, result.key);
  return result;
}

const TempStem& TempFiles::fixedStem(const std::string& word) {
  auto found = fixed_.find(word);
  if (found == fixed_.end()) found = fixed_.emplace(word, stem(word)).first;
  return found->second;
}

std::string TempFiles::name(const TempStem& stem, int level, const char* tag) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2d_%s_", level, tag);
  std::string result = folder_ + stem.base + text + stem.key + ".tif";
  if (std::find(names_.begin(), names_.end(), result) == names_.end()) names_.push_back(result);
  return result;
}

namespace {

// 64-bit FNV-1a.
struct Checksum {
  std::uint64_t value = 14695981039346656037ull;
  void add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
  }
  template <typename T>
  void add(const T& v) {
    add(&v, sizeof v);
  }
};

// The user's own cache folder inside the temporary folder, made private (no
// one else can plant a file or a link there); when it cannot be had, the run
// folder, so previews are still made but not kept.
std::string cacheFolder() {
  std::string folder = platform::tempFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';
  folder += "meldara_cache_" + std::to_string(::geteuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) == 0)
    return folder + "/";
  return tempFiles().folder();
}

}  // namespace

std::string TempFiles::cacheName(const std::string& path, int page, double scale, double stops, Copy copy) {
  static const std::string folder = cacheFolder();
  const auto slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name[dot] = '_';

  // The file itself, wherever it was named from; a file that cannot be found
  // is keyed by its name as typed (reading it fails later).
  Checksum key;
  struct stat st {};
  char* real = ::realpath(path.c_str(), nullptr);
  if (real && ::stat(real, &st) == 0) {
    key.add(real, std::strlen(real) + 1);
    key.add(static_cast<std::int64_t>(st.st_size));
    key.add(static_cast<std::int64_t>(st.st_mtim.tv_sec));
    key.add(static_cast<std::int64_t>(st.st_mtim.tv_nsec));
    key.add(static_cast<std::uint64_t>(st.st_dev));
    key.add(static_cast<std::uint64_t>(st.st_ino));
  } else {
    key.add(path.c_str(), path.size() + 1);
  }
  std::free(real);
  if (page >= 0) key.add(static_cast<std::int64_t>(page));
  key.add(scale);
  key.add(stops);
  key.add(static_cast<int>(copy));

  char text[128];
  std::snprintf(text, sizeof text, "_%016llx_%d_%d_cache.tif", static_cast<unsigned long long>(key.value),
                static_cast<int>(scale * 10000.0), static_cast<int>(std::clamp(stops * 10000.0, -1e9, 1e9)));
  return folder + name + text;
}

bool TempFiles::cacheUsable(const std::string& cache, const Rect& expected) {
  struct stat st {};
  if (::lstat(cache.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  TIFF* tif = openTiffForReading(cache);
  if (!tif) return false;
  const Rect rect = readTiffGeometry(tif);
  TIFFClose(tif);
  return rect.x == expected.x && rect.y == expected.y && rect.width == expected.width &&
         rect.height == expected.height;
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
  stems_.clear();
  fixed_.clear();
}

bool moveFile(const std::string& from, const std::string& to) { return platform::installFile(from, to) == 0; }

}  // namespace corv::fusion
