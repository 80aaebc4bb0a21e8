// Stands in for the stitcher in the preview viewer's runs. It appends its
// working folder and arguments to $CORV_RECORD, counts how many copies run at
// once (the highest count goes to $CORV_CONCURRENCY), and writes what the
// engine writes for a multiple-TIFF script: output prefix + "0000.tif" per
// image, an RGB TIFF with its position on the canvas in the XPosition and
// YPosition tags at 300 dpi. Each layer is a small block of one colour placed
// by the image's yaw; a one-image script (the reprojection of the composite)
// gives a block at a place set by the image's yaw too. With
// CORV_STANDIN_NOTHING set it writes nothing.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/tiffpos.h"
#include "tests/support/tiff_raster.h"

namespace {

void append(const char* file, const std::string& line) {
  if (!file) return;
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

// The running count (first number) and the highest count seen (second).
void countRunning(int change) {
  const char* file = std::getenv("CORV_CONCURRENCY");
  if (!file) return;
  const int fd = ::open(file, O_RDWR | O_CREAT, 0644);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);
  char text[64] = {};
  (void)!::pread(fd, text, sizeof text - 1, 0);
  int running = 0, highest = 0;
  std::sscanf(text, "%d %d", &running, &highest);
  running += change;
  if (running > highest) highest = running;
  const std::string out = std::to_string(running) + " " + std::to_string(highest) + "\n";
  (void)!::ftruncate(fd, 0);
  (void)!::pwrite(fd, out.data(), out.size(), 0);
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

double value(const std::string& line, const std::string& key, double fallback) {
  const std::string needle = " " + key;
  const auto at = line.find(needle);
  if (at == std::string::npos) return fallback;
  return std::atof(line.c_str() + at + needle.size());
}

void writeLayer(const std::string& path, int w, int h, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint8_t colour[3] = {r, g, b};
  corv::test::writeTiff8(
      path, w, h, 3,
      [&](int yy, std::uint8_t* row) {
        for (int xx = 0; xx < w; ++xx) {
          // A black border of one pixel: it must stay transparent on the canvas.
          const bool edge = xx == 0 || yy == 0 || xx == w - 1 || yy == h - 1;
          for (int k = 0; k < 3; ++k) row[static_cast<std::size_t>(xx) * 3 + k] = edge ? 0 : colour[k];
        }
      },
      {.moreTags = [&](TIFF* t) { corv::writeTiffPosition(t, true, x, y); }});
}

}  // namespace

int main(int argc, char** argv) {
  char cwd[4096] = {};
  (void)!::getcwd(cwd, sizeof cwd);
  std::string line = std::string(cwd) + " |";
  for (int i = 0; i < argc; ++i) line += std::string(" [") + argv[i] + "]";
  append(std::getenv("CORV_RECORD"), line + "\n");
  countRunning(+1);
  const char* pause = std::getenv("CORV_STANDIN_MS");
  std::this_thread::sleep_for(std::chrono::milliseconds(pause ? std::atoi(pause) : 150));

  std::string prefix, script;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "-o" || a == "-p" || a == "-t") && i + 1 < argc) {
      if (a == "-o") prefix = argv[i + 1];
      ++i;
    } else if (a.rfind("-", 0) != 0) {
      script = a;
    }
  }
  if (!prefix.empty() && !std::getenv("CORV_STANDIN_NOTHING")) {
    std::ifstream in(script);
    std::string l;
    int W = 100, H = 50, k = 0;
    while (std::getline(in, l)) {
      if (l.rfind("p ", 0) == 0) {
        W = static_cast<int>(value(l, "w", 100));
        H = static_cast<int>(value(l, "h", 50));
      }
      if (l.rfind("o ", 0) != 0) continue;
      const double yaw = value(l, "y", 0);
      const int w = W / 8 > 4 ? W / 8 : 4, h = H / 3 > 4 ? H / 3 : 4;
      int x = static_cast<int>((yaw + 180.0) / 360.0 * W) - w / 2;
      if (x < 0) x = 0;
      if (x + w > W) x = W - w;
      char number[16];
      std::snprintf(number, sizeof number, "%04d", k++);
      const auto shade = static_cast<std::uint8_t>(60 + (static_cast<int>(yaw + 360) % 180));
      writeLayer(prefix + number + ".tif", w, h, x, H / 3, shade, 200, 255 - shade);
    }
  }
  countRunning(-1);
  return 0;
}
