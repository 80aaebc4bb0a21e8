#include "desk/workflow/outputclaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomicfile.h"

namespace corv::desk {
namespace {

// True when fd is the file the path names now (not one that was removed, or
// replaced, since it was opened).
bool stillAt(int fd, const std::string& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Tells whoever finds the file what it is.
void describe(int fd) {
  const std::string text = "corvdesk (process " + std::to_string(::getpid()) +
                           ") is making a panorama under this name; this file goes when it has ended.\n";
  if (::ftruncate(fd, 0) == 0) platform::writeAllToFd(fd, text);
}

bool locksUnsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL; }

}  // namespace

std::string outputClaimPath(const std::string& outputName) {
  const std::size_t slash = outputName.find_last_of('/');
  const std::size_t dot = outputName.find_last_of('.');
  const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (extension ? outputName.substr(0, dot) : outputName) + ".claim";
}

std::unique_ptr<OutputClaim> OutputClaim::take(const std::string& outputName, Outcome& outcome, int& error) {
  const std::string path = outputClaimPath(outputName);
  error = 0;
  outcome = Outcome::Taken;
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // Made just now; a run that found it in the moment before the lock, and
      // took it for one left behind, holds it now.
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !locksUnsupported(errno)) {
        ::close(fd);
        return nullptr;
      }
    } else {
      if (errno != EEXIST) {
        error = errno;
        outcome = Outcome::NotPossible;
        return nullptr;
      }
      fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        if (errno == ENOENT) continue;  // released meanwhile
        return nullptr;                 // not a claim file of ours to take over (a link, a folder)
      }
      // Locked: a run holds it (where locks are not kept, nobody can tell
      // otherwise, and the name counts as held).
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
      }
      // Left by a run that ended without releasing it: taken over, when it is
      // still the file under the name.
      if (!stillAt(fd, path)) {
        ::close(fd);
        continue;
      }
    }
    describe(fd);
    // Told to stop, the program removes it with its other unfinished files.
    platform::trackUnfinished(path);
    outcome = Outcome::Claimed;
    return std::unique_ptr<OutputClaim>(new OutputClaim(path, fd));
  }
  return nullptr;
}

OutputClaim::~OutputClaim() {
  platform::untrackUnfinished(path_);
  // Removed while still locked, so that no run takes over the file on its way out.
  if (stillAt(fd_, path_)) ::unlink(path_.c_str());
  ::close(fd_);
}

bool outputNameClaimed(const std::string& outputName) {
  const std::string path = outputClaimPath(outputName);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;
  // A shared lock is refused exactly while a run holds its exclusive one.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

std::shared_ptr<OutputClaim>& lastBatchOutputClaim() {
  static std::shared_ptr<OutputClaim> claim;
  return claim;
}

}  // namespace corv::desk
