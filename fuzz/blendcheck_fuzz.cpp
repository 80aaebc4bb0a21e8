// Fuzz target: corvblendcheck's check on arbitrary bytes, once as the blend
// (against a small sound layer) and once as a layer (under a small sound
// blend). Whatever the bytes declare, the check must give a verdict without
// crashing, hanging or taking memory the file cannot justify.
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/tiffpos.h"
#include "tools/corvblendcheck/blendcheck.h"

namespace {

std::string memoryFile(const char* name) {
  const int fd = memfd_create(name, 0);
  if (fd < 0) std::abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

// A 40 x 24 RGBA picture at canvas 8, 4: opaque except a transparent margin.
std::string soundImage(const char* name) {
  const std::string path = memoryFile(name);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) std::abort();
  const int width = 40, height = 24;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
  const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  corv::writeTiffPosition(tif, true, 8, 4);
  std::vector<std::uint8_t> row(width * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &row[static_cast<std::size_t>(x) * 4];
      p[0] = static_cast<std::uint8_t>(40 + x * 5);
      p[1] = static_cast<std::uint8_t>(60 + y * 7);
      p[2] = 90;
      p[3] = x < 2 || y < 2 ? 0 : 255;
    }
    if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) < 0) std::abort();
  }
  TIFFClose(tif);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string blend = soundImage("corv-fuzz-blend");
  static const std::string layer = soundImage("corv-fuzz-layer");
  static const std::string input = memoryFile("corv-fuzz-input");
  static const int fd = std::atoi(input.c_str() + std::string("/proc/self/fd/").size());
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  corv::blendcheck::checkBlend({input, layer});
  corv::blendcheck::checkBlend({blend, input, layer});
  return 0;
}
