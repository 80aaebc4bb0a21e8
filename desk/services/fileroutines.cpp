/*
 * Small file helpers built on POSIX calls, which report failure in different ways. writeTextFile
 * tells the user through the application's dialogs, openRegularFileForReading leaves errno to its
 * caller, and killQuietly only logs. The search by extension goes through isRegularFile, so
 * folders and devices never match.
 */
#include "desk/services/fileroutines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "desk/services/cdlUtils.h"
#include "desk/services/deskapp.h"
#include "desk/services/textutil.h"
#include "desk/services/vberror.h"
#include "platform/atomicfile.h"

namespace corv::desk {

int writeFileAtomically(const std::string& path, std::string_view content) {
  return platform::replaceFileContent(path, content);
}

bool writeTextFile(const std::string& text, const std::string& path) {
  std::string content = text;
  // Added even when text already ends with a line break; an empty text gives a file of two bytes.
  content += "\r\n";
  const int error = writeFileAtomically(path, content);
  if (error == 0) return true;
  const int number = vbErrorFromErrno(error);
  app().dialogs().messageBox("Error writing " + path + "\r\n\r\n" + std::strerror(error) + "\r\n\r\n" +
                                 "Note: Files cannot be written to a read-only disk (e.g. CD or DVD)",
                             0, "Error " + std::to_string(number));
  return false;
}

int openRegularFileForReading(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before fstat could
  // refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    // close may change errno itself, so the reason is put back after it.
    errno = error;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // The flag was needed for the open only; callers get a descriptor with ordinary blocking reads.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string findFileWithExtensionNoCase(const std::string& stem,
                                        std::initializer_list<std::string_view> extensions) {
  const std::size_t slash = stem.rfind('/');
  const std::string folderPart = slash == std::string::npos ? std::string() : stem.substr(0, slash + 1);
  // The dot belongs to the prefix, so that IMG_1 doesn't pick up IMG_10.cr2.
  const std::string prefix = stem.substr(folderPart.size()) + ".";
  // The folder's names that begin with the stem's name, read once.
  std::optional<std::vector<std::string>> names;
  for (const std::string_view extension : extensions) {
    const std::string given = stem + "." + std::string(extension);
    if (isRegularFile(given)) return given;
    // The folder is read only once a given spelling has missed, and the list then serves the
    // remaining extensions too. A read error ends the listing, and the names found so far are
    // used.
    if (!names) {
      names.emplace();
      std::error_code error;
      for (auto it = std::filesystem::directory_iterator(folderPart.empty() ? "." : folderPart, error);
           !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.starts_with(prefix)) names->push_back(std::move(name));
      }
    }
    std::string best;
    for (const std::string& name : *names) {
      // The prefix "IMG_1." and "cr2" make 9 characters, so IMG_1.cr2.bak with its 13 is passed
      // over.
      if (name.size() != prefix.size() + extension.size()) continue;
      if (!equalsNoCase(std::string_view(name).substr(prefix.size()), extension)) continue;
      // A folder lists its names in no fixed order; keeping the smallest makes the result
      // repeatable. The disk is asked only about names that would replace the best so far.
      if ((best.empty() || name < best) && isRegularFile(folderPart + name)) best = name;
    }
    if (!best.empty()) return folderPart + best;
  }
  return {};
}

void killQuietly(const std::string& path) {
  // A file that is already missing counts as a failure too and is logged.
  if (::unlink(path.c_str()) != 0)
    debugOutput("killQuietly error: " + std::to_string(vbErrorFromErrno(errno)));
}

std::string folderWithBackslash(const std::string& path) {
  // Either separator ends the folder part and is kept as written: "/home/a.txt" gives "/home/".
  const std::size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

}  // namespace corv::desk
