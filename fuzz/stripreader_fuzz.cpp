// Fuzz target: Meldara's strip reader on arbitrary strip bytes. The first
// three bytes choose the layout (8 or 16 bits; 1, 3 or 4 samples; the
// horizontal predictor; the byte order), the width and the rows; the rest is
// one LZW strip of a TIFF file, written as a file holds it. Whatever it holds,
// the strip must be read as libtiff reads it, or refused where libtiff
// refuses it, and nothing may be written past its rows.
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fusion/strips.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static const int fd = memfd_create("corv-strip-fuzz", 0);
  static const bool quiet = (TIFFSetErrorHandler(nullptr), TIFFSetWarningHandler(nullptr), true);
  (void)quiet;
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int bits = data[0] & 1 ? 16 : 8, samples = (data[0] >> 1) % 3 == 0 ? 1 : (data[0] >> 1) % 3 == 1 ? 3 : 4;
  const bool predictor = data[0] & 8, bigEndian = data[0] & 16;
  const int width = 1 + data[1], rows = 1 + data[2] % 32;
  TIFF* tif = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
  if (!tif) return 0;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  if (samples == 4) {
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  if (predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  std::vector<std::uint8_t> strip(data + 3, data + size);
  const bool written = TIFFWriteRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())) ==
                       static_cast<tmsize_t>(strip.size());
  TIFFClose(tif);
  if (!written) return 0;
  TIFF* ours = TIFFOpen(path.c_str(), "r");
  TIFF* theirs = TIFFOpen(path.c_str(), "r");
  if (ours && theirs) {
    const std::size_t bytes = static_cast<std::size_t>(width) * samples * (bits / 8) * rows;
    std::vector<std::uint8_t> a(bytes + 64, 0xA5), b(bytes);
    std::vector<unsigned char> raw;
    const bool ok = corv::fusion::readStrip(ours, 0, a.data(), bytes, raw);
    const bool libtiffOk =
        TIFFReadEncodedStrip(theirs, 0, b.data(), static_cast<tmsize_t>(bytes)) == static_cast<tmsize_t>(bytes);
    if (ok != libtiffOk || (ok && !std::equal(b.begin(), b.end(), a.begin()))) __builtin_trap();
    if (!std::all_of(a.begin() + static_cast<long>(bytes), a.end(), [](std::uint8_t v) { return v == 0xA5; }))
      __builtin_trap();
  }
  if (ours) TIFFClose(ours);
  if (theirs) TIFFClose(theirs);
  return 0;
}
