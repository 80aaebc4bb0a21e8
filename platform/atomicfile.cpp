#include "platform/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/stalefolders.h"

namespace corv::platform {
namespace {

// ---- the files an unfinished run must not leave behind

struct Tracked {
  std::string path;
  bool folder = false;
};

// Never destroyed: the exit and interrupt paths use them while other threads
// may still run, and a watcher may hold the lock until the process ends.
std::recursive_mutex& registryMutex() {
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}
std::vector<Tracked>& registry() {
  static auto* tracked = new std::vector<Tracked>;
  return *tracked;
}
std::vector<void (*)()>& interruptSteps() {
  static auto* steps = new std::vector<void (*)()>;
  return *steps;
}
bool gEnding = false;  // the run is ending: whatever is tracked from now on goes at once
std::atomic<int> gInterruptSignal{0};  // the signal it ends by
// How long the children of an interrupted program get to end after SIGTERM.
constexpr std::chrono::seconds kChildrenGrace{5};

// A folder that other threads may still be writing into is first renamed to a
// fresh name beside it: from then on nothing can be created under its old
// path, so removing what the renamed folder holds always empties it. Without
// the rename a file made between the listing and the final rmdir would keep
// the folder.
void removeFolder(const std::string& path) {
  std::error_code ec;
  std::string doomed = path;
  while (doomed.size() > 1 && doomed.back() == '/') doomed.pop_back();
  doomed += ".gone.XXXXXX";
  std::vector<char> name(doomed.begin(), doomed.end());
  name.push_back('\0');
  // mkdtemp makes an empty folder of our own, which rename() then replaces.
  if (::mkdtemp(name.data())) {
    if (::rename(path.c_str(), name.data()) == 0) {
      std::filesystem::remove_all(name.data(), ec);
      return;
    }
    ::rmdir(name.data());
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::remove_all(path, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory) return;
  }
}

void removeTracked(const Tracked& item) {
  if (item.folder) {
    removeFolder(item.path);
  } else {
    ::unlink(item.path.c_str());
  }
}

// Removes everything tracked; the caller holds the lock.
void removeAllLocked() {
  for (const Tracked& item : registry()) removeTracked(item);
  registry().clear();
}

void removeAtExit() {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  gEnding = true;
  removeAllLocked();
}

bool copyFileContent(const std::string& source, int fd) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (!writeAllToFd(fd, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
  }
  const int saved = errno;
  ::close(in);
  errno = saved;
  return ok;
}

// Creates the first of nameFor(0), nameFor(1) ... that does not exist yet,
// exclusively and never through a link.
template <typename NameFor>
ExclusiveFile createFirstFree(NameFor nameFor) {
  ExclusiveFile out;
  for (int n = 0; n < 100000; ++n) {
    std::string candidate = nameFor(n);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      out.fd = fd;
      out.path = std::move(candidate);
      return out;
    }
    if (errno != EEXIST) return out;
  }
  errno = EEXIST;
  return out;
}

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the files nameFor(0), nameFor(1) ... (up to the first that does not
// exist) whose writer is gone: regular files of this user that nobody holds
// locked. The lock is taken before the file goes, so a writer that locks its
// new file after creating it finds it gone and makes another.
template <typename NameFor>
void removeAbandoned(NameFor nameFor) {
  for (int n = 0; n < 100000; ++n) {
    const std::string name = nameFor(n);
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return;
      continue;
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(name.c_str(), &named) == 0 && sameInode(held, named))
      ::unlink(name.c_str());
    ::close(fd);
  }
}

// Locks a file just created; false when it was taken away as abandoned in
// the moment before the lock (the name no longer leads to it).
bool lockNewFile(const ExclusiveFile& file) {
  while (::flock(file.fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  struct stat held {}, named {};
  return ::fstat(file.fd, &held) == 0 && ::lstat(file.path.c_str(), &named) == 0 && sameInode(held, named);
}

// The writer's mark of a file beginMarked made: "<program> <pid> <start>".
std::string writerMark(const std::string& program) {
  return program + " " + std::to_string(::getpid()) + " " + std::to_string(processStartTicks(::getpid()));
}

// Whether an open file carries the mark of a file that program wrote.
bool markedByProgram(int fd, const std::string& program) {
  char value[256];
  const ssize_t n = ::fgetxattr(fd, kWriterMark, value, sizeof value);
  if (n <= 0) return false;
  const std::string prefix = program + " ";
  return static_cast<std::size_t>(n) > prefix.size() && std::string(value, prefix.size()) == prefix;
}

// Whether a file name is "." + name + "." + four or more digits + ".tmp".
bool namesTemporaryOf(const std::string& entry, const std::string& name) {
  const std::string head = "." + name + ".", tail = ".tmp";
  if (entry.size() < head.size() + 4 + tail.size() || entry.compare(0, head.size(), head) != 0 ||
      entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string digits = entry.substr(head.size(), entry.size() - head.size() - tail.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Removes the temporary files of name in folder that program left: regular
// files of this user's that carry its mark and that nobody holds locked (their
// writer is gone). The lock is taken before the file goes, so a writer that
// locks its new file after creating it finds it gone and makes another. What
// else stands under those names (a file without the mark, a link, a folder)
// is not the program's: it stays, and its path is given back.
std::vector<std::string> removeAbandonedMarked(const std::string& folder, const std::string& name,
                                               const std::string& program) {
  std::vector<std::string> strangers;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return strangers;
  std::vector<std::string> found;
  while (const dirent* e = ::readdir(dir))
    if (namesTemporaryOf(e->d_name, name)) found.push_back(folder + "/" + e->d_name);
  ::closedir(dir);
  std::sort(found.begin(), found.end());
  for (const std::string& path : found) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT) strangers.push_back(path);
      continue;
    }
    struct stat held {}, named {};
    const bool ours = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
                      markedByProgram(fd, program);
    if (!ours) strangers.push_back(path);
    else if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 && sameInode(held, named))
      ::unlink(path.c_str());
    ::close(fd);
  }
  return strangers;
}

}  // namespace

ExclusiveFile createExclusiveFile(const std::string& folder, const std::string& stem,
                                  const std::string& extension, int firstCounter) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  prefix += stem;
  const int first = firstCounter < 0 ? 0 : firstCounter;
  return createFirstFree([&](int n) {
    std::string number = std::to_string(first + n);
    if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
    return prefix + number + extension;
  });
}

bool writeAllToFd(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string resolveLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0) return current;
    const std::string link(buffer.data(), static_cast<std::size_t>(n));
    if (link[0] == '/') {
      current = link;
    } else {
      const std::size_t slash = current.rfind('/');
      current = slash == std::string::npos ? link : current.substr(0, slash + 1) + link;
    }
  }
  return current;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> namesInFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// ---- FileReplacement

FileReplacement::~FileReplacement() { discard(); }

template <typename Create>
int FileReplacement::open(const std::string& path, Create create) {
  discard();
  target_ = resolveLinks(path);
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // A device or a pipe: it cannot be renamed over, and replacing it would
    // destroy it. The content goes to it directly.
    int fd = ::open(target_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    fd_ = fd;
    direct_ = true;
    writePath_ = target_;
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  const ExclusiveFile temp = create(folderOf(target_), fileNameOf(target_));
  if (temp.fd < 0) return errno ? errno : EIO;
  trackUnfinished(temp.path);
  fd_ = temp.fd;
  writePath_ = temp.path;
  return 0;
}

int FileReplacement::begin(const std::string& path, const std::string& tempStem) {
  return open(path, [&](const std::string& folder, const std::string& name) {
    return createExclusiveFile(folder, tempStem.empty() ? "." + name + "." : tempStem, ".tmp");
  });
}

int FileReplacement::beginWithSuffix(const std::string& path, const std::string& suffix) {
  return open(path, [&](const std::string& folder, const std::string& name) {
    return createFirstFree([&](int n) {
      return folder + "/" + name + suffix + (n == 0 ? std::string() : std::to_string(n));
    });
  });
}

int FileReplacement::beginClaimedWithSuffix(const std::string& path, const std::string& suffix) {
  return open(path, [&](const std::string& folder, const std::string& name) {
    const auto nameFor = [&](int n) {
      return folder + "/" + name + suffix + (n == 0 ? std::string() : std::to_string(n));
    };
    removeAbandoned(nameFor);
    for (int attempt = 0; attempt < 100; ++attempt) {
      ExclusiveFile file = createFirstFree(nameFor);
      if (file.fd < 0) return file;
      if (lockNewFile(file)) {
        // A second descriptor of the same open file keeps the lock when fd_
        // is closed by finish().
        lockFd_ = ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
        if (lockFd_ >= 0) return file;
        const int error = errno;
        ::unlink(file.path.c_str());
        ::close(file.fd);
        errno = error;
        return ExclusiveFile{};
      }
      ::close(file.fd);
    }
    errno = EAGAIN;
    return ExclusiveFile{};
  });
}

int FileReplacement::beginMarked(const std::string& path, const std::string& program) {
  return open(path, [&](const std::string& folder, const std::string& name) {
    strangers_ = removeAbandonedMarked(folder, name, program);
    const std::string mark = writerMark(program);
    for (int attempt = 0; attempt < 100; ++attempt) {
      ExclusiveFile file = createExclusiveFile(folder, "." + name + ".", ".tmp");
      if (file.fd < 0) return file;
      // Marked before any byte is written; without extended attributes the
      // file stays unmarked (and is never taken for a left one).
      marked_ = ::fsetxattr(file.fd, kWriterMark, mark.data(), mark.size(), 0) == 0;
      if (lockNewFile(file)) {
        lockFd_ = ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
        if (lockFd_ >= 0) return file;
        const int error = errno;
        ::unlink(file.path.c_str());
        ::close(file.fd);
        errno = error;
        return ExclusiveFile{};
      }
      ::close(file.fd);
    }
    errno = EAGAIN;
    return ExclusiveFile{};
  });
}

int FileReplacement::finish() {
  if (fd_ < 0) return finished_ ? 0 : EBADF;
  int error = 0;
  if (!direct_) {
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd_, st.st_mode & 07777);
  }
  if (::fsync(fd_) != 0) {
    // Devices and pipes may not take a flush to disk; that is no write failure.
    if (!(direct_ && (errno == EINVAL || errno == EROFS || errno == ENOTSUP))) error = errno;
  }
  if (::close(fd_) != 0 && !error) error = errno;
  fd_ = -1;
  if (error) {
    discard();
    return error;
  }
  finished_ = true;
  return 0;
}

int FileReplacement::commit() {
  if (fd_ >= 0) {
    const int error = finish();
    if (error) return error;
  }
  if (!finished_) return EBADF;
  if (direct_) {
    finished_ = false;
    writePath_.clear();
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  int error = 0;
  if (::rename(writePath_.c_str(), target_.c_str()) != 0) {
    error = errno;
    ::unlink(writePath_.c_str());
  } else if (marked_ && lockFd_ >= 0) {
    // The finished file is no temporary file any more.
    ::fremovexattr(lockFd_, kWriterMark);
  }
  marked_ = false;
  untrackUnfinished(writePath_);
  finished_ = false;
  writePath_.clear();
  releaseClaim();
  return error;
}

void FileReplacement::discard() {
  const bool open = fd_ >= 0;
  if (open) ::close(fd_);
  fd_ = -1;
  if (!direct_ && (open || finished_) && !writePath_.empty()) {
    std::lock_guard<std::recursive_mutex> lock(registryMutex());
    ::unlink(writePath_.c_str());
    untrackUnfinished(writePath_);
  }
  finished_ = false;
  direct_ = false;
  marked_ = false;
  writePath_.clear();
  releaseClaim();
}

void FileReplacement::releaseClaim() {
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

int replaceFileContent(const std::string& path, std::string_view content, const std::string& tempStem) {
  FileReplacement replacement;
  int error = replacement.begin(path, tempStem);
  if (error) return error;
  if (!writeAllToFd(replacement.fd(), content)) {
    error = errno ? errno : EIO;
    replacement.discard();
    return error;
  }
  return replacement.commit();
}

int replaceWithCopy(const std::string& source, const std::string& path, const std::string& program) {
  FileReplacement replacement;
  int error = program.empty() ? replacement.begin(path) : replacement.beginMarked(path, program);
  if (error) return error;
  errno = 0;
  if (!copyFileContent(source, replacement.fd())) {
    error = errno ? errno : EIO;
    replacement.discard();
    return error;
  }
  return replacement.commit();
}

int installFile(const std::string& source, const std::string& path, const std::string& program) {
  const std::string target = resolveLinks(path);
  struct stat st {};
  const bool special = ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  if (!special) {
    // What the program's killed writes of this file left goes, as
    // beginMarked would take it away.
    if (!program.empty()) removeAbandonedMarked(folderOf(target), fileNameOf(target), program);
    std::lock_guard<std::recursive_mutex> lock(registryMutex());
    if (::rename(source.c_str(), target.c_str()) == 0) {
      untrackUnfinished(source);
      return 0;
    }
    if (errno != EXDEV) return errno;
  }
  // Another file system, or a device: copy into a new version of the target.
  const int error = replaceWithCopy(source, path, program);
  if (error) return error;
  ::unlink(source.c_str());
  untrackUnfinished(source);
  return 0;
}

// ---- unfinished files

void trackUnfinished(const std::string& path, bool folder) {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  if (gEnding) {
    removeTracked({path, folder});
    return;
  }
  registry().push_back({path, folder});
}

std::string createTrackedFolder(const std::string& parent, const std::string& stem) {
  std::string pattern = parent;
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern += stem + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Made and tracked in one step under the lock, so an interrupt removes it
  // however soon it comes.
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  if (gEnding) return {};
  if (!::mkdtemp(name.data())) return {};
  registry().push_back({name.data(), true});
  return name.data();
}

void untrackUnfinished(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  auto& tracked = registry();
  for (auto it = tracked.rbegin(); it != tracked.rend(); ++it) {
    if (it->path == path) {
      tracked.erase(std::next(it).base());
      return;
    }
  }
}

void removeUnfinished() {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  removeAllLocked();
}

void addInterruptStep(void (*step)()) {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  auto& steps = interruptSteps();
  if (std::find(steps.begin(), steps.end(), step) == steps.end()) steps.push_back(step);
}

int interruptSignal() { return gInterruptSignal.load(); }

void removeUnfinishedOnInterrupt() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  sigset_t signals;
  sigemptyset(&signals);
  bool any = false;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the program was started to ignore (nohup, background jobs) stays ignored.
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&signals, sig);
    any = true;
  }
  std::atexit(removeAtExit);
  if (!any || ::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
  std::thread([signals] {
    int sig = 0;
    while (::sigwait(&signals, &sig) != 0) {
    }
    // Held until the process is gone: no other thread commits a replacement
    // or keeps a new temporary file from here on. Only this thread's interrupt
    // steps may still replace a file (a list saved as it stands); whatever
    // they leave unfinished goes with the rest.
    registryMutex().lock();
    gInterruptSignal.store(sig);
    // What the program started ends first, so that nothing it writes into a
    // tracked folder outlives the removal; the program itself starts nothing
    // more and does not go on once its children have ended.
    holdWaitersForTheEnd();
    stopStartedGroupsAndWait(kChildrenGrace);
    for (void (*step)() : interruptSteps()) step();
    gEnding = true;
    removeAllLocked();
    ::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    std::_Exit(128 + sig);  // not reached: the default action ends the process
  }).detach();
}

}  // namespace corv::platform

namespace corv::platform {

bool somethingAt(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool nothingAt(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool isSymbolicLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool existsFollowingLinks(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

namespace {

// The content of the regular file a path leads to; false (errno set, or 0)
// when it cannot be opened or is no regular file. A pipe is never waited on.
bool readRegularFileContent(const std::string& path, std::string& text) {
  errno = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  text.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

int replaceLinkWithCopy(const std::string& path) {
  if (!isSymbolicLink(path)) return 0;
  std::string text;
  if (!readRegularFileContent(path, text)) return errno ? errno : EIO;
  const ExclusiveFile temp = createExclusiveFile(folderOf(path), "." + fileNameOf(path) + ".", ".tmp");
  if (temp.fd < 0) return errno ? errno : EIO;
  trackUnfinished(temp.path);
  int error = 0;
  if (!writeAllToFd(temp.fd, text) || ::fsync(temp.fd) != 0) error = errno ? errno : EIO;
  if (::close(temp.fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.path.c_str(), path.c_str()) != 0) error = errno;
  if (error) ::unlink(temp.path.c_str());
  untrackUnfinished(temp.path);
  return error;
}

}  // namespace corv::platform
