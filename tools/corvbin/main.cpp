// corvbin: moves files to the trash, so that they can be restored.
//
//   corvbin /full/path ...
//
// Each argument must be an absolute path; a relative one is refused and
// skipped. A file at a name of a processing run going on that the run did not
// make (its claim's records say) is named and skipped. The first file that
// cannot be trashed stops the run (it and the files after it stay where they
// are) with exit code -1; otherwise 0.
#include <cstdio>
#include <string>

#include "platform/runrecords.h"
#include "platform/trash.h"

int main(int argc, char** argv) {
  int exitCode = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    if (path.empty() || path[0] != '/') {
      std::printf("Fully qualified file names are required as input\n");
      continue;
    }
    // A file at a name of a run going on (its claim beside it names the file)
    // is recycled only while it is one the run made.
    if (const auto run = corv::platform::recordsOfRunMaking(path); run && !run->madeFileAt(path)) {
      std::printf("%s is not a file of this run: it stays where it is\n", path.c_str());
      continue;
    }
    std::printf("Recycling: %s\n", path.c_str());
    std::fflush(stdout);
    const auto outcome = corv::platform::moveToTrash(path);
    if (!outcome.ok()) {
      std::printf("Error %d recycling file: %s\n", outcome.error, path.c_str());
      std::fprintf(stderr, "%s\n", outcome.message.c_str());
      exitCode = -1;
      break;
    }
  }
  std::fflush(stdout);
  return exitCode;
}
