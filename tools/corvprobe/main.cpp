// corvprobe: the file check of corvdesk's processing batch file.
//
//   corvprobe [--claim <claim file>] file...
//
// Names every file that does not exist (or is not a plain file) on standard
// error. Exit code 0 when every named file exists, 1 when at least one is
// missing, 2 without any file name (nothing was checked).
//
// With --claim, a check that finds every file adds one line per file to the
// claim file of the run's output name: "made: <device> <inode> <size>
// <modification time in nanoseconds> <path>", so that whoever takes over the
// claim of a run that was killed can tell the files the run made from any
// other file that came to stand at one of its names. A claim file that is not
// there (released meanwhile) or is no plain file is left as it is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string madeLine(const char* path, const struct stat& st) {
  const long long modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return "made: " + std::to_string(static_cast<unsigned long long>(st.st_dev)) + " " +
         std::to_string(static_cast<unsigned long long>(st.st_ino)) + " " +
         std::to_string(static_cast<long long>(st.st_size)) + " " + std::to_string(modified) + " " + path + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const char* claim = nullptr;
  if (argc >= 3 && std::strcmp(argv[1], "--claim") == 0) {
    claim = argv[2];
    first = 3;
  }
  if (argc - first < 1) {
    std::fprintf(stderr, "usage: corvprobe [--claim <claim file>] file...\n");
    return 2;
  }
  int missing = 0;
  std::string made;
  for (int i = first; i < argc; ++i) {
    struct stat st;
    if (::stat(argv[i], &st) != 0 || !S_ISREG(st.st_mode)) {
      std::fprintf(stderr, "corvprobe: missing: %s\n", argv[i]);
      ++missing;
      continue;
    }
    // The file itself, not what a link at its name leads to.
    struct stat own;
    if (claim && ::lstat(argv[i], &own) == 0 && S_ISREG(own.st_mode) && std::strchr(argv[i], '\n') == nullptr)
      made += madeLine(argv[i], own);
  }
  if (missing == 0 && claim && !made.empty()) {
    const int fd = ::open(claim, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const char* at = made.data();
      std::size_t left = made.size();
      while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n <= 0) break;
        at += n;
        left -= static_cast<std::size_t>(n);
      }
    }
    if (fd >= 0) ::close(fd);
  }
  if (missing == 0) std::printf("corvprobe: all %d files found\n", argc - first);
  return missing == 0 ? 0 : 1;
}
