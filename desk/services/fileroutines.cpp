#include "desk/services/fileroutines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "desk/services/cdlUtils.h"
#include "desk/services/deskapp.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {

std::string counterText(int counter) {
  std::string digits = std::to_string(counter);
  while (digits.size() < 4) digits.insert(digits.begin(), '0');
  return digits;
}

bool writeAll(int fd, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ExclusiveFile createExclusiveFile(const std::string& folder, const std::string& stem,
                                  const std::string& extension, int firstCounter) {
  ExclusiveFile out;
  const std::string prefix = (folder.empty() ? std::string() : addBackslash(folder)) + stem;
  for (int counter = firstCounter < 0 ? 0 : firstCounter, tries = 0; tries < 100000; ++counter, ++tries) {
    const std::string candidate = prefix + counterText(counter) + extension;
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

int writeFileAtomically(const std::string& path, std::string_view content) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path);
  if (fs::is_symlink(target, ec)) {
    const fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
  ExclusiveFile temp = createExclusiveFile(folder, "." + target.filename().string() + ".", ".tmp");
  if (temp.fd < 0) return errno ? errno : EIO;
  int error = 0;
  if (!writeAll(temp.fd, content)) error = errno;
  struct stat st {};
  if (!error && ::stat(target.c_str(), &st) == 0) ::fchmod(temp.fd, st.st_mode & 07777);
  if (!error && ::fsync(temp.fd) != 0) error = errno;
  if (::close(temp.fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.path.c_str(), target.c_str()) != 0) error = errno;
  if (error) ::unlink(temp.path.c_str());
  return error;
}

bool writeTextFile(const std::string& text, const std::string& path) {
  std::string content = text;
  content += "\r\n";
  const int error = writeFileAtomically(path, content);
  if (error == 0) return true;
  const int number = vbErrorFromErrno(error);
  app().dialogs().messageBox("Error writing " + path + "\r\n\r\n" + std::strerror(error) + "\r\n\r\n" +
                                 "Note: Files cannot be written to a read-only disk (e.g. CD or DVD)",
                             0, "Error " + std::to_string(number));
  return false;
}

void killQuietly(const std::string& path) {
  if (::unlink(path.c_str()) != 0)
    debugOutput("killQuietly error: " + std::to_string(vbErrorFromErrno(errno)));
}

std::string folderWithBackslash(const std::string& path) {
  const std::size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

}  // namespace corv::desk
