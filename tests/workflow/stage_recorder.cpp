// Stands in for an outside program (stitcher, blender, fuser, pre-processor,
// the post-processing command) in the batch-file runs: appends its name and
// arguments to the file $CORV_RECORD and writes the outputs the real program
// would write, as small RGBA TIFFs. With CORV_FAIL_PROGRAM naming it, it writes
// nothing and ends with exit code 3; with CORV_KILL_PROGRAM naming it, it
// writes nothing and is killed with SIGKILL (as the out-of-memory killer
// kills a program).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tiff_raster.h"

namespace {

// A 16 x 8 RGBA image with an opaque block in it.
void writeTiff(const std::string& path) {
  corv::test::writeTiff8(path, 16, 8, 4, [](int y, std::uint8_t* row) {
    for (int x = 0; x < 16; ++x) {
      const bool in = x >= 2 && x < 12 && y >= 1 && y < 6;
      for (int c = 0; c < 4; ++c) row[static_cast<std::size_t>(x * 4 + c)] = in ? 200 : 0;
    }
  }, {.alpha = EXTRASAMPLE_ASSOCALPHA});
}

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = baseName(argv[0]);
  std::string line = name;
  for (int i = 1; i < argc; ++i) line += std::string(" [") + argv[i] + "]";
  line += "\n";
  if (const char* record = std::getenv("CORV_RECORD")) {
    const int fd = ::open(record, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd >= 0) {
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
  if (const char* fail = std::getenv("CORV_FAIL_PROGRAM"); fail && name == fail) return 3;
  if (const char* kill = std::getenv("CORV_KILL_PROGRAM"); kill && name == kill) ::raise(SIGKILL);

  std::string output;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "-o") output = argv[i + 1];
  if (name == "NeatImage" && argc >= 3) {  // program input output profile preset
    writeTiff(argv[2]);
    return 0;
  }
  if (output.empty()) return 0;
  // A stitcher: the last argument is its script in the working folder.
  const std::string last = argv[argc - 1];
  if (last.size() > 4 && last.compare(last.size() - 4, 4, ".txt") == 0) {
    std::ifstream in(last);
    std::stringstream text;
    text << in.rdbuf();
    int images = 0;
    bool layers = false;
    std::string l;
    while (std::getline(text, l)) {
      if (l.rfind("o ", 0) == 0) ++images;
      if (l.rfind("p ", 0) == 0 && l.find("n\"TIFF_m") != std::string::npos) layers = true;
    }
    if (!layers) {
      writeTiff(output);
      return 0;
    }
    for (int k = 0; k < images; ++k) {
      char number[16];
      std::snprintf(number, sizeof number, "%04d", k);
      writeTiff(output + number + ".tif");
    }
    return 0;
  }
  writeTiff(output);
  return 0;
}
