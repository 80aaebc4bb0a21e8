// corvprobe: the file check of corvdesk's processing batch file.
//
//   corvprobe file...
//
// Names every file that does not exist (or is not a plain file) on standard
// error. Exit code 0 when every named file exists, 1 when at least one is
// missing, 2 without any file name (nothing was checked).
#include <sys/stat.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: corvprobe file...\n");
    return 2;
  }
  int missing = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat st;
    if (::stat(argv[i], &st) != 0 || !S_ISREG(st.st_mode)) {
      std::fprintf(stderr, "corvprobe: missing: %s\n", argv[i]);
      ++missing;
    }
  }
  if (missing == 0) std::printf("corvprobe: all %d files found\n", argc - 1);
  return missing == 0 ? 0 : 1;
}
