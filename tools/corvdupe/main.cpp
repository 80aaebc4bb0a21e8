// corvdupe: copies a file into a folder (an existing copy of the same name is
// replaced, only once the new copy is complete).
//
//   corvdupe file folder
//
// Exit code 0 when the copy exists, 1 otherwise (the reason on standard error).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/atomicfile.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  // Before any thread: an interrupt removes the unfinished copy.
  corv::platform::removeUnfinishedOnInterrupt();
  if (argc != 3) {
    std::fprintf(stderr, "usage: corvdupe file folder\n");
    return 1;
  }
  const fs::path source = argv[1];
  const fs::path folder = argv[2];
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) {
    std::fprintf(stderr, "corvdupe: no such file: %s\n", argv[1]);
    return 1;
  }
  if (!fs::is_directory(folder, ec)) {
    std::fprintf(stderr, "corvdupe: no such folder: %s\n", argv[2]);
    return 1;
  }
  const fs::path target = folder / source.filename();
  if (fs::exists(target, ec) && fs::equivalent(source, target, ec)) return 0;
  // Copied beside the old copy and renamed over it when complete: a full disk
  // or an interrupt never leaves a partial file in its place.
  if (const int error = corv::platform::replaceWithCopy(source.string(), target.string()); error != 0) {
    std::fprintf(stderr, "corvdupe: cannot copy %s to %s: %s\n", argv[1], target.c_str(), std::strerror(error));
    return 1;
  }
  return 0;
}
