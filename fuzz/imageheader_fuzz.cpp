// Fuzz target: the TIFF and JPEG readers (header pass and pixel decoding) on
// arbitrary bytes. The input is handed over as a file, as the engine reads it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/qrvimage.h"
#include "shared/memory.h"

using namespace corv::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("corv-fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  imagefile::Pixels pixels;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
    JpegHeader header;
    if (imagefile::probeJpeg(path, header).ok() && imagefile::decodeJpeg(path, pixels).ok()) corv::freeAligned(pixels.data);
  } else {
    imagefile::TiffLayout layout;
    if (imagefile::probeTiff(path, layout).ok() && imagefile::decodeTiff(path, pixels).ok()) corv::freeAligned(pixels.data);
  }
  return 0;
}
