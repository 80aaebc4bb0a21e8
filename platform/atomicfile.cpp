#include "platform/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace corv::platform {

ExclusiveFile createExclusiveFile(const std::string& folder, const std::string& stem,
                                  const std::string& extension, int firstCounter) {
  ExclusiveFile out;
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  prefix += stem;
  for (int counter = firstCounter < 0 ? 0 : firstCounter, tries = 0; tries < 100000; ++counter, ++tries) {
    std::string number = std::to_string(counter);
    if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
    const std::string candidate = prefix + number + extension;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      out.fd = fd;
      out.path = candidate;
      return out;
    }
    if (errno != EEXIST) return out;
  }
  errno = EEXIST;
  return out;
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

int replaceFileContent(const std::string& path, std::string_view content, const std::string& tempStem) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path);
  if (fs::is_symlink(target, ec)) {
    const fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
  const std::string stem = tempStem.empty() ? "." + target.filename().string() + "." : tempStem;
  ExclusiveFile temp = createExclusiveFile(folder, stem, ".tmp");
  if (temp.fd < 0) return errno ? errno : EIO;
  int error = 0;
  if (!writeAllToFd(temp.fd, content)) error = errno;
  struct stat st {};
  if (!error && ::stat(target.c_str(), &st) == 0) ::fchmod(temp.fd, st.st_mode & 07777);
  if (!error && ::fsync(temp.fd) != 0) error = errno;
  if (::close(temp.fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.path.c_str(), target.c_str()) != 0) error = errno;
  if (error) ::unlink(temp.path.c_str());
  return error;
}

}  // namespace corv::platform
