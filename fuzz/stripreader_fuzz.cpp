// Fuzz target: Meldara's strip reader on arbitrary strip bytes. The first
// three bytes choose the layout (8 or 16 bits; 1, 3 or 4 samples; the
// horizontal predictor; the byte order), the width and the rows; the rest is
// one LZW strip of a TIFF file, written as a file holds it. Whatever it holds,
// the strip must be read as libtiff reads it, or refused where libtiff
// refuses it, and nothing may be written past its rows.
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/stripreader_target.h"

using namespace corv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static const int fd = memfd_create("corv-strip-fuzz", 0);
  static const bool quiet = (TIFFSetErrorHandler(nullptr), TIFFSetWarningHandler(nullptr), true);
  (void)quiet;
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  StripLayout layout;
  layout.bits = data[0] & 1 ? 16 : 8;
  layout.samples = (data[0] >> 1) % 3 == 0 ? 1 : (data[0] >> 1) % 3 == 1 ? 3 : 4;
  layout.predictor = data[0] & 8;
  layout.bigEndian = data[0] & 16;
  layout.width = 1 + data[1];
  layout.rows = 1 + data[2] % 32;
  if (!writeStripFile(path, layout, data + 3, size - 3, true)) return 0;
  const StripReading r = readStripBothWays(path, layout);
  if (r.ours != r.libtiff || (r.ours && !r.same) || !r.inside) __builtin_trap();
  return 0;
}
