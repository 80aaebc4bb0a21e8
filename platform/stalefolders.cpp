#include "platform/stalefolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/atomicfile.h"

namespace corv::platform {
namespace {

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The process id a folder's name gives, or 0 when the name is not
// stem + pid + "_" + six letters or digits.
int pidOfName(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem)) return 0;
  name.remove_prefix(stem.size());
  const std::size_t sep = name.find('_');
  if (sep == std::string_view::npos || name.size() - sep - 1 != 6) return 0;
  const std::string_view digits = name.substr(0, sep), random = name.substr(sep + 1);
  if (!isDigits(digits) || digits.size() > 9 || digits[0] == '0') return 0;
  if (!std::all_of(random.begin(), random.end(), isLetterOrDigit)) return 0;
  return std::stoi(std::string(digits));
}

std::string linkTarget(const std::string& link) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Where the user's running processes work and which files they hold open, as
// /proc shows them (other users' processes are not readable, and cannot enter
// a private folder of this user's anyway).
std::vector<std::string> pathsInUse() {
  std::vector<std::string> paths;
  DIR* proc = ::opendir("/proc");
  if (!proc) return paths;
  while (const dirent* e = ::readdir(proc)) {
    if (!isDigits(e->d_name)) continue;
    const std::string base = std::string("/proc/") + e->d_name;
    if (std::string cwd = linkTarget(base + "/cwd"); !cwd.empty()) paths.push_back(std::move(cwd));
    if (DIR* fds = ::opendir((base + "/fd").c_str())) {
      while (const dirent* f = ::readdir(fds))
        if (isDigits(f->d_name))
          if (std::string target = linkTarget(base + "/fd/" + f->d_name); !target.empty() && target[0] == '/')
            paths.push_back(std::move(target));
      ::closedir(fds);
    }
  }
  ::closedir(proc);
  return paths;
}

bool inside(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// The boot time of the machine, in seconds since the epoch (/proc/stat); 0
// when it cannot be read.
long long bootTime() {
  std::FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return 0;
  char line[512];
  long long boot = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "btime ", 6) == 0) {
      boot = std::strtoll(line + 6, nullptr, 10);
      break;
    }
  std::fclose(f);
  return boot;
}

// Whether the folder holds the program's mark naming process pid: a regular
// file of this user's (not a link) whose text names the stem and the pid, and
// whose start time is that of a process of this boot that began before the
// mark was written, with the times it was written with (a mark copied from
// another folder, or restored from a backup, either names a start after its
// own time or carries a changed inode time).
bool markedBy(const std::string& folder, const std::string& stem, int pid) {
  const std::string mark = folder + "/" + kFolderMarkName;
  const int fd = ::open(mark.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  char text[256];
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && st.st_size < 256)
    n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  const std::string_view said(text, static_cast<std::size_t>(n));
  const std::string expected = stem + " " + std::to_string(pid) + " ";
  if (!said.starts_with(expected)) return false;
  std::string_view ticksText = said.substr(expected.size());
  if (!ticksText.empty() && ticksText.back() == '\n') ticksText.remove_suffix(1);
  if (!isDigits(ticksText) || ticksText.size() > 18) return false;
  const long long ticks = std::stoll(std::string(ticksText));
  const long long perSecond = ::sysconf(_SC_CLK_TCK);
  const long long boot = bootTime();
  if (ticks <= 0 || perSecond <= 0 || boot <= 0) return false;
  // A second either way for the rounding of the boot time.
  const long long started = boot + ticks / perSecond;
  const long long written = st.st_mtim.tv_sec, changed = st.st_ctim.tv_sec;
  return started <= written + 1 && written + 1 >= boot && std::llabs(changed - written) <= 2;
}

}  // namespace

std::string folderMarkText(const std::string& stem, int pid, long long startTicks) {
  return stem + " " + std::to_string(pid) + " " + std::to_string(startTicks) + "\n";
}

long long processStartTicks(int pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buffer[1024];
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  const std::string_view text(buffer, n);
  // The command name in parentheses may hold blanks; field 22 counts from the
  // state after the last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return 0;
  std::size_t at = close + 1;
  for (int field = 3; field <= 22; ++field) {
    while (at < text.size() && text[at] == ' ') ++at;
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (field == 22) return std::strtoll(std::string(text.substr(at, end - at)).c_str(), nullptr, 10);
    at = end;
  }
  return 0;
}

bool markFolder(const std::string& folder, const std::string& stem) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  path += std::string("/") + kFolderMarkName;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = folderMarkText(stem, ::getpid(), processStartTicks(::getpid()));
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (::close(fd) != 0 || !ok) {
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

std::string processFolderStem(const std::string& stem, int pid) { return stem + std::to_string(pid) + "_"; }

std::vector<EndedFolder> foldersOfEndedProcesses(const std::string& parent, const std::string& stem,
                                                 std::vector<std::string>* unproven) {
  std::vector<EndedFolder> candidates;
  std::string in = parent.empty() ? std::string(".") : parent;
  while (in.size() > 1 && in.back() == '/') in.pop_back();
  DIR* dir = ::opendir(in.c_str());
  if (!dir) return {};
  while (const dirent* e = ::readdir(dir)) {
    const int pid = pidOfName(e->d_name, stem);
    if (pid <= 0 || pid == ::getpid()) continue;
    const std::string path = (in == "/" ? std::string() : in) + "/" + e->d_name;
    // A process of that id still runs (or one of another user's): it may be
    // the folder's, and the folder stays.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    // Only what the program marked as its own: a folder of the name that the
    // user made stays, whatever it holds.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0 || !markedBy(path, stem, pid)) {
      if (unproven) unproven->push_back(path);
      continue;
    }
    candidates.push_back({path, pid});
  }
  ::closedir(dir);
  if (candidates.empty()) return candidates;
  // What a running process works in or holds open is in use, however the
  // folder's path is spelled (the kernel names it by its real path).
  const std::vector<std::string> used = pathsInUse();
  std::vector<EndedFolder> ended;
  for (EndedFolder& folder : candidates) {
    std::error_code error;
    const std::string real = std::filesystem::canonical(folder.path, error).string();
    if (error) continue;
    if (std::none_of(used.begin(), used.end(), [&](const std::string& p) { return inside(p, real); }))
      ended.push_back(std::move(folder));
  }
  return ended;
}

std::vector<int> processesHoldingFile(const std::string& path) {
  std::vector<int> holders;
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return holders;
  DIR* proc = ::opendir("/proc");
  if (!proc) return holders;
  while (const dirent* e = ::readdir(proc)) {
    if (!isDigits(e->d_name)) continue;
    const int pid = std::atoi(e->d_name);
    if (pid == ::getpid()) continue;
    const std::string fdFolder = std::string("/proc/") + e->d_name + "/fd";
    DIR* fds = ::opendir(fdFolder.c_str());
    if (!fds) continue;
    while (const dirent* f = ::readdir(fds)) {
      struct stat st {};
      if (isDigits(f->d_name) && ::stat((fdFolder + "/" + f->d_name).c_str(), &st) == 0 && st.st_dev == file.st_dev &&
          st.st_ino == file.st_ino) {
        holders.push_back(pid);
        break;
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return holders;
}

bool removeFolderTree(const std::string& folder) {
  // The program's mark goes last, and only once everything else has gone: a
  // removal cut short leaves a folder that still says whose it is, and the
  // next run clears the rest.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    bool emptied = true;
    for (const std::string& name : namesInFolder(folder)) {
      if (name == kFolderMarkName) continue;
      std::error_code error;
      std::filesystem::remove_all(folder + "/" + name, error);
      if (error) emptied = false;
    }
    if (!emptied) return false;
    ::unlink((folder + "/" + kFolderMarkName).c_str());
  }
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return ::lstat(folder.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace corv::platform
